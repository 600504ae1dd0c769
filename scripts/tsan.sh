#!/usr/bin/env bash
# The tests whose data crosses threads (preset selection, analyser frames, parameter
# reads) under ThreadSanitizer, in a build tree of their own (only that test program
# is built there).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-tsan"
jobs="$(nproc)"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARLO_TSAN=ON -DVARLO_BUILD_BENCH=OFF
cmake --build "$build" -j "$jobs" --target varlo_thread_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" "$build/tests/core/varlo_thread_tests"
