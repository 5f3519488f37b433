// The page's settings: addresses and texts of the application configuration
// (config/app-config.json, its "page" group), taken into the page when it
// is built. Components read them from here and never spell an address or a
// maker's text themselves. Only the "page" group reaches the bundle.

import { page } from '../../config/app-config.json';

export interface PageSettings {
  /** One line under the title in the title bar. */
  tagline: string;
  /** Opened once, on the first start of the page. */
  firstRunUrl: string;
  /** About dialog: the maker's slogan, support address, blog, web site, legal name. */
  makerSlogan: string;
  supportEmail: string;
  blogUrl: string;
  websiteUrl: string;
  legalName: string;
  /** Help dialog footer: the maker's web address and contact address. */
  helpWebsiteUrl: string;
  helpContactEmail: string;
}

export const settings: Readonly<PageSettings> = Object.freeze({ ...page });

/** The host name of an address ("www.example.com"), or the address itself when it has none. */
export function hostOf(address: string): string {
  try {
    return new URL(address).host || address;
  } catch {
    return address;
  }
}
