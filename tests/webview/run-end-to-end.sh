#!/bin/sh
# Runs the web view end-to-end test on a virtual X display (Xvfb). Skips (exit 77)
# only when no display server can be had: Xvfb cannot start and DISPLAY is unset.
# VARLO_XVFB_SCREEN sets Xvfb's screen (1280x1024x24 unless given).
test_binary="$1"
screen="${VARLO_XVFB_SCREEN:-1280x1024x24}"

if command -v xvfb-run >/dev/null 2>&1 && xvfb-run -a true >/dev/null 2>&1; then
    exec xvfb-run -a -s "-screen 0 $screen -nolisten tcp" "$test_binary"
fi

# No working xvfb-run (for example without xauth): start Xvfb on a free display.
if command -v Xvfb >/dev/null 2>&1; then
    for n in $(seq 90 130); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 "$screen" -nolisten tcp >/dev/null 2>&1 &
        server=$!
        # A busy machine can take a while to start it: up to a minute.
        for _ in $(seq 1 600); do
            [ -e "/tmp/.X11-unix/X$n" ] && break
            kill -0 "$server" 2>/dev/null || break
            sleep 0.1
        done
        if [ -e "/tmp/.X11-unix/X$n" ]; then
            DISPLAY=":$n" "$test_binary"
            status=$?
            kill "$server" 2>/dev/null
            wait "$server" 2>/dev/null
            exit $status
        fi
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    done
fi

if [ -n "$DISPLAY" ]; then
    exec "$test_binary"
fi

echo "SKIPPED: the web view end-to-end test needs an X display; Xvfb could not be started and DISPLAY is unset"
exit 77
