#!/usr/bin/env bash
# Starts the desktop app; under xvfb-run when there is no display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app="$root/${1:-build}/bin/vantorel-orrivel"
if [ ! -x "$app" ]; then
  echo "The desktop app is not built yet; the command runner is at $root/${1:-build}/bin/vantorel-cmd" >&2
  exit 1
fi
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a "$app" "${@:2}"
fi
exec "$app" "${@:2}"
