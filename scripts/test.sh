#!/usr/bin/env bash
# Builds and runs every test: a Release build, a build under AddressSanitizer
# and UndefinedBehaviorSanitizer, a bounded fuzzing run of the plug-in, and
# the cross builds (Windows DLLs under Wine, aarch64 under qemu-user).
# Compiler warnings fail every build (MPPT_WERROR).
#   test.sh [-j N]    parallel jobs (or MPPT_JOBS=N), default one per processor
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
if ((${#script_args[@]} > 0)); then
  echo "test.sh: unexpected arguments: ${script_args[*]} (the only option is -j N)" >&2
  exit 2
fi

bash scripts/install-deps.sh test

section() { printf '\n=== %s ===\n' "$1"; }

section "Release build and tests"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DMPPT_WERROR=ON -DMPPT_BUILD_TESTS=ON -DMPPT_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

section "Sanitizer build (ASan + UBSan) and tests"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMPPT_WERROR=ON -DMPPT_SANITIZE=ON \
  -DMPPT_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/sanitize -j "$jobs"
# ngspice's own leaks are not the bench's: LeakSanitizer is told to pass over them.
LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp" ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

section "Fuzzing the plug-in entry point"
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMPPT_WERROR=ON -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DMPPT_BUILD_FUZZERS=ON -DMPPT_BUILD_TESTS=OFF \
  -DMPPT_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzz_simuser
bash tools/fuzz/run.sh build/fuzz/bin/fuzz_simuser "${MPPT_FUZZ_SECONDS:-30}"

section "Cross builds: Windows DLLs under Wine, aarch64 library under qemu-user"
bash scripts/test-cross.sh

section "All tests passed"
