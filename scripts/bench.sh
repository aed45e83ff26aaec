#!/usr/bin/env bash
# Builds the benchmarks (optimised, into ./build-bench) and runs them: the installer against
# the command-line tools on a ~200 MB archive, SHA-256 throughput against openssl, and peak
# memory for 50 MB vs 500 MB archives, and the library model's check, scan and idle wake-ups.
# Prints timings and ratios; takes a few minutes and needs about 2 GB of free space in the
# temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
KELVO_BUILD_DIR=build-bench bash scripts/configure.sh -DCMAKE_BUILD_TYPE=Release -DKELVO_BUILD_BENCHMARKS=ON
export CCACHE_BASEDIR="$PWD"
cmake --build build-bench --parallel "$(nproc)" --target installer-bench checksum-bench model-bench gui-gap-bench kelvo-codesign kelvo-open
build-bench/bench/installer-bench
build-bench/bench/checksum-bench --benchmark_min_time=0.5
# The library model: a release check of 100 slow feeds, scans over 5,000 bundles, and an idle
# model's wake-ups over three minutes.
build-bench/bench/model-bench 180

# The GUI thread's longest gap between event-loop turns while the model checks 100 slow feeds,
# installs a 200 MiB app, restores the session, shows a file, queues updates of 10 running apps
# among 300 processes and scans 5,000 bundles.
build-bench/bench/gui-gap-bench

# The library views: rows kept over a scan that changes nothing; the hub's first frame and
# its memory after a minute idle, each against a bare Qt Quick window, under Xvfb.
cmake --build build-bench --parallel "$(nproc)" --target library-views-bench KelvoHub
build-bench/bench/library-views-bench
python3 bench/window-bench.py "build-bench/Kelvo Hub.app/Contents/MacOS/Kelvo Hub" build-bench/bench/library-views-bench
