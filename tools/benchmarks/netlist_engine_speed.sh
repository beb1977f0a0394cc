#!/usr/bin/env bash
# The netlist stage's engines side by side on netlists/boost.cir, in one
# run of this script on this machine: the bench's piecewise-linear engine
# (--netlist-engine pwl), ngspice (--netlist-engine ngspice) and the
# built-in switched stage (--stage-model switched, the same converter built
# in), each on the command line's default levels (1000, 400, 800 W/m2) of
# D seconds each; then the quick ramp test on netlists/buck_charger.cir on
# the piecewise-linear engine, and with --full the full ramp test (5 h
# simulated) too. Wall time and peak memory (maximum resident set of the
# command and its run's child) come from GNU time; speed is simulated
# seconds per wall second.
#   tools/benchmarks/netlist_engine_speed.sh [--full] [D]     default D = 5 (ngspice: D / 50)
# Needs build/release (with ngspice for its row).
set -euo pipefail
cd "$(dirname "$0")/../.."
full=0
if [[ "${1:-}" == "--full" ]]; then full=1; shift; fi
duration="${1:-5}"
root=$PWD
bench="$root/build/release/bin/mppt_bench"
[[ -x "$bench" ]] || { echo "netlist_engine_speed.sh: $bench is missing; build build/release first" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "netlist_engine_speed.sh: needs GNU time (Debian package time)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# measure LABEL SIMULATED_S ARGS...: one row of the table.
measure() {
  local label="$1" simulated="$2"
  shift 2
  (cd "$scratch" && /usr/bin/time -f '%e %M' -o "$scratch/time" "$bench" "$@" >"$scratch/out" 2>&1) ||
    { cat "$scratch/out" >&2; echo "netlist_engine_speed.sh: $label failed" >&2; exit 1; }
  read -r wall peak_kb <"$scratch/time"
  awk -v l="$label" -v s="$simulated" -v w="$wall" -v m="$peak_kb" \
    'BEGIN { printf "%-42s %10.1f %10.2f %12.3g %10.1f\n", l, s, w, s / w, m / 1024 }'
  echo "$wall" >"$scratch/wall_$label"
}

printf "%-42s %10s %10s %12s %10s\n" "run" "sim s" "wall s" "sim s/wall s" "peak MiB"
levels=3
ngspice_duration=$(awk -v d="$duration" 'BEGIN { print d / 50 }')
measure pwl "$(awk -v d="$duration" -v n=$levels 'BEGIN { print n * d }')" \
  --netlist "$root"/netlists/boost.cir --duration "$duration"
measure switched "$(awk -v d="$duration" -v n=$levels 'BEGIN { print n * d }')" \
  --stage-model switched --duration "$duration"
measure ngspice "$(awk -v d="$ngspice_duration" -v n=$levels 'BEGIN { print n * d }')" \
  --netlist "$root"/netlists/boost.cir --netlist-engine ngspice --duration "$ngspice_duration"
awk -v d="$duration" -v dn="$ngspice_duration" -v p="$(cat "$scratch/wall_pwl")" \
  -v s="$(cat "$scratch/wall_switched")" -v g="$(cat "$scratch/wall_ngspice")" 'BEGIN {
    printf "pwl against ngspice: %.0f times as fast; pwl against the switched stage: %.1f times as slow\n",
           (d / p) / (dn / g), p / s }'
measure "quick ramp test, buck_charger.cir (pwl)" 247 --netlist "$root"/netlists/buck_charger.cir --profile ramps-quick
if ((full)); then
  measure "full ramp test, buck_charger.cir (pwl)" 18000 --netlist "$root"/netlists/buck_charger.cir --profile ramps --yes
fi
