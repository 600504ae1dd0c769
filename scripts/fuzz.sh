#!/usr/bin/env bash
# Builds the state-reader fuzzer with clang (ASan + UBSan) in build-fuzz/ and
# runs it from the committed seeds.
#   scripts/fuzz.sh           30 seconds (what ./test.sh runs)
#   scripts/fuzz.sh 3600      an hour; or set VARLO_FUZZ_SECONDS
# Findings land in build-fuzz/crashes/; the growing corpus in build-fuzz/corpus/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VARLO_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-${VARLO_FUZZ_SECONDS:-30}}"
jobs="$(nproc)"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARLO_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" --target varlo_state_fuzzer

mkdir -p "$build/corpus" "$build/crashes"
"$build/tests/fuzz/varlo_state_fuzzer" "$build/corpus" "$root/tests/fuzz/corpus" \
    -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/crashes/" -print_final_stats=1
