#!/usr/bin/env bash
# Redraws the artwork and renders its PNGs (8-bit RGBA). The results are
# committed, so building the app needs neither node here nor rsvg-convert.
#   logo.svg                the drawing (also the app icon)
#   page/logo.png           499 x 500, shown by the page; the window icon
#   page/mac-splash.svg     the splash image
#   icons/*.png             tray, window and bundle icons
#   page/*.svg              the export screen's format and target icons
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
node "$here/draw.mjs"
node "$here/draw-page-icons.mjs"
mkdir -p "$here/icons"
render() {  # width height output
  rsvg-convert --format=png --width="$1" --height="$2" "$here/logo.svg" -o "$3"
}
render 499 500 "$here/page/logo.png"
render 32 32 "$here/icons/32x32.png"
render 128 128 "$here/icons/128x128.png"
render 256 256 "$here/icons/128x128@2x.png"
render 512 512 "$here/icons/icon.png"
