// Settings of the command layer. The product page's address lives with the
// providers' addresses, in one module.
#pragma once

#include "imap_service/net/http_endpoints.h"
