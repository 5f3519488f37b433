// The kinds of account a migration can write into, in list order. The id is
// the target's key everywhere on the page (selection, form states and their
// stored map, log lines). Hosts are our settings; the host's provider rule
// reads some of them: Google's contains "gmail", Microsoft's "outlook" or
// "office365", Zoho's "zoho".

import type { ProviderRow } from './providerRow';

/** Mail domains the Hostinger and GoDaddy forms start with. */
export const HOSTINGER_MAIL_DOMAIN = 'hostinger.com';
export const GODADDY_MAIL_DOMAIN = 'secureserver.net';

/** The providers' bridge programs listen on the user's own computer. */
export const BRIDGE_HOST = '127.0.0.1';
export const BRIDGE_PORT = '1143';

/** One host for Microsoft's consumer Outlook rows. */
export const OUTLOOK_CONSUMER_HOST = 'imap-mail.outlook.com';

/** A catalogue row; `server`, `port` and `ssl` are all three present or none. */
export interface MigrationTarget extends ProviderRow {
  /** The icon's alternative text. */
  iconAlt: string;
  /** Palette text colour of the row (not shown on the target side). */
  color: string;
}

interface Imap {
  server: string;
  port: string;
  ssl: boolean;
}

const tls = (server: string): Imap => ({ server, port: '993', ssl: true });

function target(id: string, name: string, icon: string, color: string, imap: Imap | null, iconAlt = name): MigrationTarget {
  const row: MigrationTarget = {
    id,
    name,
    icon,
    iconAlt,
    color,
    hasDirectAuth: id === 'gmail' || id === 'office365' || id === 'yahoo',
  };
  return imap ? { ...row, ...imap } : row;
}

export const MigrationTargets: readonly MigrationTarget[] = [
  target('gmail', 'Gmail', 'gmail.svg', 'text-red-500', tls('imap.gmail.com')),
  target('office365', 'Office 365', 'office365.svg', 'text-orange-600', tls('outlook.office365.com')),
  target('zoho', 'Zoho Mail', 'zohomail.svg', 'text-yellow-600', tls('imap.zoho.com')),
  target('thunderbird', 'Thunderbird', 'thunderbird.svg', 'text-blue-600', null),
  target('amazon_workmail', 'Amazon WorkMail', 'amazon.svg', 'text-orange-500', tls('imap.mail.us-east-1.awsapps.com')),
  target('zimbra', 'Zimbra', 'zimbra.svg', 'text-red-600', null),
  target('lotus_notes', 'Lotus Notes', 'ibm-notes.svg', 'text-blue-700', null),
  target('yahoo', 'Yahoo Mail', 'yahoo.svg', 'text-purple-600', tls('imap.mail.yahoo.com')),
  target('icloud', 'iCloud Mail', 'emlx.svg', 'text-blue-400', tls('imap.mail.me.com')),
  target('aol', 'AOL Mail', 'aol.svg', 'text-slate-700', tls('imap.aol.com')),
  target('hostinger', 'Hostinger Mail', 'Hostinger.svg', 'text-purple-500', tls(`imap.${HOSTINGER_MAIL_DOMAIN}`)),
  target('protonmail', 'ProtonMail', 'protonmail.svg', 'text-purple-600', { server: BRIDGE_HOST, port: BRIDGE_PORT, ssl: false }),
  target('tutanota', 'Tutanota', 'tutanota.svg', 'text-red-500', { server: BRIDGE_HOST, port: BRIDGE_PORT, ssl: false }),
  target('gmx', 'GMX Mail', 'gmx.svg', 'text-blue-800', tls('imap.gmx.com')),
  target('mail_com', 'Mail.com', 'mail-com.svg', 'text-blue-600', tls('imap.mail.com')),
  target('yandex', 'Yandex Mail', 'yandex.svg', 'text-red-600', tls('imap.yandex.com')),
  target('fastmail', 'Fastmail', 'fastmail.svg', 'text-blue-700', tls('imap.fastmail.com')),
  target('mail_ru', 'Mail.ru', 'mail_ru.svg', 'text-blue-500', tls('imap.mail.ru')),
  target('ionos', '1&1 IONOS', '1&1.svg', 'text-blue-800', tls('imap.ionos.com')),
  target('rackspace', 'Rackspace Email', 'rackspace.svg', 'text-red-600', tls('secure.emailsrvr.com')),
  target('godaddy', 'GoDaddy (Workspace)', 'godaddy.svg', 'text-emerald-500', tls(`imap.${GODADDY_MAIL_DOMAIN}`)),
  target('dreamhost', 'DreamHost', 'dreamhost.svg', 'text-blue-900', tls('imap.dreamhost.com')),
  target('namecheap', 'Namecheap Private', 'namecheap.svg', 'text-orange-600', tls('mail.privateemail.com')),
  target('gandi', 'Gandi.net', 'gandi.svg', 'text-slate-800', tls('mail.gandi.net')),
  target('hetzner', 'Hetzner', 'hetzner.svg', 'text-red-600', tls('mail.your-server.de')),
  target('ovh', 'OVHcloud', 'OVHcloud.svg', 'text-blue-800', tls('ssl0.ovh.net')),
  target('tonline', 'Telekom (T-Online)', 'T-Online.svg', 'text-pink-600', tls('secureimap.t-online.de')),
  target('webde', 'Web.de', 'web-de.svg', 'text-yellow-500', tls('imap.web.de')),
  target('posteo', 'Posteo', 'posteo.svg', 'text-green-600', tls('posteo.de')),
  target('mailbox', 'Mailbox.org', 'mailbox.svg', 'text-blue-600', tls('imap.mailbox.org')),
  target('comcast', 'Xfinity (Comcast)', 'Xfinity.svg', 'text-purple-600', tls('imap.comcast.net')),
  target('spectrum', 'Spectrum (Charter)', 'Spectrum.svg', 'text-blue-700', tls('mail.charter.net')),
  target('cox', 'Cox Mail', 'cox.svg', 'text-blue-500', tls('imap.cox.net')),
  target('btinternet', 'BT Mail', 'bt.svg', 'text-purple-500', tls('mail.btinternet.com')),
  target('runbox', 'Runbox', 'Runbox.svg', 'text-green-700', tls('mail.runbox.com')),
  target('earthlink', 'EarthLink', 'earthlink.svg', 'text-orange-500', { server: 'imap.earthlink.net', port: '143', ssl: false }, 'Earthlink'),
  target('rediff', 'Rediffmail', 'rediff.svg', 'text-red-600', tls('imap.rediffmail.com'), 'Rediff'),
  target('siteground', 'SiteGround', 'siteground.svg', 'text-orange-600', tls('imap.siteground.com'), 'Siteground'),
  target('inmotion', 'InMotion Hosting', 'Inmotion Hosting.svg', 'text-blue-600', tls('imap.inmotionhosting.com'), 'Inmotion'),
  target('liquidweb', 'Liquid Web', 'liquidweb.svg', 'text-blue-500', tls('mail.liquidweb.com'), 'Liquidweb'),
  target('a2hosting', 'A2 Hosting', 'A2hosting.svg', 'text-green-600', tls('mail.a2hosting.com'), 'A2hosting'),
  target('interserver', 'InterServer', 'interserver.svg', 'text-blue-700', tls('mail.interserver.net')),
  target('justhost', 'JustHost', 'justhost.svg', 'text-blue-600', tls('mail.justhost.com')),
  target('exchange', 'Exchange Server', 'exchange.svg', 'text-blue-700', null, 'Exchange'),
  target('outlook_com', 'Outlook.com', 'outlook.svg', 'text-blue-600', tls(OUTLOOK_CONSUMER_HOST)),
  target('icewarp', 'IceWarp', 'icewarp.svg', 'text-blue-500', tls('mail.icewarp.com')),
  target('windows_live_mail', 'Windows Live Mail', 'microsoft.svg', 'text-blue-500', tls(OUTLOOK_CONSUMER_HOST), 'WLM'),
  target('imap', 'IMAP (Manual)', 'imap.svg', 'text-slate-600', null, 'IMAP'),
];

