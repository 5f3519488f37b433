// Draws the small icons of the export screen as SVG into page/: one sheet
// per export format (a page with a coloured band naming the format) and one
// tile per migration target (a rounded square with the service's initials).
// They are our own plain drawings, not the services' marks. csv, gmail,
// office365, yahoo and imap are drawn by hand and shared with the sign-in
// screen.
// make-images.sh runs this; the results are committed.

import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const FONT = "'DejaVu Sans', 'Helvetica Neue', Arial, sans-serif";

const escape = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;');

// A sheet with a folded corner and a band with the format's name.
function formatSheet(label, colour) {
  const size = label.length > 3 ? 9.5 : 11;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">
  <path d="M11 3h19l10 10v30a2 2 0 0 1-2 2H11a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z" fill="#ffffff" stroke="#94a3b8" stroke-width="1.5"/>
  <path d="M30 3v8a2 2 0 0 0 2 2h8" fill="#e2e8f0" stroke="#94a3b8" stroke-width="1.5" stroke-linejoin="round"/>
  <path d="M15 18h18M15 23h18" stroke="#cbd5e1" stroke-width="2" stroke-linecap="round"/>
  <rect x="4" y="27" width="34" height="15" rx="3" fill="${colour}"/>
  <text x="21" y="35" fill="#ffffff" font-family="${FONT}" font-size="${size}" font-weight="700" text-anchor="middle" dominant-baseline="central">${escape(label)}</text>
</svg>
`;
}

// A rounded tile with a monogram.
function tile(letters, colour, ink = '#ffffff') {
  const size = letters.length >= 3 ? 15 : letters.length === 2 ? 19 : 25;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">
  <rect x="2" y="2" width="44" height="44" rx="11" fill="${colour}"/>
  <rect x="2" y="2" width="44" height="22" rx="11" fill="#ffffff" opacity="0.08"/>
  <text x="24" y="25" fill="${ink}" font-family="${FONT}" font-size="${size}" font-weight="700" text-anchor="middle" dominant-baseline="central">${escape(letters)}</text>
</svg>
`;
}

const FORMATS = {
  'pst.svg': ['PST', '#2563eb'],
  'pdf.svg': ['PDF', '#dc2626'],
  'eml.svg': ['EML', '#0891b2'],
  'msg.svg': ['MSG', '#1d4ed8'],
  'mbox.svg': ['MBOX', '#7c3aed'],
  'png.svg': ['PNG', '#db2777'],
  'doc.svg': ['DOC', '#1e40af'],
  'odt.svg': ['ODT', '#0369a1'],
  'ott.svg': ['OTT', '#0e7490'],
  'html.svg': ['HTML', '#ea580c'],
  'json.svg': ['JSON', '#475569'],
  'txt.svg': ['TXT', '#64748b'],
  'calender.svg': ['ICS', '#d97706'],
  'vcf.svg': ['VCF', '#059669'],
};

const TARGETS = {
  'zohomail.svg': ['Z', '#ca8a04'],
  'thunderbird.svg': ['Tb', '#2563eb'],
  'amazon.svg': ['AW', '#f59e0b', '#1e293b'],
  'zimbra.svg': ['Zm', '#b91c1c'],
  'ibm-notes.svg': ['LN', '#1d4ed8'],
  'emlx.svg': ['iC', '#0ea5e9'],
  'aol.svg': ['Aol', '#334155'],
  'Hostinger.svg': ['H', '#6d28d9'],
  'protonmail.svg': ['P', '#7e22ce'],
  'tutanota.svg': ['T', '#be123c'],
  'gmx.svg': ['GMX', '#1e3a8a'],
  'mail-com.svg': ['M', '#2563eb'],
  'yandex.svg': ['Ya', '#dc2626'],
  'fastmail.svg': ['F', '#1d4ed8'],
  'mail_ru.svg': ['@', '#0284c7'],
  '1&1.svg': ['1&1', '#1e40af'],
  'rackspace.svg': ['R', '#b91c1c'],
  'godaddy.svg': ['GD', '#047857'],
  'dreamhost.svg': ['DH', '#1e3a8a'],
  'namecheap.svg': ['NC', '#ea580c'],
  'gandi.svg': ['Ga', '#1e293b'],
  'hetzner.svg': ['Hz', '#dc2626'],
  'OVHcloud.svg': ['OVH', '#1e40af'],
  'T-Online.svg': ['T', '#db2777'],
  'web-de.svg': ['W', '#eab308', '#1e293b'],
  'posteo.svg': ['Po', '#16a34a'],
  'mailbox.svg': ['Mb', '#2563eb'],
  'Xfinity.svg': ['X', '#7c3aed'],
  'Spectrum.svg': ['S', '#1d4ed8'],
  'cox.svg': ['Cox', '#0284c7'],
  'bt.svg': ['BT', '#6d28d9'],
  'Runbox.svg': ['Rb', '#15803d'],
  'earthlink.svg': ['EL', '#ea580c'],
  'rediff.svg': ['Re', '#dc2626'],
  'siteground.svg': ['SG', '#c2410c'],
  'Inmotion Hosting.svg': ['IM', '#2563eb'],
  'liquidweb.svg': ['LW', '#0ea5e9'],
  'A2hosting.svg': ['A2', '#16a34a'],
  'interserver.svg': ['IS', '#1d4ed8'],
  'justhost.svg': ['JH', '#2563eb'],
  'exchange.svg': ['Ex', '#1d4ed8'],
  'outlook.svg': ['Ol', '#0369a1'],
  'icewarp.svg': ['IW', '#0ea5e9'],
  'microsoft.svg': ['WL', '#0284c7'],
};

for (const [file, [label, colour]] of Object.entries(FORMATS)) {
  writeFileSync(join(here, 'page', file), formatSheet(label, colour));
}
for (const [file, [letters, colour, ink]] of Object.entries(TARGETS)) {
  writeFileSync(join(here, 'page', file), tile(letters, colour, ink));
}
