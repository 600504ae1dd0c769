#!/bin/sh
# Runs the web view end-to-end test on a virtual X display. Skips (exit 77) only
# when no display server can be had: no Xvfb here and no DISPLAY to use.
test_binary="$1"

if command -v xvfb-run >/dev/null 2>&1 && xvfb-run -a true >/dev/null 2>&1; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$test_binary"
fi

if [ -n "$DISPLAY" ]; then
    exec "$test_binary"
fi

echo "SKIPPED: the web view end-to-end test needs an X display; Xvfb could not be started and DISPLAY is unset"
exit 77
