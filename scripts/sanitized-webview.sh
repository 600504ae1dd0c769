#!/usr/bin/env bash
# The web view, relay and attachment suites under AddressSanitizer and
# UndefinedBehaviorSanitizer, in the sanitized tree that scripts/soak.sh uses
# (build-asan): a use-after-free there passes silently in the release build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-asan"
jobs="$(nproc)"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARLO_SANITIZE=ON -DVARLO_BUILD_BENCH=OFF
cmake --build "$build" -j "$jobs" --target varlo_webview_tests
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/webview/varlo_webview_tests"
