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
[ ${#suites[@]} -gt 0 ] || suites=(varlo_webview_tests varlo_editor_tests varlo_webview_end_to_end varlo_editor_end_to_end)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARLO_SANITIZE=ON -DVARLO_BUILD_BENCH=OFF
cmake --build "$build" -j "$jobs" --target "${suites[@]}"

for suite in "${suites[@]}"; do
    binary="$(find "$build/tests" -type f -name "$suite" -perm -u+x | head -n 1)"
    echo "-- $suite"
    case "$suite" in
        # The real helper and page need a display: the same Xvfb wrapper as ctest.
        # It answers 77 only where no display can be had, as ctest's skip.
        *_end_to_end)
            status=0
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$root/tests/webview/run-end-to-end.sh" "$binary" || status=$?
            [ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status" ;;
        *) UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$binary" ;;
    esac
done
