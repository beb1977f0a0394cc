#!/usr/bin/env bash
# Builds the plug-in and its host stand-in, then runs the built-in default scenario.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh run
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DMPPT_BUILD_TESTS=OFF -DMPPT_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
./build/release/bin/mppt_driver "$@"
