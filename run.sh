#!/usr/bin/env bash
# Sets up, builds every format, installs the plug-ins and starts the Standalone app.
#   ./run.sh              build, install, launch
#   ./run.sh --no-launch  build and install only
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
launch=1
for arg in "$@"; do
    case "$arg" in
        --no-launch) launch=0 ;;
        *) echo "unknown option: $arg" >&2; exit 2 ;;
    esac
done

"$root/scripts/setup.sh"
"$root/scripts/build.sh"
"$root/scripts/install-plugins.sh"

if ((launch)); then
    exec "$root/build/Varlo_artefacts/Release/Standalone/Varlo"
fi
