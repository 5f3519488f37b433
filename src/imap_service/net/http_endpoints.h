// The providers' addresses the host side talks to, in one place. Each is a
// full base URL (scheme, host, optional port and path prefix, no trailing
// slash) with the provider's real address as default, overridable through
// an environment variable so that deployments and tests can point it
// elsewhere (the tests: loopback stand-ins over plain HTTP). Request paths
// and query keys are fixed by the callers and appended to these bases.
//
// The Zoho services are regional: their settings are templates in which
// "{region}" stands for the region suffix (default
// "https://accounts.zoho.{region}"); a template without "{region}" gets the
// suffix appended directly. Only the regions Zoho runs are ever filled in:
// the suffix comes from the host the user typed, and an unchecked one would
// send tokens and client secrets to a host of the user's choosing.
//
// Every function reads the environment on each call; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace vo {

// Microsoft identity platform (token endpoint "/{tenant}/oauth2/v2.0/token").
// VANTOREL_MS_LOGIN_URL.
std::string ms_login_url();
// Microsoft Graph. VANTOREL_GRAPH_URL.
std::string graph_url();
// Google OAuth 2.0 token endpoint host ("/token"). VANTOREL_GOOGLE_TOKEN_URL.
std::string google_token_url();
// Yahoo's login host ("/oauth2/get_token"). VANTOREL_YAHOO_LOGIN_URL.
std::string yahoo_login_url();
// Google Calendar, Tasks and People APIs. VANTOREL_GOOGLE_CALENDAR_URL,
// VANTOREL_GOOGLE_TASKS_URL, VANTOREL_GOOGLE_PEOPLE_URL.
std::string google_calendar_url();
std::string google_tasks_url();
std::string google_people_url();
// The product's web page, opened when the application is quit.
// VANTOREL_PRODUCT_PAGE_URL.
std::string product_page_url();

// The regional Zoho bases for `region`; an error when the region is not one
// Zoho runs. VANTOREL_ZOHO_ACCOUNTS_URL, VANTOREL_ZOHO_CALENDAR_URL,
// VANTOREL_ZOHO_CONTACTS_URL.
Result<std::string> zoho_accounts_url(std::string_view region);
Result<std::string> zoho_calendar_url(std::string_view region);
Result<std::string> zoho_contacts_url(std::string_view region);

// The Zoho regions: com, in, eu, com.cn, com.au, jp.
bool is_known_zoho_region(std::string_view region);

}  // namespace vo
