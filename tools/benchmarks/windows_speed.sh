#!/usr/bin/env bash
# Host steps per second of the command line's default run (three levels,
# 150 000 host steps of 10 us, averaged stage), in the Linux build and in
# the 64-bit Windows build under Wine, side by side on this machine, twice:
#   - the closed loop alone: the median of N runs of it in one process
#     (tests/bench/loop/closed_loop_digest.cpp); Wine's start-up left out;
#   - the whole program: mppt_bench and mppt_bench.exe each started N times
#     on the default run, the median of the host steps per second each prints
#     in its `run` line (the loop in the run's child process, as the user
#     sees it), and the median wall time of the whole command (the program's
#     and its child's start-up included, and under Wine Wine's).
#   tools/benchmarks/windows_speed.sh [N]     default N = 21
# Needs build/release and build/win64 (scripts/test-cross.sh builds both).
set -euo pipefail
cd "$(dirname "$0")/../.."
runs="${1:-21}"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "windows_speed.sh: N must be a positive whole number, not '$runs'" >&2; exit 2; }
source scripts/wine_session.sh
linux_digest=build/release/bin/closed_loop_digest
windows_digest=build/win64/bin/closed_loop_digest.exe
linux_bench=build/release/bin/mppt_bench
windows_bench=build/win64/bin/mppt_bench.exe
linux_plugin=build/release/lib/mppt_controller.so
windows_plugin=build/win64/lib/mppt_controller.dll
for f in "$linux_digest" "$linux_bench" "$linux_plugin" "$windows_digest" "$windows_bench" "$windows_plugin"; do
  [[ -f "$f" ]] || { echo "windows_speed.sh: $f is missing; run bash scripts/test-cross.sh first" >&2; exit 1; }
done
on_windows() { env "${wine_env[@]}" "$wine" "$@" | tr -d '\r'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# program_speed PROGRAM ARGS...: the median over N starts of the program's
# printed host steps per second [M] and of its wall time [s].
program_speed() {
  local rates=() walls=() k start out
  for ((k = 0; k < runs; ++k)); do
    start=$(date +%s%N)
    out=$("$@")
    walls+=("$((($(date +%s%N) - start) / 1000000))")
    rates+=("$(sed -nE 's/^run .* s wall, ([0-9.]+) M host steps\/s$/\1/p' <<<"$out")")
    [[ -n "${rates[-1]}" ]] || { echo "windows_speed.sh: no run line from: $*" >&2; exit 1; }
  done
  printf '%s M host steps/s, the command %.2f s (medians of %d starts)\n' \
    "$(printf '%s\n' "${rates[@]}" | median)" "$(printf '%s\n' "${walls[@]}" | median)e-3" "$runs"
}

start_wine_session  # one Wine server for every start
loop_linux=$("$linux_digest" "$linux_plugin" --speed "$runs")
loop_windows=$(on_windows "$windows_digest" "$windows_plugin" --speed "$runs")
program_linux=$(program_speed "$linux_bench" --plugin "$linux_plugin")
program_windows=$(program_speed on_windows "$windows_bench" --plugin "$windows_plugin")
end_wine_session
echo "The closed loop alone (closed_loop_digest):"
printf '  %-26s %s\n' "Linux x86-64" "$loop_linux" "Windows x64 under Wine" "$loop_windows"
echo "The program's default run (mppt_bench, its run line):"
printf '  %-26s %s\n' "Linux x86-64" "$program_linux" "Windows x64 under Wine" "$program_windows"
