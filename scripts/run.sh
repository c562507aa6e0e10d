#!/usr/bin/env bash
# Installs what Quendal needs, builds it and starts it on the virtual module.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target quendal-cli quendal-sim

# Until the main window lands, the command-line client shows the module's
# identity answers.
exec build/default/cli/quendal-cli --virtual at ATI3 AT+CGMI AT+CGMM AT+CGMR AT+CGSN AT#CIMI AT+CCID "$@"
