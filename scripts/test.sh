#!/usr/bin/env bash
# Builds everything and runs all tests with ctest, inside a private D-Bus session.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
exec dbus-run-session -- ctest --test-dir build --output-on-failure --parallel "$(nproc)" "$@"
