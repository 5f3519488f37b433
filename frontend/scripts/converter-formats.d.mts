import type { Plugin } from 'vite';

export const FORMATS_HEADER: string;
export function parseWrittenFormats(text: string): string[];
export function readWrittenFormats(header?: string): string[];
export function converterFormats(header?: string): Plugin;
