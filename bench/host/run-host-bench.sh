#!/usr/bin/env bash
# Runs the host-level benchmark pinned to one core, with the peer equaliser
# (Debian package lsp-plugins-lv2) installed first when it is missing and this
# shell may install packages.
#   bench/host/run-host-bench.sh [core] [benchmark arguments...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${VARLO_BUILD_DIR:-$root/build}"
core="${1:-2}"
shift || true

# Installed only for the run: JUCE's LV2 host lists everything in the system's LV2
# folders, and the host check expects to find only ours there.
if [ ! -d /usr/lib/lv2/lsp-plugins.lv2 ]; then
    if [ "$(id -u)" = 0 ]; then
        if apt-get install -y lsp-plugins-lv2 >/dev/null; then
            trap 'apt-get remove -y lsp-plugins-lv2 >/dev/null' EXIT
        else
            echo "lsp-plugins-lv2 could not be installed: ours alone" >&2
        fi
    else
        echo "lsp-plugins-lv2 is not installed: ours alone" >&2
    fi
fi

cmake --build "$build" --target varlo_host_bench >/dev/null
taskset -c "$core" "$build/bench/host/varlo_host_bench_artefacts/Release/varlo_host_bench" "$@"
