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

echo "== Page tests"
(cd "$root" && npm test)
