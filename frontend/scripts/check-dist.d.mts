export function cssProblems(css: string, file: string): string[];
export function htmlProblems(html: string, file: string): string[];
export function distProblems(dist: string): string[];
