#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into ./build-asan and
# runs all tests there, inside a private D-Bus session. Any finding ends its test with a
# failure. The only suppressions are leaks inside Qt, GLib and libsecret, each named in
# tests/sanitizers/lsan.supp. Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
export CC=clang-14 CXX=clang++-14
export CCACHE_BASEDIR="$PWD"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-asan -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELVO_SANITIZERS=address,undefined >/dev/null
cmake --build build-asan --parallel "$(nproc)"

source tests/sanitizers/options.sh
export QT_QPA_PLATFORM=offscreen
exec dbus-run-session -- ctest --test-dir build-asan --no-tests=error --output-on-failure --parallel "$(nproc)" "$@"
