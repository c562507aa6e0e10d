#!/usr/bin/env bash
# Builds a libFuzzer target with clang in build/fuzz and runs it.
#   scripts/fuzz.sh [TARGET] [SECONDS] [libFuzzer options...]
# TARGET defaults to fuzz_decode_pdu, SECONDS to 60. Seeds come from
# fuzz/corpus/<TARGET without "fuzz_">; inputs found on the way are kept in
# build/fuzz/corpus/<same name>, crashing inputs in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

target="${1:-fuzz_decode_pdu}"
seconds="${2:-60}"
shift $(( $# < 2 ? $# : 2 ))
name="${target#fuzz_}"

if [ ! -f build/fuzz/CMakeCache.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUENDAL_BUILD_TESTS=OFF -DQUENDAL_BUILD_BENCH=OFF >/dev/null
fi
cmake --build build/fuzz --target "$target"

mkdir -p "build/fuzz/corpus/$name" build/fuzz/artifacts
exec "build/fuzz/fuzz/$target" -max_total_time="$seconds" -artifact_prefix=build/fuzz/artifacts/ "$@" \
  "build/fuzz/corpus/$name" "fuzz/corpus/$name"
