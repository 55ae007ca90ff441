#!/usr/bin/env bash
# Takes the README's pictures of the desktop program on a virtual display: the main window with
# a mosaic of docs/sample.jpg and the mosaic settings window. Writes docs/screenshot-*.png.
#
#   scripts/install-deps && cmake --preset release && cmake --build --preset release
#   bench/screenshots.sh [build folder, default build/release]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
driver="$build/bench/take_screenshots"
[ -x "$driver" ] || { echo "screenshots.sh: build $driver first" >&2; exit 1; }

# A display of the size the screenshots should have; the program fits its main window to it.
QT_QPA_PLATFORM=xcb xvfb-run --auto-servernum --server-args="-screen 0 1100x720x24" \
  "$driver" "$root/docs/sample.jpg" "$root/docs"
