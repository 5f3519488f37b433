#!/usr/bin/env bash
# Starts the desktop app; under xvfb-run when there is no display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app="$root/${1:-build}/bin/vantorel-orrivel"
if [ ! -x "$app" ]; then
  echo "The desktop app is not built yet; the command runner is at $root/${1:-build}/bin/vantorel-cmd" >&2
  exit 1
fi
# The web engine's sandbox refuses to run as root.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # A virtual display has no GPU.
  export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:-} --disable-gpu"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$app" "${@:2}"
fi
exec "$app" "${@:2}"
