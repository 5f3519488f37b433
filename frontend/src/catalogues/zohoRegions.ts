// The Zoho data-centre regions. The id is the domain ending of the region's
// Zoho servers; `server` is the region's Zoho Mail IMAP host.

export interface ZohoRegion {
  id: string;
  name: string;
  server: string;
}

export const ZOHO_REGIONS: readonly ZohoRegion[] = [
  { id: 'com', name: 'US (.com)', server: 'imap.zoho.com' },
  { id: 'in', name: 'India (.in)', server: 'imap.zoho.in' },
  { id: 'eu', name: 'Europe (.eu)', server: 'imap.zoho.eu' },
  { id: 'com.cn', name: 'China (.com.cn)', server: 'imap.zoho.com.cn' },
  { id: 'com.au', name: 'Australia (.com.au)', server: 'imap.zoho.com.au' },
  { id: 'jp', name: 'Japan (.jp)', server: 'imap.zoho.jp' },
];

export const DEFAULT_ZOHO_REGION = 'com';

/** The row of a region id; the "com" row for an empty or unknown id. */
export function zohoRegion(id: string): ZohoRegion {
  return ZOHO_REGIONS.find((region) => region.id === id) ?? ZOHO_REGIONS[0];
}
