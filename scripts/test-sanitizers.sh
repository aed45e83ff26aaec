#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into ./build-asan and
# runs all tests there, inside a private D-Bus session. Any finding ends its test with a
# failure. The only suppressions are leaks inside Qt, GLib and libsecret, each named in
# tests/sanitizers/lsan.supp. Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
KELVO_BUILD_DIR=build-asan bash scripts/configure.sh -DKELVO_SANITIZERS=address,undefined
export CCACHE_BASEDIR="$PWD"
cmake --build build-asan --parallel "$(nproc)"

source tests/sanitizers/options.sh
export QT_QPA_PLATFORM=offscreen
exec dbus-run-session -- ctest --test-dir build-asan --no-tests=error --output-on-failure --parallel "$(nproc)" "$@"
