#!/usr/bin/env bash
# Makes the page's fonts in web/fonts/ from the full files the npm font packages
# ship, cut down to the characters the page can show, so the editor loads a few
# hundred kilobytes less on every opening. Needs pyftsubset (Debian: fonttools).
# Run it after changing the sets below, and commit the results:
#     web/subset-fonts.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
packages="$root/node_modules/@expo-google-fonts"
out="$root/web/fonts"

# Rajdhani carries every text of the page: Basic Latin and Latin-1 (typed preset
# names included), the dashes, quotes and signs the page writes (– — · − …), and
# the arrows and triangles of its buttons where the font has them.
rajdhani="U+0020-007E,U+00A0-00FF,U+0131,U+0152-0153,U+02C6,U+02DA,U+02DC,U+2013-2014,U+2018-201A,U+201C-201E,U+2022,U+2026,U+2030,U+2032-2033,U+2039-203A,U+2044,U+20AC,U+2122,U+2190-2193,U+2212,U+2215,U+25B2,U+25B6,U+25BC,U+25BE,U+25C0"
# Unbounded only sets the logo and the PRO badge.
unbounded="U+0020-007E"

subset() # source file, target name, character set
{
    pyftsubset "$packages/$1" --unicodes="$3" --layout-features='*' --output-file="$out/$2"
}

subset rajdhani/400Regular/Rajdhani_400Regular.ttf Rajdhani-Regular.ttf "$rajdhani"
subset rajdhani/500Medium/Rajdhani_500Medium.ttf Rajdhani-Medium.ttf "$rajdhani"
subset rajdhani/600SemiBold/Rajdhani_600SemiBold.ttf Rajdhani-SemiBold.ttf "$rajdhani"
subset rajdhani/700Bold/Rajdhani_700Bold.ttf Rajdhani-Bold.ttf "$rajdhani"
subset unbounded/900Black/Unbounded_900Black.ttf Unbounded-900.ttf "$unbounded"
