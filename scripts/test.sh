#!/usr/bin/env bash
# Builds Quendal and runs every test: once in the normal build (followed by a
# check of its Debian package), once with AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen

for preset in default asan; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
  # The normal build's Debian package installs and starts.
  if [ "$preset" = default ]; then
    bash scripts/package-check.sh build/default
  fi
done
