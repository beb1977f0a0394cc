#!/usr/bin/env bash
# A run's status is one thing, given the same way by a single run's --json, a
# sweep's table, results file and --json: ok only for a run that reached 99 %
# of P_mpp and then tracked (eta_ss at least 90 %). A day that starts at night
# (the duty wound to its lower clamp in the dark, t_99 reached at dawn when
# the maximum is near zero, nothing tracked after) is lost-mpp, and the clamp's
# note is in the JSON file.
#   check_statuses.sh BENCH CONTROLLER MISBEHAVING OUT
set -u
bench="$1" controller="$2" misbehaving="$3" out="$4"
rm -rf "$out" && mkdir -p "$out" && cd "$out" || exit 1
fail() { echo "check_statuses: $*" >&2; exit 1; }
json_field() { python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print(eval('d' + sys.argv[2]))" "$1" "$2"; }

# 10 s of night, then the sun up to 800 W/m2 in 10 s, held for 20 s.
{
  echo "time_s,irradiance_w_m2,cell_temperature_c"
  for t in $(seq 0 40); do
    g=$(( t < 10 ? 0 : ( (t - 10) * 80 < 800 ? (t - 10) * 80 : 800 ) ))
    echo "$t,$g,25"
  done
} >night.csv

# expected status|plug-in|step|period|the scenario
cases=(
  "lost-mpp|$controller|0.1|1|--profile night.csv"
  "ok|$controller|0.1|1|--irradiance 1000 --duration 0.5"
  "no-mpp|$controller|0.3|1|--irradiance 1000 --duration 0.3"
  "diverged|$misbehaving|0.015|1|--irradiance 1000 --duration 0.05"
  "failed|$misbehaving|0.011|1|--irradiance 1000 --duration 0.05"
)
for c in "${cases[@]}"; do
  IFS='|' read -r expect plugin step period scenario <<<"$c"
  # shellcheck disable=SC2086  # the scenario's words hold no blanks
  "$bench" --plugin "$plugin" $scenario --step "$step" --period "$period" --json run.json >run.out 2>&1
  # shellcheck disable=SC2086
  "$bench" sweep --plugin "$plugin" $scenario --steps "$step" --periods "$period" \
    --results sweep.csv --heatmap sweep.svg --json sweep.json >sweep.out 2>&1
  got_run=$(json_field run.json "['status']")
  got_csv=$(sed -n 2p sweep.csv | cut -d, -f4)
  got_json=$(json_field sweep.json "['runs'][0]['status']")
  [[ "$got_run $got_csv $got_json" == "$expect $expect $expect" ]] ||
    fail "$scenario --step $step: run --json '$got_run', sweep CSV '$got_csv', sweep --json '$got_json'; expected $expect"
  grep -qE "^ +10 +$step +$period +$expect " sweep.out || fail "$scenario: the sweep's table does not say $expect: $(cat sweep.out)"
  if [[ $expect != ok ]]; then
    [[ $(json_field run.json "['reason']") != None ]] || fail "$scenario: a $expect run without its reason"
  fi
  if [[ $expect == lost-mpp ]]; then
    json_field run.json "['notes'][0]" | grep -q "the duty sat at duty-min (0) for" ||
      fail "the clamp's note is not in the JSON file: $(json_field run.json "['notes']")"
    grep -q "drew less than 90 % of the available energy in the steady part of 1 of 1 windows" sweep.csv ||
      fail "the results row does not say why it is lost-mpp: $(cat sweep.csv)"
  fi
done
echo ok
