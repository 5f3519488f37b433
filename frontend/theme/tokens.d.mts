export const tokens: Record<string, [light: string, dark: string]>;
export const COLOUR_TOKENS: string[];
export function channels(hex: string): { rgb: string; alpha: number };
export const lightDeclarations: Record<string, string>;
export const darkDeclarations: Record<string, string>;
export function tokenColour(name: string): string;
