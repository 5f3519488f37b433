// Which address a click on a link in mail content may hand to the system
// opener. Mail and event descriptions come from outsiders: only web
// addresses and plain mail addresses leave the app, and nothing a link
// names is ever loaded inside the page or the message frame.

// The fields of a mailto address a mail program fills in without asking;
// anything else (attach=, attachment=, to= and the like) may make it attach
// a local file or change the recipients behind the user's back.
const MAILTO_FIELDS = new Set(['subject', 'body', 'cc', 'bcc']);

/**
 * The address to open for a link's `href`, or null when the link is to do
 * nothing: relative and fragment links, scripts, files and every scheme but
 * http, https and mailto, and mailto addresses with other fields.
 */
export function openableLink(href: string | null): string | null {
  if (href === null) {
    return null;
  }
  let url: URL;
  try {
    url = new URL(href.trim());
  } catch {
    return null;
  }
  switch (url.protocol) {
    case 'http:':
    case 'https:':
      return url.href;
    case 'mailto:':
      return mailtoFieldsAllowed(url) ? url.href : null;
    default:
      return null;
  }
}

function mailtoFieldsAllowed(url: URL): boolean {
  if (url.hash !== '') {
    return false;
  }
  let recipients: string;
  try {
    recipients = decodeURIComponent(url.pathname);
  } catch {
    return false;
  }
  // An encoded "?" or "&" in the address would start fields once decoded.
  if (/[?&#]/.test(recipients)) {
    return false;
  }
  return [...url.searchParams.keys()].every((key) => MAILTO_FIELDS.has(key.toLowerCase()));
}

type LinkEvent = Pick<MouseEvent, 'target' | 'preventDefault'>;

/**
 * A click inside mail content: when it falls on a link, the link's own
 * navigation is cancelled and its address goes to `open` if it may.
 * Works on events of the message frame's document as well as the page's.
 */
export function takeLinkClick(event: LinkEvent, open: (url: string) => void): void {
  const target = event.target as Node | null;
  const element = target?.nodeType === 1 ? (target as Element) : (target?.parentElement ?? null);
  const link = element?.closest('a, area') ?? null;
  if (link === null) {
    return;
  }
  event.preventDefault();
  const url = openableLink(link.getAttribute('href') ?? link.getAttributeNS('http://www.w3.org/1999/xlink', 'href'));
  if (url !== null) {
    open(url);
  }
}
