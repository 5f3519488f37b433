export const paletteOklch: Record<string, Record<string, string>>;
export const palette: Record<string, Record<string, string>> & { black: string; white: string };
