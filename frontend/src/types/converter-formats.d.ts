// Generated when the page is built from the converter's declaration
// (scripts/converter-formats.mjs).
declare module 'virtual:converter-formats' {
  /** The format ids the converter of this build writes ("thunderbird" among them). */
  export const writtenFormats: readonly string[];
}
