#!/usr/bin/env bash
# --dry-run refuses what the run refuses, in the same words: each case is
# run with --dry-run and without, and both must exit 2 with the same error.
#   check_dry_run_refusals.sh BENCH MISBEHAVING_PLUGIN OUT
# Cases: --resume with a file of another grid, --resume with an edited row,
# a results file whose sweep is still running (it holds the lock).
set -u
bench="$1" plugin="$2" out="$3"
rm -rf "$out" && mkdir -p "$out" && cd "$out" || exit 1
fail() { echo "check_dry_run_refusals: $*" >&2; exit 1; }
one=(--plugin "$plugin" --irradiance 1000 --duration 0.02 --settle 0 --host-step 5e-5 --heatmap s.svg)

# Both ways refused alike: exit 2, the same error line, and nothing changed.
same_refusal() {
  local name="$1" expect="$2"; shift 2
  local before; before=$(cat s.csv)
  "$bench" "$@" --dry-run >"$name.dry.out" 2>"$name.dry.err"; local dry=$?
  "$bench" "$@" >"$name.run.out" 2>"$name.run.err"; local run=$?
  [[ $dry == 2 && $run == 2 ]] || fail "$name: exit $dry with --dry-run, $run without, not 2 and 2: $(cat "$name".*.err)"
  grep -q -- "$expect" "$name.run.err" || fail "$name: the run does not say '$expect': $(cat "$name.run.err")"
  cmp -s "$name.dry.err" "$name.run.err" || fail "$name: other words: $(cat "$name.dry.err") / $(cat "$name.run.err")"
  [[ $(cat s.csv) == "$before" ]] || fail "$name: s.csv changed"
}

"$bench" sweep "${one[@]}" --steps 0.05,0.1 --periods 1 --results s.csv >first.out 2>&1 || fail "first sweep: $(cat first.out)"
same_refusal another_grid "made for another grid" sweep "${one[@]}" --steps 0.05,0.2 --periods 1 --results s.csv --resume

cp s.csv good.csv
sed -i '2s/,no-mpp,[0-9.]*,/,no-mpp,99.99,/' s.csv
same_refusal edited_row "the row was edited" sweep "${one[@]}" --steps 0.05,0.1 --periods 1 --results s.csv --resume
cp good.csv s.csv

# A sweep whose run never returns (step 0.013 V) holds the lock of s.csv.
# (at its 1000th call: 0.1 s at 50 us)
"$bench" sweep --plugin "$plugin" --irradiance 1000 --duration 0.1 --settle 0 --host-step 5e-5 --heatmap h.svg \
  --steps 0.013 --periods 1 --results held.csv --timeout 600 >held.out 2>&1 &
holder=$!
for _ in $(seq 1 300); do [[ -e held.csv.lock && -s held.csv ]] && break; sleep 0.1; done
"$bench" sweep "${one[@]}" --steps 0.05 --periods 1 --results held.csv --dry-run >lock.dry.out 2>lock.dry.err; dry=$?
"$bench" sweep "${one[@]}" --steps 0.05 --periods 1 --results held.csv >lock.run.out 2>lock.run.err; run=$?
kill -INT "$holder"; wait "$holder"
[[ $dry == 2 && $run == 2 ]] || fail "locked: exit $dry with --dry-run, $run without: $(cat lock.*.err)"
cmp -s lock.dry.err lock.run.err || fail "locked: other words: $(cat lock.dry.err) / $(cat lock.run.err)"
grep -q "held.csv" lock.run.err || fail "locked: the refusal does not name the file: $(cat lock.run.err)"
exit 0
