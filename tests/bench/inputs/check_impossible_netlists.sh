#!/usr/bin/env bash
# A netlist that does not measure the bench's array once gives no figures: a
# run fails with the reason instead of reporting an efficiency no array can
# have, on either engine.
#   check_impossible_netlists.sh BENCH NETLIST ENGINE... OUT
set -u
bench="$1" netlist="$2"
shift 2
engines=("${@:1:$#-1}") out="${!#}"
rm -rf "$out" && mkdir -p "$out" && cd "$out" || exit 1
fail() { echo "check_impossible_netlists: $*" >&2; exit 1; }

sed 's/v=pv i=vsense/v=bus i=vsense/' "$netlist" >bus_as_v.cir
sed 's/^Vsense a pv 0$/Vsense pv a 0/' "$netlist" >reversed_sense.cir
sed 's/^Xpv a 0 mppt_array$/&\nXpv2 a 0 mppt_array/' "$netlist" >two_arrays.cir
sed '/^Xpv a 0 mppt_array$/d' "$netlist" >no_array.cir
for f in bus_as_v reversed_sense two_arrays no_array; do
  cmp -s "$f.cir" "$netlist" && fail "boost.cir has changed: $f.cir is the same netlist"
done
# netlist|exit status|what the reason says
cases=(
  "bus_as_v|4|the circuit's figures are impossible: eta 1[0-9][0-9][.][0-9]+ %, more energy than the array's maximum power point gives"
  "reversed_sense|4|the circuit's figures are impossible: eta -[0-9.]+ %, the array's power came out negative"
  "two_arrays|2|netlist two_arrays.cir: the bench's array is instantiated 2 times [(]two_arrays.cir:5, two_arrays.cir:6[)]"
  "no_array|2|netlist no_array.cir: no line instantiates the bench's array"
)
for engine in "${engines[@]}"; do
  for c in "${cases[@]}"; do
    IFS='|' read -r name expect_status expect <<<"$c"
    "$bench" --netlist "$name.cir" --netlist-engine "$engine" --irradiance 1000 --duration 0.03 --settle 0.01 \
      --json "$name.json" >"$name.out" 2>&1
    status=$?
    [[ $status == "$expect_status" ]] || fail "$name on $engine exited $status, not $expect_status: $(cat "$name.out")"
    grep -qE "$expect" "$name.out" || fail "$name on $engine: no '$expect' in: $(cat "$name.out")"
  done
done
echo ok
