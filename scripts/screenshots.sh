#!/usr/bin/env bash
# Renders the main window and every feature window offscreen to PNG files in
# docs/screenshots/ (or the folder given), building the program first if needed.
set -euo pipefail
cd "$(dirname "$0")/.."

out="${1:-docs/screenshots}"
build=build/default
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset default >/dev/null
fi
cmake --build "$build" --target quendal
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen "$build/app/quendal" --screenshots "$out" 2> >(grep -v -e 'does not support raise' -e 'propagateSizeHints' -e 'XDG_RUNTIME_DIR' >&2)
ls "$out"/*.png
