// Settings of the command layer.
#pragma once

#include <string>

#include "common/settings_env.h"

namespace vo {

// The product's web page, opened when the application is quit. Override:
// VANTOREL_PRODUCT_PAGE_URL.
inline std::string product_page_url() {
  return env_setting("VANTOREL_PRODUCT_PAGE_URL", "https://www.vantorel.com/orrivel.html");
}

}  // namespace vo
