#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh DIR
# VO_SANITIZE=ON builds with ASan+UBSan; VO_BUILD_SHELL=OFF leaves the Qt
# shell out (the core never needs it).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-build}"
sanitize="${VO_SANITIZE:-OFF}"
shell="${VO_BUILD_SHELL:-ON}"
type="${CMAKE_BUILD_TYPE:-RelWithDebInfo}"

# The page is built first: the shell embeds its files.
if [ "$shell" = "ON" ] && [ -f "$root/frontend/package.json" ]; then
  (cd "$root/frontend" && npm run --silent build)
fi

cmake -S "$root" -B "$root/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
  -DVO_SANITIZE="$sanitize" -DVO_BUILD_SHELL="$shell" >/dev/null
cmake --build "$root/$dir" -j "$(nproc)"
