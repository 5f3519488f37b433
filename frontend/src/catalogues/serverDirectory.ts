// Common mail services with their IMAP settings, offered to the manual IMAP
// target. Services hosted on the user's own domain carry a placeholder host
// that the user completes in the server field. A row whose id is also a
// migration target's carries that target's host, port and TLS flag.

import { BRIDGE_HOST, BRIDGE_PORT, OUTLOOK_CONSUMER_HOST, targetById } from './migrationTargets';
import { zohoRegion } from './zohoRegions';

export interface DirectoryServer {
  id: string;
  name: string;
  server: string;
  /** Decimal text. */
  port: string;
  ssl: boolean;
  /** Palette text colour that tints the row's icon. */
  color: string;
}

/** Stands for the user's own domain in the self-hosted rows. */
export const PLACEHOLDER_DOMAIN = 'yourdomain.com';
const OWN_MAIL_HOST = `mail.${PLACEHOLDER_DOMAIN}`;
const OWN_IMAP_HOST = `imap.${PLACEHOLDER_DOMAIN}`;

function row(id: string, name: string, server: string, color: string, port = '993', ssl = true): DirectoryServer {
  return { id, name, server, port, ssl, color };
}

// Rows that share a migration target's settings take them from its row.
function like(id: string, name: string, color: string): DirectoryServer {
  const target = targetById(id);
  if (!target?.server || !target.port || target.ssl === undefined) {
    throw new Error(`server directory: no migration target ${id} with a host`);
  }
  return row(id, name, target.server, color, target.port, target.ssl);
}

export const ServerDirectory: readonly DirectoryServer[] = [
  like('gmail', 'Gmail (Google Mail)', 'text-red-500'),
  row('outlook', 'Outlook / Hotmail / Live', OUTLOOK_CONSUMER_HOST, 'text-blue-500'),
  like('office365', 'Office 365 / Microsoft 365', 'text-orange-600'),
  like('yahoo', 'Yahoo Mail', 'text-purple-600'),
  like('icloud', 'iCloud Mail', 'text-blue-400'),
  like('aol', 'AOL Mail', 'text-slate-500'),
  row('zoho_in', 'Zoho Mail (India)', zohoRegion('in').server, 'text-yellow-600'),
  row('zoho_eu', 'Zoho Mail (Europe)', zohoRegion('eu').server, 'text-yellow-600'),
  row('protonmail', 'ProtonMail (via Bridge)', BRIDGE_HOST, 'text-purple-500', BRIDGE_PORT, false),
  row('tutanota', 'Tutanota (via Bridge)', BRIDGE_HOST, 'text-red-500', BRIDGE_PORT, false),
  like('gmx', 'GMX Mail', 'text-blue-800'),
  like('mail_com', 'Mail.com', 'text-blue-600'),
  like('yandex', 'Yandex Mail', 'text-red-600'),
  like('fastmail', 'Fastmail', 'text-blue-700'),
  like('mail_ru', 'Mail.ru', 'text-blue-500'),
  like('ionos', '1&1 IONOS', 'text-blue-800'),
  like('rackspace', 'Rackspace Email', 'text-red-600'),
  row('bluehost', 'Bluehost', OWN_MAIL_HOST, 'text-blue-600'),
  row('hostgator', 'HostGator', OWN_MAIL_HOST, 'text-orange-500'),
  like('godaddy', 'GoDaddy (Workspace Email)', 'text-emerald-500'),
  like('dreamhost', 'DreamHost', 'text-blue-900'),
  like('namecheap', 'Namecheap Private Email', 'text-orange-600'),
  like('gandi', 'Gandi.net', 'text-slate-500'),
  like('hetzner', 'Hetzner', 'text-red-600'),
  like('ovh', 'OVHcloud', 'text-blue-800'),
  like('tonline', 'Telekom (T-Online)', 'text-pink-600'),
  like('webde', 'Web.de', 'text-yellow-500'),
  like('posteo', 'Posteo', 'text-green-600'),
  like('mailbox', 'Mailbox.org', 'text-blue-600'),
  like('comcast', 'Xfinity (Comcast)', 'text-purple-600'),
  like('spectrum', 'Spectrum (Charter)', 'text-blue-700'),
  like('cox', 'Cox Mail', 'text-blue-500'),
  like('btinternet', 'BT Mail', 'text-purple-500'),
  like('runbox', 'Runbox', 'text-green-700'),
  like('earthlink', 'EarthLink', 'text-orange-500'),
  like('rediff', 'Rediffmail', 'text-red-600'),
  like('hostinger', 'Hostinger Mail', 'text-purple-500'),
  like('siteground', 'SiteGround', 'text-orange-600'),
  like('inmotion', 'InMotion Hosting', 'text-blue-600'),
  like('liquidweb', 'Liquid Web', 'text-blue-500'),
  like('a2hosting', 'A2 Hosting', 'text-green-600'),
  like('interserver', 'InterServer', 'text-blue-700'),
  like('justhost', 'JustHost', 'text-blue-600'),
  like('amazon_workmail', 'Amazon WorkMail', 'text-orange-500'),
  row('lotus_notes', 'Lotus Notes (HCL Domino)', OWN_MAIL_HOST, 'text-blue-700'),
  row('dovecot', 'Dovecot (Self-Hosted)', OWN_MAIL_HOST, 'text-slate-600'),
  row('cyrus', 'Cyrus IMAP (Self-Hosted)', OWN_IMAP_HOST, 'text-slate-600'),
  row('hmailserver', 'hMailServer (Windows)', OWN_MAIL_HOST, 'text-blue-600'),
  row('zimbra', 'Zimbra Mail Server', OWN_MAIL_HOST, 'text-red-600'),
  row('kerio', 'Kerio Connect', OWN_IMAP_HOST, 'text-green-600'),
  row('roundcube', 'Roundcube (Webmail client)', OWN_MAIL_HOST, 'text-slate-500'),
  row('exchange', 'Exchange Server', OWN_MAIL_HOST, 'text-blue-700'),
  row('icewarp', 'IceWarp', OWN_MAIL_HOST, 'text-blue-500'),
  row('outlook_com', 'Outlook.com / Hotmail', OUTLOOK_CONSUMER_HOST, 'text-blue-600'),
  row('windows_live', 'Windows Live Mail (IMAP)', OWN_MAIL_HOST, 'text-blue-500'),
];

/** Rows whose name or host holds the search text, any letter case; ids are not searched. */
export function searchDirectory(text: string): DirectoryServer[] {
  const needle = text.toLowerCase();
  return ServerDirectory.filter((entry) => entry.name.toLowerCase().includes(needle) || entry.server.toLowerCase().includes(needle));
}

export type DirectoryIcon = 'mail' | 'globe' | 'server';

export function directoryIcon(id: string): DirectoryIcon {
  if (id.startsWith('gmail')) {
    return 'mail';
  }
  return id.includes('zoho') || id.includes('yandex') ? 'globe' : 'server';
}
