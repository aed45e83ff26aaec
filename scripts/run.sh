#!/usr/bin/env bash
# Builds what the hub needs (not the tests) and starts it from its app bundle in the build
# tree: the library window opens, with the hub's icon in the desktop's tray.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/configure.sh
export CCACHE_BASEDIR="$PWD"
cmake --build build --parallel "$(nproc)" --target KelvoHub
exec "build/Kelvo Hub.app/Contents/MacOS/Kelvo Hub" "$@"