/** The target the export screen selects when it opens. */
export const DEFAULT_TARGET_ID = 'gmail';
export const THUNDERBIRD_TARGET_ID = 'thunderbird';

export function targetById(id: string): MigrationTarget | undefined {
  return MigrationTargets.find((row) => row.id === id);
}

/** Rows whose name or id holds the search text, any letter case; the text is not trimmed. */
export function searchTargets(text: string): MigrationTarget[] {
  const needle = text.toLowerCase();
  return MigrationTargets.filter((row) => row.name.toLowerCase().includes(needle) || row.id.toLowerCase().includes(needle));
}

/** The fields a target's sign-in form shows. */
export type TargetForm =
  | 'browser' // gmail, yahoo: browser sign-in; e-mail and password
  | 'zoho' // region, browser sign-in; e-mail and password
  | 'office365' // browser sign-in; e-mail, tenant id, client id, client secret
  | 'domain' // hostinger, godaddy, exchange: a server domain; e-mail and password
  | 'serverAddress' // zimbra, lotus_notes: a server address; e-mail and password
  | 'thunderbird' // profile detection, no account fields
  | 'imap' // e-mail and password; server (with the directory), port, TLS
  | 'password'; // e-mail and password; server, port and TLS from the row

export function targetForm(id: string): TargetForm {
  switch (id) {
    case 'gmail':
    case 'yahoo':
      return 'browser';
    case 'zoho':
      return 'zoho';
    case 'office365':
      return 'office365';
    case 'hostinger':
    case 'godaddy':
    case 'exchange':
      return 'domain';
    case 'zimbra':
    case 'lotus_notes':
      return 'serverAddress';
    case 'thunderbird':
      return 'thunderbird';
    case 'imap':
      return 'imap';
    default:
      return 'password';
  }
}
