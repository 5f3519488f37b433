// Draws the small icons of the export screen as SVG into page/: one sheet
// per export format (a coloured page naming the format) and one round badge
// per migration target (the service's initials).
// They are our own plain drawings, not the services' marks. csv, gmail,
// office365, yahoo and imap are drawn by hand and shared with the sign-in
// screen.
// make-images.sh runs this; the results are committed.

import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const FONT = 'Arial, Helvetica, sans-serif';

const escape = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;');

// A coloured sheet with a folded corner and the format's name.
function formatSheet(label, colour, fold) {
  const size = label.length > 3 ? 9 : 11;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">
  <path d="M 11 4 H 29 L 39 14 V 42 A 2 2 0 0 1 37 44 H 11 A 2 2 0 0 1 9 42 V 6 A 2 2 0 0 1 11 4 Z" fill="${colour}"/>
  <path d="M 29 4 V 12 A 2 2 0 0 0 31 14 H 39 Z" fill="${fold}"/>
  <text x="24" y="34" text-anchor="middle" font-family="${FONT}" font-size="${size}" font-weight="700" fill="#ffffff">${escape(label)}</text>
</svg>
`;
}

// A round badge with the service's initials.
function badge(letters, colour, ink = '#ffffff') {
  const size = letters.length >= 3 ? 14 : letters.length === 2 ? 18 : 23;
  const baseline = letters.length >= 3 ? 29 : letters.length === 2 ? 30.5 : 32;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">
  <circle cx="24" cy="24" r="24" fill="${colour}"/>
  <text x="24" y="${baseline}" text-anchor="middle" font-family="${FONT}" font-size="${size}" font-weight="700" fill="${ink}">${escape(letters)}</text>
</svg>
`;
}

const FORMATS = {
  'pst.svg': ['PST', '#2563eb', '#bfdbfe'],
  'pdf.svg': ['PDF', '#dc2626', '#fecaca'],
  'eml.svg': ['EML', '#0891b2', '#a5f3fc'],
  'msg.svg': ['MSG', '#1d4ed8', '#bfdbfe'],
  'mbox.svg': ['MBOX', '#7c3aed', '#ddd6fe'],
  'png.svg': ['PNG', '#db2777', '#fbcfe8'],
  'doc.svg': ['DOC', '#1e40af', '#bfdbfe'],
  'odt.svg': ['ODT', '#0369a1', '#bae6fd'],
  'ott.svg': ['OTT', '#0e7490', '#a5f3fc'],
  'html.svg': ['HTML', '#ea580c', '#fed7aa'],
  'json.svg': ['JSON', '#475569', '#e2e8f0'],
  'txt.svg': ['TXT', '#64748b', '#e2e8f0'],
  'calender.svg': ['ICS', '#d97706', '#fde68a'],
  'vcf.svg': ['VCF', '#059669', '#a7f3d0'],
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

for (const [file, [label, colour, fold]] of Object.entries(FORMATS)) {
  writeFileSync(join(here, 'page', file), formatSheet(label, colour, fold));
}
for (const [file, [letters, colour, ink]] of Object.entries(TARGETS)) {
  writeFileSync(join(here, 'page', file), badge(letters, colour, ink));
}
