#!/usr/bin/env bash
# Sets up and builds like run.sh, then runs every test: the C++ suites through
# ctest, and the page's node and browser tests.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
jobs="$(nproc)"

"$root/scripts/setup.sh"
"$root/scripts/build.sh"

echo "== C++ tests"
(cd "$root/build" && ctest --output-on-failure -j "$jobs")

echo "== Engine soak under AddressSanitizer and UndefinedBehaviorSanitizer"
# Minutes of audio with random settings, block sizes and rates, in a sanitized build
# of its own (only the soak executable is built there).
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARLO_SANITIZE=ON -DVARLO_BUILD_BENCH=OFF
cmake --build "$root/build-asan" -j "$jobs" --target varlo_dsp_soak
VARLO_SOAK_SECONDS=180 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$root/build-asan/tests/dsp/varlo_dsp_soak"

echo "== Page tests"
(cd "$root" && npm test)
