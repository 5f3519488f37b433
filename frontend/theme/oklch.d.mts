export function oklchToHex(lightness: number, chroma: number, hue: number): string;
export function oklchTextToHex(text: string): string;
