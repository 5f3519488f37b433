// The desktop application's assembly: logging, the platform services, the
// shared state, the command dispatcher, the application context
// (configuration, default window icon, page assets), the windows, the setup
// hook and the start-up task. run() owns the main thread until the process
// ends; it never returns while the application lives.
#pragma once

#include <string_view>

#include "app/assets.h"

namespace vo {

// The page's build, embedded by the build (generated source).
AssetTable embedded_assets();

namespace shell {

// config/app-config.json as the build found it (generated source).
std::string_view embedded_app_config_text();

// The process entry's only call. Returns the exit code when the start
// fails or a second launch was handed to the running instance.
int run(int argc, char** argv);

}  // namespace shell
}  // namespace vo
