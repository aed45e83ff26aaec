#!/usr/bin/env bash
# Installs the packages and configures ./build, or the folder KELVO_BUILD_DIR names (clang 14,
# Ninja, ccache when present). Arguments are passed to CMake after the defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
export CC=clang-14 CXX=clang++-14
# Lets worktrees of the same repository share cached objects.
export CCACHE_BASEDIR="$PWD"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "${KELVO_BUILD_DIR:-build}" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
