#!/usr/bin/env bash
# C++ suites whose code owns memory across callbacks or handles hostile input,
# run under AddressSanitizer and UndefinedBehaviorSanitizer in the sanitized
# build tree that scripts/soak.sh also uses (build-asan). With
# VARLO_SANITIZED_JALV=1 (./test.sh sets it unless given 0) and no suites named,
# then the sanitized LV2 plug-in in jalv with the runtime preloaded, driven as a
# user drives its editor (tests/hosts/sanitized-jalv.mjs).
#   scripts/sanitized-tests.sh [suite...]   (default: every suite listed below)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-asan"
jobs="$(nproc)"
suites=("$@")
in_jalv=0
if [ ${#suites[@]} -eq 0 ]; then
    suites=(varlo_webview_tests varlo_editor_tests varlo_webview_end_to_end varlo_editor_end_to_end)
    in_jalv="${VARLO_SANITIZED_JALV:-0}"
fi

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

if [ "$in_jalv" -eq 1 ]; then
    cmake --build "$build" -j "$jobs" --target Varlo_LV2
    echo "-- the LV2 plug-in in jalv"
    (cd "$root" && VARLO_ASAN_BUILD_DIR="$build" node --test tests/hosts/sanitized-jalv.mjs)
fi
