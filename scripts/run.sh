#!/usr/bin/env bash
# Builds the plug-in and the bench, then runs the bench on its built-in
# default (the default module, a short sequence of irradiance levels, the
# recommended settings), printing the summary and drawing build/bench.png.
# Any arguments replace that default run: scripts/run.sh --help lists them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh run
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target mppt_bench mppt_controller mppt_baselines
if (($# == 0)); then
  exec ./build/release/bin/mppt_bench --plot build/bench.png
fi
exec ./build/release/bin/mppt_bench "$@"
