#!/usr/bin/env bash
# Engine soak under AddressSanitizer and UndefinedBehaviorSanitizer: minutes of
# audio with random settings, block sizes and rates, in a sanitized build of its
# own (only the soak executable is built there).
#   scripts/soak.sh [seconds of audio]   (default 180, or VARLO_SOAK_SECONDS)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-asan"
jobs="$(nproc)"
seconds="${1:-${VARLO_SOAK_SECONDS:-180}}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARLO_SANITIZE=ON -DVARLO_BUILD_BENCH=OFF
cmake --build "$build" -j "$jobs" --target varlo_dsp_soak
VARLO_SOAK_SECONDS="$seconds" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$build/tests/dsp/varlo_dsp_soak"
