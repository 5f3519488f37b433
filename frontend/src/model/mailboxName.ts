// IMAP mailbox names travel in modified UTF-7 (RFC 3501 section 5.1.3):
// the host hands them over as the server wrote them, because the same text
// goes back in later commands. The page shows them decoded ("Entw&APw-rfe"
// is "Entwürfe") and keeps the original wherever it is sent back.

const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,';

// The UTF-16 text of one shifted run, or null when it is not a valid one:
// only base64 digits, whole 16-bit units, and zero bits left over.
function decodeRun(run: string): string | null {
  let bits = 0;
  let buffer = 0;
  const units: number[] = [];
  for (const char of run) {
    const value = BASE64.indexOf(char);
    if (value < 0) {
      return null;
    }
    buffer = (buffer << 6) | value;
    bits += 6;
    if (bits >= 16) {
      bits -= 16;
      units.push((buffer >> bits) & 0xffff);
      buffer &= (1 << bits) - 1;
    }
  }
  if (units.length === 0 || buffer !== 0) {
    return null;
  }
  // A lone surrogate means the run was never meant as text.
  for (let i = 0; i < units.length; i += 1) {
    const unit = units[i];
    if (unit >= 0xd800 && unit <= 0xdbff) {
      const next = units[i + 1];
      if (next === undefined || next < 0xdc00 || next > 0xdfff) {
        return null;
      }
      i += 1;
    } else if (unit >= 0xdc00 && unit <= 0xdfff) {
      return null;
    }
  }
  return String.fromCharCode(...units);
}

/** The text of a modified UTF-7 mailbox name; a name that is not valid modified UTF-7 is returned as it is. */
export function decodeMailboxName(name: string): string {
  if (!name.includes('&')) {
    return name;
  }
  let out = '';
  let at = 0;
  while (at < name.length) {
    const amp = name.indexOf('&', at);
    if (amp < 0) {
      out += name.slice(at);
      break;
    }
    out += name.slice(at, amp);
    const end = name.indexOf('-', amp + 1);
    if (end < 0) {
      return name;
    }
    if (end === amp + 1) {
      out += '&';
    } else {
      const text = decodeRun(name.slice(amp + 1, end));
      if (text === null) {
        return name;
      }
      out += text;
    }
    at = end + 1;
  }
  return out;
}
