// The export formats the converter writes, read from its own declaration
// (converter/formats.h) when the page is built, so that the page cannot
// offer a format the converter of the same build refuses. The page imports
// them as
//
//   import { writtenFormats } from 'virtual:converter-formats';

import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const FORMATS_HEADER = fileURLToPath(new URL('../../converter/formats.h', import.meta.url));
const MODULE_ID = 'virtual:converter-formats';
const RESOLVED_ID = '\0' + MODULE_ID;

/** The ids of `kWrittenFormats` in a header's text, in their written order. */
export function parseWrittenFormats(text) {
  const list = /\bkWrittenFormats\s*=\s*\{([^}]*)\}/.exec(text);
  if (!list) {
    throw new Error('converter formats: no kWrittenFormats list in the header');
  }
  const ids = [...list[1].matchAll(/"([^"\\]*)"/g)].map((match) => match[1]);
  const leftover = list[1].replace(/"[^"\\]*"/g, '').replace(/[\s,]/g, '');
  if (ids.length === 0 || leftover !== '') {
    throw new Error(`converter formats: kWrittenFormats is not a plain list of quoted ids: {${list[1]}}`);
  }
  return ids;
}

export function readWrittenFormats(header = FORMATS_HEADER) {
  return parseWrittenFormats(readFileSync(header, 'utf8'));
}

/** Vite plugin serving the virtual module; a change of the header rebuilds it. */
export function converterFormats(header = FORMATS_HEADER) {
  return {
    name: 'vantorel-converter-formats',
    resolveId(id) {
      return id === MODULE_ID ? RESOLVED_ID : null;
    },
    load(id) {
      if (id !== RESOLVED_ID) {
        return null;
      }
      this.addWatchFile(header);
      const formats = readWrittenFormats(header);
      return `export const writtenFormats = Object.freeze(${JSON.stringify(formats)});\n`;
    },
  };
}
