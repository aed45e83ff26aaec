#!/usr/bin/env bash
# Runs a command as a Qt application on an X display of its own: a virtual X server (Xvfb)
# with a window manager (openbox). with-virtual-display.sh command args…
set -uo pipefail

server=""
manager=""
folder=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-display-XXXXXX") || exit 1
cleanup() {
    for process in $manager $server; do
        kill "$process" 2>/dev/null && wait "$process" 2>/dev/null
    done
    rm -rf "$folder"
}
trap cleanup EXIT

# The server writes the display number it chose once it accepts connections.
mkfifo "$folder/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$folder/display" 2>/dev/null &
server=$!
if ! read -r number <"$folder/display" || [ -z "$number" ]; then
    echo "with-virtual-display: the X server did not start" >&2
    exit 1
fi
export DISPLAY=":$number"

openbox --sm-disable >/dev/null 2>&1 &
manager=$!
# openbox names itself on the root window once it manages the screen.
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    if ! kill -0 "$manager" 2>/dev/null; then
        echo "with-virtual-display: the window manager did not start" >&2
        exit 1
    fi
    sleep 0.1
done

QT_QPA_PLATFORM=xcb KELVO_VIRTUAL_DISPLAY=1 "$@"
status=$?
exit "$status"
