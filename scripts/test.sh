#!/usr/bin/env bash
# Builds everything and runs all tests, in three stages:
#   1. the normal build (./build): every test with ctest, inside a private D-Bus session;
#   2. the AddressSanitizer + UndefinedBehaviorSanitizer build (./build-asan): every test
#      again, where any finding fails (scripts/test-sanitizers.sh);
#   3. the fuzz targets (./build-fuzz): each seed corpus once, then each target for a short
#      time (scripts/fuzz.sh).
# Arguments go to ctest in the first two stages (for example -R to pick tests).
set -euo pipefail
cd "$(dirname "$0")/.."
stage() { printf '\n== %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"; }

stage "Tests"
bash scripts/build.sh
QT_QPA_PLATFORM=offscreen dbus-run-session -- ctest --test-dir build --output-on-failure --parallel "$(nproc)" "$@"

stage "Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/test-sanitizers.sh "$@"

stage "Fuzz targets: seed corpora and short runs"
bash scripts/fuzz.sh
stage "Done"
