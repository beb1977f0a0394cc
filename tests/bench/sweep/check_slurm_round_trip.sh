#!/usr/bin/env bash
# The sweep through a real Slurm: a single-node cluster started under OUT,
# a small sweep submitted as a job array of shards and a dependent merge
# (scripts/slurm/submit-sweep.sh --wait), and the merged result compared with
# the same sweep run directly. The daemons are stopped however this ends.
# Exits 77 (skipped) with the reason where the daemons cannot start.
#   check_slurm_round_trip.sh BENCH PLUGIN SCRIPTS_DIR OUT
set -u
bench="$1" plugin="$2" scripts="$3" out="$4"
fail() { echo "check_slurm_round_trip: $*" >&2; exit 1; }
cluster="$out/cluster"
"$scripts/local-cluster.sh" stop "$cluster" 2>/dev/null
rm -rf "$out" && mkdir -p "$out" || exit 1
cd "$out" || exit 1
trap '"$scripts/local-cluster.sh" stop "$cluster"' EXIT

# Ports of this run's own, so that two builds testing at once do not meet.
free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 30000))
    ss -Hltn "sport = :$port" 2>/dev/null | grep -q . || { echo "$port"; return; }
  done
  echo 16817
}
export MPPT_SLURMCTLD_PORT=$(free_port)
export MPPT_SLURMD_PORT=$(free_port)
[[ $MPPT_SLURMD_PORT != "$MPPT_SLURMCTLD_PORT" ]] || MPPT_SLURMD_PORT=$((MPPT_SLURMCTLD_PORT + 1))

start=$(date +%s.%N)
"$scripts/local-cluster.sh" start "$cluster"
status=$?
if [[ $status == 77 ]]; then
  echo "check_slurm_round_trip: SKIPPED: no Slurm cluster could be started here (reason above)"
  exit 77
fi
[[ $status == 0 ]] || fail "local-cluster.sh start exited $status"
export SLURM_CONF="$cluster/slurm.conf"
up=$(date +%s.%N)

sweep=(--plugin "$plugin" --irradiance 1000,400 --duration 0.05 --steps 0.05,0.1 --periods 1,3)
"$scripts/submit-sweep.sh" --shards 3 --cpus-per-task 1 --out "$out/cluster-sweep" --bench "$bench" --wait \
  -- "${sweep[@]}" >submit.out 2>&1 ||
  fail "the sweep through Slurm failed: $(cat submit.out; tail -n 20 "$out"/cluster-sweep/*.log)"
done_at=$(date +%s.%N)

"$bench" sweep "${sweep[@]}" --results direct.csv --heatmap direct.png >direct.out 2>&1 ||
  fail "the direct sweep failed: $(cat direct.out)"
merged="$out/cluster-sweep/sweep.csv"
[[ -s $merged && -s $out/cluster-sweep/sweep.png ]] || fail "no merged results or heatmap: $(cat submit.out)"
# wall_s (column 17) is each run's wall time, different in any two runs; the
# columns before it hold no quoted commas.
cmp <(cut -d, -f1-16,18- direct.csv) <(cut -d, -f1-16,18- "$merged") ||
  fail "the merged rows differ from the direct sweep's: $(diff direct.csv "$merged")"
for k in 1 2 3; do
  [[ -e $out/cluster-sweep/shard-$k.csv ]] || fail "shard $k left no file"
done
# The same sweep submitted again into the same folder (as after a failed
# shard): every shard resumes its file, runs nothing, and the merge gives
# the same bytes, wall times included.
cp "$merged" first-merge.csv
"$scripts/submit-sweep.sh" --shards 3 --cpus-per-task 1 --out "$out/cluster-sweep" --bench "$bench" --wait \
  -- "${sweep[@]}" >resubmit.out 2>&1 ||
  fail "the sweep submitted again failed: $(cat resubmit.out; tail -n 20 "$out"/cluster-sweep/*.log)"
cmp -s first-merge.csv "$merged" || fail "the sweep submitted again changed the results: $(diff first-merge.csv "$merged")"
for k in 1 2 3; do
  grep -q "resumed .* 0 to run" "$out/cluster-sweep/shard-$k.log" || fail "shard $k ran again: $(cat "$out/cluster-sweep/shard-$k.log")"
done
awk -v a="$start" -v b="$up" -v c="$done_at" \
  'BEGIN { printf "ok: cluster up in %.1f s, sweep of 4 runs in 3 shards submitted, run and merged in %.1f s\n", b - a, c - b }'
