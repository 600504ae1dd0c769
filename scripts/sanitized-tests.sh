#!/usr/bin/env bash
# C++ suites whose code owns memory across callbacks or handles hostile input,
# run under AddressSanitizer and UndefinedBehaviorSanitizer in the sanitized
# build tree that scripts/soak.sh also uses (build-asan).
#   scripts/sanitized-tests.sh [suite...]   (default: every suite listed below)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-asan"
jobs="$(nproc)"
suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(varlo_editor_tests)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARLO_SANITIZE=ON -DVARLO_BUILD_BENCH=OFF
cmake --build "$build" -j "$jobs" --target "${suites[@]}"

for suite in "${suites[@]}"; do
    binary="$(find "$build/tests" -type f -name "$suite" -perm -u+x | head -n 1)"
    echo "-- $suite"
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$binary"
done
