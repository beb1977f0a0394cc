#!/usr/bin/env bash
# Host steps per second of the command line's default run (three levels,
# 150 000 host steps of 10 us, averaged stage), in the Linux build and in
# the 64-bit Windows build under Wine, one after the other on this machine:
# the median of N runs of the closed loop in one process each
# (tests/bench/loop/closed_loop_digest.cpp). Wine's start-up is left out.
#   tools/benchmarks/windows_speed.sh [N]     default N = 21
# Needs build/release and build/win64 (scripts/test-cross.sh builds both).
set -euo pipefail
cd "$(dirname "$0")/../.."
runs="${1:-21}"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "windows_speed.sh: N must be a positive whole number, not '$runs'" >&2; exit 2; }
wine="${MPPT_WINE:-/usr/lib/wine/wine64}"
linux_program=build/release/bin/closed_loop_digest
windows_program=build/win64/bin/closed_loop_digest.exe
for f in "$linux_program" build/release/lib/mppt_controller.so "$windows_program" build/win64/lib/mppt_controller.dll; do
  [[ -f "$f" ]] || { echo "windows_speed.sh: $f is missing; run bash scripts/test-cross.sh first" >&2; exit 1; }
done
wine_env=(WINEPREFIX="$PWD/build/win64/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=")
linux=$("$linux_program" build/release/lib/mppt_controller.so --speed "$runs")
windows=$(env "${wine_env[@]}" "$wine" "$windows_program" build/win64/lib/mppt_controller.dll --speed "$runs" | tr -d '\r')
env "${wine_env[@]}" "${wine%/*}/wineserver" -k 2>/dev/null || true
printf '%-28s %s\n' "Linux x86-64" "$linux" "Windows x64 under Wine" "$windows"
