#!/usr/bin/env bash
# Configures and builds the hub, its tools and its tests into ./build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
export CC=clang-14 CXX=clang++-14
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build --parallel "$(nproc)"
