#!/bin/sh
# Renders the application icon in the hicolor sizes desktops look up. Run
# once from this folder after editing tarvik.svg (needs rsvg-convert from
# librsvg2-bin); the PNGs are committed so the build needs no converter.
set -eu
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256 512; do
    mkdir -p "hicolor/${size}x${size}"
    rsvg-convert -w "$size" -h "$size" tarvik.svg -o "hicolor/${size}x${size}/tarvik.png"
done
