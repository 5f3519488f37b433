/*
 * Answers the Thunderbird profile path found from the home folder, or an error.
 */
#include "app/commands/commands.h"
#include "app/thunderbird.h"

namespace vo {

Result<ojson> cmd_detect_thunderbird_path(CommandContext& ctx) {
  auto home = ctx.platform.resolve_dir(DirKind::Home);
  // thunderbird_folders needs a real home, so without one the detection gets an empty list.
  auto path = detect_thunderbird_profile(home, home ? thunderbird_folders(*home) : std::vector<ThunderbirdFolder>{});
  if (!path) return path.error();
  return ojson(*path);
}

}  // namespace vo
