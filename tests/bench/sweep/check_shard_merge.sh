#!/usr/bin/env bash
# A sweep cut into shards and merged gives the rows, table, best settings
# and heatmap of the same sweep run in one go; merge refuses files of
# different sweeps and names the runs that are missing or there twice.
#   check_shard_merge.sh BENCH PLUGIN OUT
set -u
bench="$1" plugin="$2" out="$3"
rm -rf "$out" && mkdir -p "$out" && cd "$out" || exit 1
fail() { echo "check_shard_merge: $*" >&2; exit 1; }
grid=(--steps 0.05,0.1 --periods 1,3 --host-steps 1e-5,2e-5)
sweep=(--plugin "$plugin" --irradiance 1000,400 --duration 0.05 "${grid[@]}")

"$bench" sweep "${sweep[@]}" --jobs 4 --results direct.csv --heatmap direct.svg >direct.out 2>&1 ||
  fail "the direct sweep failed: $(cat direct.out)"
for k in 1 2 3; do
  "$bench" sweep "${sweep[@]}" --shard "$k/3" --jobs 2 --results "shard-$k.csv" >"shard-$k.out" 2>&1 ||
    fail "shard $k/3 failed: $(cat "shard-$k.out")"
done
# Twelve shards for eight runs: four shards have none, and say so with an empty file.
"$bench" sweep "${sweep[@]}" --shard 12/12 --results empty.csv >empty.out 2>&1 || fail "shard 12/12: $(cat empty.out)"
[[ $(wc -l <empty.csv) == 1 ]] || fail "shard 12/12 of 8 runs should hold only the header: $(cat empty.csv)"

"$bench" merge shard-3.csv shard-1.csv empty.csv shard-2.csv --results merged.csv --heatmap merged.svg >merge.out 2>&1 ||
  fail "merge failed: $(cat merge.out)"
# Column 17, wall_s, is the run's wall time: it cannot repeat between two
# runs. The columns before it hold no quoted commas, so cut finds it.
cmp <(cut -d, -f1-16,18- direct.csv) <(cut -d, -f1-16,18- merged.csv) ||
  fail "merged rows differ from the direct sweep's:$(diff direct.csv merged.csv)"
[[ $(wc -l <merged.csv) == 9 ]] || fail "the merged file should hold the header and 8 rows"
cmp -s direct.svg merged.svg || fail "the merged heatmap differs from the direct sweep's"
# The table and best settings: the same lines after the heading, but for the file names.
diff <(sed '1,/^$/d; s/direct[.]/OUT./' direct.out) <(sed '1,/^$/d; s/merged[.]/OUT./' merge.out) >table.diff ||
  fail "merge printed another table or best settings: $(cat table.diff)"

# A shard's file missing: its runs are named, nothing is written.
"$bench" merge shard-1.csv shard-3.csv --results partial.csv --heatmap partial.svg >missing.out 2>&1
status=$?
[[ $status == 2 ]] || fail "a merge with a shard missing exited $status, not 2"
# Eight runs of equal cost (10 us x 10000 steps, 20 us x 5000 steps of two
# substeps) dealt in turn to three shards: the second has runs 2, 5 and 8.
grep -q "merge: 3 of 8 runs are missing: run 2 (host step 10 us, step 0.05 V, period 3 ticks); run 5 (host step 20 us, step 0.05 V, period 1 ticks); run 8 (host step 20 us, step 0.1 V, period 3 ticks); run the shards" missing.out ||
  fail "no list of the missing runs: $(cat missing.out)"
[[ -e partial.csv ]] && fail "a refused merge wrote its results"

# A shard killed in the middle of its last row: that run is missing, and the file is named.
head -c -20 shard-3.csv >cut-3.csv
"$bench" merge shard-1.csv shard-2.csv cut-3.csv --results cut.csv --heatmap cut.svg >cut.out 2>&1
[[ $? == 2 ]] && grep -q "merge: 1 of 8 runs are missing (cut-3.csv ended in the middle of a row: its writer was stopped): run 6 " cut.out ||
  fail "a row cut short was not reported as a missing run: $(cat cut.out)"

# The same shard twice.
"$bench" merge shard-1.csv shard-2.csv shard-3.csv shard-2.csv --results twice.csv --heatmap twice.svg >twice.out 2>&1
[[ $? == 2 ]] && grep -q "runs are there more than once: run .* in shard-2.csv:2 and shard-2.csv:2" twice.out ||
  fail "a shard given twice was not refused as such: $(cat twice.out)"

# A shard of another sweep (another scenario; another grid).
"$bench" sweep --plugin "$plugin" --irradiance 1000,400 --duration 0.04 "${grid[@]}" --shard 2/3 --results other-scenario.csv >other.out 2>&1 || fail "$(cat other.out)"
"$bench" merge shard-1.csv other-scenario.csv shard-3.csv --results mixed.csv --heatmap mixed.svg >mixed.out 2>&1
[[ $? == 2 ]] && grep -q "are runs of different sweeps (scenario 'levels 1000,400 W/m2, 0.05 s each' against 'levels 1000,400 W/m2, 0.04 s each'" mixed.out ||
  fail "a shard of another scenario was not refused with the difference: $(cat mixed.out)"
"$bench" sweep --plugin "$plugin" --irradiance 1000,400 --duration 0.05 --steps 0.05,0.1 --periods 1 \
  --host-steps 1e-5,2e-5 --shard 2/3 --results other-grid.csv >other.out 2>&1 || fail "$(cat other.out)"
"$bench" merge shard-1.csv other-grid.csv shard-3.csv --results mixed.csv --heatmap mixed.svg >mixed.out 2>&1
[[ $? == 2 ]] && grep -q "sweep grid 'host_step_s=1e-05,2e-05;step_v=0.05,0.1;period_ticks=1,3' against 'host_step_s=1e-05,2e-05;step_v=0.05,0.1;period_ticks=1'" mixed.out ||
  fail "a shard of another grid was not refused with the difference: $(cat mixed.out)"
[[ -e mixed.csv ]] && fail "a refused merge wrote its results"
echo ok
