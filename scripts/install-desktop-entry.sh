#!/usr/bin/env bash
# Registers the built app with the desktop as the handler of
# vantorel-orrivel: URLs (the OAuth sign-in answers come back that way):
# scripts/install-desktop-entry.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
app="$root/${1:-build}/bin/vantorel-orrivel"
if [ ! -x "$app" ]; then
  echo "The desktop app is not built: $app" >&2
  exit 1
fi

# Exec quoting of desktop entry files: inside double quotes
# \ " ` $ take a backslash and % is doubled; then the value's own escaping
# doubles every backslash once more.
quoted="\"$(printf '%s' "$app" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g' -e 's/\\/\\\\/g')\""

apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
entry="$apps/com.vantorel.orrivel.desktop"
template="$root/config/com.vantorel.orrivel.desktop.in"
# Placeholders are cut out rather than substituted: a substitution would
# eat the backslashes of the quoted path.
fill() {  # fill LINE PLACEHOLDER VALUE
  local line="$1"
  while [[ "$line" == *"$2"* ]]; do line="${line%%"$2"*}$3${line#*"$2"}"; done
  printf '%s' "$line"
}
icon="$root/resources/icons/icon.png"
while IFS= read -r line; do
  line="$(fill "$line" @EXEC@ "$quoted")"
  printf '%s\n' "$(fill "$line" @ICON@ "$icon")"
done <"$template" >"$entry.tmp"
mv "$entry.tmp" "$entry"

if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default com.vantorel.orrivel.desktop x-scheme-handler/vantorel-orrivel
fi
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$apps" >/dev/null 2>&1 || true
fi
echo "Installed $entry"
