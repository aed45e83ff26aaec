#!/usr/bin/env bash
# Renders the hub's window in its main states, each sheet, the quit confirmation, the top bar
# and the tray menu, light and dark, and the main screens at 960 × 640 (there also rows in
# their longest phases and the sheets over the window), 1240 × 860 and 2400 × 1000, to PNG
# files in build/screenshots/, and every state of the library views in
# build/screenshots/views/. Runs under a virtual X server (Xvfb) with a window manager
# (openbox) and a tray host (trayer), from fixture data served on loopback: no network.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$PWD/build/screenshots"

if [ "${1:-}" = "--inside-display" ]; then
  # On the virtual display, in a private D-Bus session: a window manager, the tray host,
  # then the renderer.
  openbox >/dev/null 2>&1 &
  manager=$!
  trayer --edge top --align right --widthtype request --height 28 --SetDockType true \
    --transparent true --alpha 0 --tint 0x2a2a2a >/dev/null 2>&1 &
  tray=$!
  sleep 1
  status=0
  KELVO_SCREENSHOTS="$out" QT_QPA_PLATFORM=xcb \
    build/tests/KelvoApps/Interface/ScreenshotsTest --gtest_filter='Screenshots.*' || status=$?
  kill "$tray" "$manager" 2>/dev/null || true
  exit "$status"
fi


bash scripts/configure.sh
cmake --build build --parallel "$(nproc)" --target ScreenshotsTest KelvoHub KelvoHubResources
rm -rf "$out"
mkdir -p "$out"
# A private home: the keyring and settings the renderer touches stay out of the user's.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/.config" XDG_DATA_HOME="$scratch/.local/share" \
  XDG_CACHE_HOME="$scratch/.cache" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
xvfb-run --auto-servernum --server-args="-screen 0 2560x1200x24" \
  dbus-run-session -- bash scripts/screenshots.sh --inside-display
# Every state of the library views, light and dark, into $out/views/.
bash scripts/screenshots-views.sh
ls "$out"
