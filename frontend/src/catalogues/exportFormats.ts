// The export formats the export screen offers, in grid order. The id is the
// `format` sent to the host; the name is not shown, it serves the search.
// Which of them the converter of this build writes is taken from the
// converter's own declaration when the page is built.

import { writtenFormats } from 'virtual:converter-formats';

export interface ExportFormat {
  id: string;
  name: string;
  extension: string;
  /** Page asset, drawn 24 x 24. */
  icon: string;
  /** The icon's alternative text. */
  iconText: string;
}

export const ExportFormats: readonly ExportFormat[] = [
  { id: 'pst', name: 'Outlook PST', extension: '.pst', icon: 'pst.svg', iconText: 'Outlook' },
  { id: 'pdf', name: 'Adobe PDF', extension: '.pdf', icon: 'pdf.svg', iconText: 'PDF' },
  { id: 'eml', name: 'Email Message', extension: '.eml', icon: 'eml.svg', iconText: 'EML' },
  { id: 'emlx', name: 'Email Message', extension: '.emlx', icon: 'eml.svg', iconText: 'EMLX' },
  { id: 'msg', name: 'Outlook Message', extension: '.msg', icon: 'msg.svg', iconText: 'MSG' },
  { id: 'mbox', name: 'MBOX Storage', extension: '.mbox', icon: 'mbox.svg', iconText: 'MBOX' },
  { id: 'csv', name: 'CSV / Excel', extension: '.csv', icon: 'csv.svg', iconText: 'CSV' },
  { id: 'png', name: 'Image PNG', extension: '.png', icon: 'png.svg', iconText: 'PNG' },
  { id: 'doc', name: 'Microsoft Word', extension: '.doc', icon: 'doc.svg', iconText: 'DOC' },
  { id: 'odt', name: 'OpenDocument Text', extension: '.odt', icon: 'odt.svg', iconText: 'ODT' },
  { id: 'ott', name: 'Word Template', extension: '.ott', icon: 'ott.svg', iconText: 'OTT' },
  { id: 'html', name: 'HTML Web Page', extension: '.html', icon: 'html.svg', iconText: 'HTML' },
  { id: 'json', name: 'JSON Data', extension: '.json', icon: 'json.svg', iconText: 'JSON' },
  { id: 'txt', name: 'Plain Text', extension: '.txt', icon: 'txt.svg', iconText: 'TXT' },
  { id: 'ics', name: 'Calendar ICS', extension: '.ics', icon: 'calender.svg', iconText: 'ICS' },
  { id: 'vcf', name: 'vCard VCF', extension: '.vcf', icon: 'vcf.svg', iconText: 'VCF' },
];

/** Shown on a card whose format the converter of this build does not write. */
export const NOT_AVAILABLE_NOTE = 'Not available in this build';

/** The format ids the converter writes; `thunderbird` (a migration target) among them. */
export const WRITTEN_FORMATS: ReadonlySet<string> = new Set(writtenFormats);

export function isFormatAvailable(id: string, written: ReadonlySet<string> = WRITTEN_FORMATS): boolean {
  return written.has(id);
}

/**
 * The format selected when the screen opens: `pst` when the converter
 * writes it, else the first written format in table order (a default that
 * always fails would be no default at all). Null when it writes none.
 */
export function defaultFormatId(written: ReadonlySet<string> = WRITTEN_FORMATS): string | null {
  if (written.has('pst')) {
    return 'pst';
  }
  return ExportFormats.find((format) => written.has(format.id))?.id ?? null;
}

/** The rows whose name, id or extension holds the search text, any letter case. */
export function searchFormats(text: string): ExportFormat[] {
  const needle = text.toLowerCase();
  return ExportFormats.filter(
    (format) =>
      format.name.toLowerCase().includes(needle) ||
      format.id.toLowerCase().includes(needle) ||
      format.extension.toLowerCase().includes(needle),
  );
}

/** "PST", "EMLX": the extension without its dot, in capitals. */
export function cardLabel(format: ExportFormat): string {
  return format.extension.replace(/^\./, '').toUpperCase();
}
