#!/usr/bin/env bash
# Builds the hub and starts it from its app bundle in the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec "build/Kelvo Hub.app/Contents/MacOS/Kelvo Hub" "$@"
