#!/usr/bin/env bash
# Builds the plug-in and the bench, then runs the bench on its built-in
# default (the default module, a short sequence of irradiance levels, the
# recommended settings), printing the summary and drawing build/bench.png.
#   run.sh [-j N] [BENCH ARGUMENTS...]
# -j N (or MPPT_JOBS=N) sets the build's parallel jobs, default one per
# processor. Any other arguments replace the default run and go to the bench:
# scripts/run.sh --help lists them.
# Only the bench, the plug-in and the baseline trackers are built, and neither GoogleTest nor Google
# Benchmark is needed: scripts/test.sh builds the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh

bash scripts/install-deps.sh run
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release \
  -DMPPT_BUILD_TESTS=OFF -DMPPT_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/release -j "$jobs" --target mppt_bench mppt_controller mppt_baselines
if ((${#script_args[@]} == 0)); then
  exec ./build/release/bin/mppt_bench --plot build/bench.png
fi
exec ./build/release/bin/mppt_bench "${script_args[@]}"
