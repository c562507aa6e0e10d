#!/usr/bin/env bash
# Installs what Quendal needs, builds it and starts it connected to its
# virtual module (a module of the maker's, in this process). Arguments go to
# the program: a profile name picks another virtual module (quendal-sim --help
# lists them).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target quendal quendal-cli quendal-sim

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "quendal: no display here (neither DISPLAY nor WAYLAND_DISPLAY is set);"
  echo "identifying the virtual module with quendal-cli instead:"
  echo
  exec build/default/cli/quendal-cli --virtual ${1:+--profile "$1"} identify
fi
exec build/default/app/quendal --virtual-module "$@"
