#!/usr/bin/env bash
# Runs a program on a virtual X display with a throw-away home folder and
# writes a PNG of the screen after a few seconds: a quick look that the
# Standalone app (the default) or a host shows the page.
#   tests/editor/screenshot.sh [out.png] [seconds] [program and arguments]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="${1:-$PWD/varlo-standalone.png}"
seconds="${2:-8}"
shift $(($# < 2 ? $# : 2))
[ $# -gt 0 ] || set -- "$root/build/Varlo_artefacts/Release/Standalone/Varlo"

work="$(mktemp -d)"
trap 'kill "$app_pid" "$server" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

# A free display number; Xvfb keeps its screen as an XWD file in -fbdir.
for n in $(seq 140 180); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
done
Xvfb ":$n" -screen 0 1600x1100x24 -nolisten tcp -fbdir "$work" >/dev/null 2>&1 &
server=$!
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done

mkdir -p "$work/home"
HOME="$work/home" DISPLAY=":$n" "$@" >"$work/app.log" 2>&1 &
app_pid=$!
sleep "$seconds"

python3 - "$work/Xvfb_screen0" "$out" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
fields = struct.unpack(">25I", data[:100])
header_size, width, height = fields[0], fields[4], fields[5]
byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
assert bits_per_pixel == 32, "expects a 24-bit screen stored as 32 bits per pixel"
pixels = data[header_size + 12 * ncolors:]
rows = []
for y in range(height):
    line = pixels[y * bytes_per_line:y * bytes_per_line + width * 4]
    row = bytearray(b"\0")
    for x in range(width):
        b, g, r = (line[4 * x], line[4 * x + 1], line[4 * x + 2]) if byte_order == 0 else (line[4 * x + 3], line[4 * x + 2], line[4 * x + 1])
        row += bytes((r, g, b))
    rows.append(bytes(row))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b"")
open(sys.argv[2], "wb").write(png)
PY
echo "wrote $out"
