#!/usr/bin/env bash
# Copies the built VST3 and LV2 bundles into the user's plug-in folders.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
artefacts="${VARLO_BUILD_DIR:-$root/build}/Varlo_artefacts/Release"

install_bundle() {
    local from="$1" into="$2"
    mkdir -p "$into"
    rm -rf "$into/$(basename "$from")"
    cp -R "$from" "$into/"
    echo "Installed $(basename "$from") into $into"
}

install_bundle "$artefacts/VST3/Varlo.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/Varlo.lv2" "$HOME/.lv2"
