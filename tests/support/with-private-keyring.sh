#!/usr/bin/env bash
# Runs a command beside a private, unlocked gnome-keyring on the current session bus.
# Use it inside a bus of its own: dbus-run-session -- with-private-keyring.sh command args…
# The keyring's files live in a new temporary folder that is removed afterwards.
set -uo pipefail

home=$(mktemp -d "${TMPDIR:-/tmp}/kelvo-keyring-XXXXXX") || exit 1
mkdir -m 700 "$home/runtime"
daemon=""
cleanup() {
    [ -n "$daemon" ] && kill "$daemon" 2>/dev/null && wait "$daemon" 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT

# The login keyring is created unlocked; its password is what standard input holds: one
# newline (PrivateKeyring::unlockDefaultCollection() relies on it).
echo | HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" \
    gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
daemon=$!

if ! gdbus wait --session --timeout 20 org.freedesktop.secrets; then
    echo "with-private-keyring: the keyring did not start" >&2
    exit 1
fi

KELVO_PRIVATE_KEYRING=1 "$@"
status=$?
exit "$status"
