#!/usr/bin/env bash
# Configures and builds the hub, its tools and its tests into ./build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/configure.sh "$@"
export CCACHE_BASEDIR="$PWD"
cmake --build build --parallel "$(nproc)"
