#!/usr/bin/env bash
# Sets up, checks the C++ formatting and builds like run.sh, then runs every
# test: the C++ suites through
# ctest (including the host check on the built VST3 and LV2), a short fuzzing
# run of the state reader, a sanitized engine soak, sanitized runs of the
# suites that handle outside input and of the LV2 plug-in in jalv
# (VARLO_SANITIZED_JALV=0 leaves that session out), the thread-crossing tests
# under ThreadSanitizer, the page's node and browser tests, and the editor in
# jalv under Xvfb driven by real X input (tests/hosts).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
jobs="$(nproc)"

"$root/scripts/setup.sh"

echo "== C++ formatting"
"$root/scripts/check-format.sh"

"$root/scripts/build.sh"

echo "== C++ tests"
(cd "$root/build" && ctest --output-on-failure -j "$jobs")

echo "== Fuzzing the state reader"
"$root/scripts/fuzz.sh"

echo "== Engine soak under AddressSanitizer and UndefinedBehaviorSanitizer"
"$root/scripts/soak.sh"

echo "== C++ suites and the LV2 plug-in in jalv under AddressSanitizer and UndefinedBehaviorSanitizer"
VARLO_SANITIZED_JALV="${VARLO_SANITIZED_JALV:-1}" "$root/scripts/sanitized-tests.sh"
echo "== Thread-crossing tests under ThreadSanitizer"
"$root/scripts/tsan.sh"

echo "== Page tests and the editor in jalv"
(cd "$root" && npm test)
