#!/usr/bin/env bash
# Submits a settings sweep to a Slurm cluster: a job array with one task per
# shard, each running its share of the sweep's runs on its own CPUs, then a
# merge job that starts when every shard has succeeded and writes the
# combined results, the best settings and the heatmap, as the sweep run on
# one machine would.
#
#   submit-sweep.sh [options] -- SWEEP ARGUMENTS...
#
# Options:
#   --shards N          tasks in the array (default 4)
#   --cpus-per-task C   CPUs of each task; its runs go on that many at once (default 4)
#   --out DIR           folder for the shards' files, the logs and the merged results (default sweep-out);
#                       it must be on a path that every node sees; submitting the same sweep into it
#                       again runs only the runs its shards' files lack
#   --bench FILE        the mppt_bench program, on a shared path (default: this checkout's build)
#   --partition P       Slurm partition (default: the cluster's default)
#   --time LIMIT        time limit of each task, as sbatch --time (default: the partition's)
#   --wait              wait until the merge job has finished and exit with its status
#
# The sweep's own arguments follow "--": the scenario, the plant, --plugin
# (a shared path too), --steps, --periods, --host-steps. --results, --heatmap,
# --jobs and --shard are set by this script.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
shards=4
cpus=4
out=sweep-out
bench="$here/../../build/release/bin/mppt_bench"
partition=()
time_limit=()
wait=0

die() { echo "submit-sweep.sh: $*" >&2; exit 2; }
while (($# > 0)); do
  case "$1" in
    --shards) shards=${2:?--shards needs a number}; shift 2 ;;
    --cpus-per-task) cpus=${2:?--cpus-per-task needs a number}; shift 2 ;;
    --out) out=${2:?--out needs a folder}; shift 2 ;;
    --bench) bench=${2:?--bench needs a file}; shift 2 ;;
    --partition) partition=(--partition "${2:?--partition needs a name}"); shift 2 ;;
    --time) time_limit=(--time "${2:?--time needs a limit}"); shift 2 ;;
    --wait) wait=1; shift ;;
    --) shift; break ;;
    *) die "unknown option '$1'; the sweep's own arguments go after '--'" ;;
  esac
done
(($# > 0)) || die "give the sweep's arguments after '--' (e.g. -- --steps 0.02,0.05 --periods 1,3)"
[[ $shards =~ ^[1-9][0-9]*$ ]] || die "--shards must be a whole number of at least 1, not '$shards'"
[[ $cpus =~ ^[1-9][0-9]*$ ]] || die "--cpus-per-task must be a whole number of at least 1, not '$cpus'"
for arg in "$@"; do
  case "$arg" in
    --results|--results=*|--heatmap|--heatmap=*|--jobs|--jobs=*|--shard|--shard=*|--resume|--list)
      die "leave out $arg: this script sets --results, --heatmap, --jobs, --shard and --resume" ;;
  esac
done
command -v sbatch >/dev/null || die "sbatch not found: run this on a Slurm login node"
[[ -x $bench ]] || die "the bench '$bench' is not an executable file; build it or give --bench"
bench=$(cd "$(dirname "$bench")" && pwd)/$(basename "$bench")
mkdir -p "$out"
out=$(cd "$out" && pwd)

# The sweep's arguments, quoted once here, so that the job scripts run them
# exactly as given whatever they contain.
sweep_args=$(printf ' %q' "$@")

# A shard that the array did not run (a missing file) stops the merge with
# the list of missing runs, rather than a merge of what happened to be there.
# A shard in which some run failed (crashed, timed out: exit status 4) has
# still written every row, the failed ones with their reason, so it counts as
# done and the merge reports the failures as the sweep would; any other
# status fails the task, and the merge is not run.
#
# A shard whose file is already there (a task requeued after its node went
# away, or the same sweep submitted again into the same --out after some
# shards failed) continues it with --resume: its finished runs are kept and
# not run again. A file of another sweep there is refused, not overwritten.
cat >"$out/shard.sh" <<JOB
#!/usr/bin/env bash
set -uo pipefail
k=\${SLURM_ARRAY_TASK_ID:?run this as a task of the job array}
results=$(printf '%q' "$out")/shard-\$k.csv
resume=()
[[ -s \$results ]] && resume=(--resume)
$(printf '%q' "$bench") sweep$sweep_args --shard "\$k/$shards" --jobs $cpus --results "\$results" "\${resume[@]}"
status=\$?
if [[ \$status == 4 ]]; then
  echo "shard \$k/$shards: some runs failed; their rows say why, and the merge reports them" >&2
  exit 0
fi
exit \$status
JOB
merge_inputs=""
for ((k = 1; k <= shards; ++k)); do merge_inputs+=" $(printf '%q' "$out/shard-$k.csv")"; done
cat >"$out/merge.sh" <<JOB
#!/usr/bin/env bash
set -euo pipefail
exec $(printf '%q' "$bench") merge$merge_inputs --results $(printf '%q' "$out/sweep.csv") \\
  --heatmap $(printf '%q' "$out/sweep.png")
JOB
chmod +x "$out/shard.sh" "$out/merge.sh"

array_job=$(sbatch --parsable --job-name=mppt-sweep --array="1-$shards" --cpus-per-task="$cpus" \
  "${partition[@]}" "${time_limit[@]}" --output="$out/shard-%a.log" "$out/shard.sh")
array_job=${array_job%%;*}
merge_args=(--parsable --job-name=mppt-merge --dependency="afterok:$array_job" --kill-on-invalid-dep=yes
  "${partition[@]}" --output="$out/merge.log")
((wait)) && merge_args+=(--wait)
echo "submitted: shards as job array $array_job ($shards tasks x $cpus CPUs), logs in $out/"
if ((wait)); then
  echo "waiting for the merge job..."
  status=0
  merge_job=$(sbatch "${merge_args[@]}" "$out/merge.sh") || status=$?
  cat "$out/merge.log" 2>/dev/null || true
  if ((status != 0)); then
    echo "submit-sweep.sh: the merge job ${merge_job%%;*} did not succeed (status $status); see $out/*.log" >&2
    exit 1
  fi
  echo "merged results: $out/sweep.csv, heatmap: $out/sweep.png"
else
  merge_job=$(sbatch "${merge_args[@]}" "$out/merge.sh")
  echo "merge job ${merge_job%%;*} runs when every shard has succeeded: $out/sweep.csv, $out/sweep.png"
fi
