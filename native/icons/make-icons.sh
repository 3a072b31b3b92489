#!/usr/bin/env bash
# Renders the packaged icon files from logo.svg, the one source of the logo badge:
#   32x32.png, 128x128.png, 128x128@2x.png   the PNG sizes packaging uses
#   icon.ico                                 16, 24, 32, 48, 64, 256 at 32 bits per pixel
#   icon.icns                                16 to 512
# Needs rsvg-convert (librsvg2-bin), ImageMagick and png2icns (icnsutils). The output is
# committed; run this again after changing logo.svg.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() { rsvg-convert --width "$1" --height "$1" --keep-aspect-ratio "$here/logo.svg" -o "$2"; }

for size in 16 24 32 48 64 128 256 512; do render "$size" "$work/$size.png"; done

cp "$work/32.png" "$here/32x32.png"
cp "$work/128.png" "$here/128x128.png"
cp "$work/256.png" "$here/128x128@2x.png"

# ImageMagick stores the small images as 32-bit BMP data and the 256 one as PNG; -strip keeps
# dates out so that the same source gives the same bytes.
convert "$work"/{16,24,32,48,64,256}.png -strip "$here/icon.ico"

png2icns "$here/icon.icns" "$work"/{16,32,48,128,256,512}.png >/dev/null
