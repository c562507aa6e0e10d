#!/usr/bin/env bash
# Builds and runs the benchmarks (figures go to docs/performance.md by hand).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target bench_channel
build/default/bench/bench_channel "$@"
