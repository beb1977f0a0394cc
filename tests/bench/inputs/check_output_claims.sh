#!/usr/bin/env bash
# Every command that writes a file claims it before its runs: a file another
# command is writing is refused by every writer, under any name that leads to
# it, and so is a file with hard links; a SIGHUP stops the holder cleanly and
# takes its lock file with it.
#   check_output_claims.sh BENCH CONTROLLER MISBEHAVING OUT
# The misbehaving plug-in never returns at step 0.013 V: the holder is
# certain to be running while the others try.
set -u
bench="$1" controller="$2" misbehaving="$3" out="$4"
rm -rf "$out" && mkdir -p "$out" && cd "$out" || exit 1
fail() { echo "check_output_claims: $*" >&2; [[ -n "${holder:-}" ]] && kill "$holder"; exit 1; }
scenario=(--irradiance 1000 --duration 0.02 --settle 0.01 --host-step 5e-5)
one=(--plugin "$controller" "${scenario[@]}")

"$bench" sweep "${one[@]}" --steps 0.05 --periods 1 --results shard.csv --heatmap shard.svg >shard.out 2>&1 ||
  fail "the shard sweep failed: $(cat shard.out)"
echo "not a results file" >linked.csv && ln linked.csv hard.csv
echo "not a picture" >linked.svg && ln linked.svg hard.svg
ln -s held.csv through_link.csv && ln -s held.svg through_link.svg

"$bench" sweep --plugin "$misbehaving" --irradiance 1000 --duration 0.05 --steps 0.013 --periods 1 --timeout 600 \
  --results held.csv --heatmap held.svg >holder.out 2>&1 &
holder=$!
for _ in $(seq 200); do [[ -s held.csv.lock ]] && break; sleep 0.05; done
[[ -s held.csv.lock && -s held.svg.lock ]] || fail "the holder claimed no file: $(cat holder.out)"

# Each writer, with FILE for the file it is given: OPTION|its arguments.
writers=(
  "--csv|${one[*]} --csv FILE.csv"
  "--json|${one[*]} --json FILE.csv"
  "--plot|${one[*]} --plot FILE.svg"
  "--results|sweep ${one[*]} --steps 0.1 --results FILE.csv --heatmap other.svg"
  "--heatmap|sweep ${one[*]} --steps 0.1 --results other.csv --heatmap FILE.svg"
  "--results|merge shard.csv --results FILE.csv --heatmap other.svg"
  "--heatmap|merge shard.csv --results other.csv --heatmap FILE.svg"
  "--json|compare $controller ${scenario[*]} --json FILE.csv --plot other.svg"
  "--plot|compare $controller ${scenario[*]} --plot FILE.svg"
  "--results|tune ${one[*]} --bounds step=0.02,0.2 --starts 2 --local-runs 2 --results FILE.csv"
  "--csv|curve --csv FILE.csv"
  "--plot|curve --plot FILE.svg"
)
for w in "${writers[@]}"; do
  option="${w%%|*}" args="${w#*|}"
  for target in held through_link hard; do
    # shellcheck disable=SC2086  # the arguments hold no blanks
    set -- ${args//FILE/$target}
    "$bench" "$@" >writer.out 2>&1
    status=$?
    [[ $status == 2 ]] || fail "'$*' exited $status, not 2: $(cat writer.out)"
    if [[ $target == hard ]]; then
      grep -qF "other name(s) (hard links) lead to the same file" writer.out ||
        fail "'$*' took a file with hard links: $(cat writer.out)"
    else
      grep -qF -e "$option: '$target." writer.out &&
        grep -qF "is being written by another command of the bench (pid $holder on host" writer.out ||
        fail "'$*' does not name the option and the holder: $(cat writer.out)"
    fi
  done
done
[[ $(cat linked.csv) == "not a results file" && $(cat linked.svg) == "not a picture" ]] ||
  fail "a refused writer changed a hard-linked file"
[[ -e other.csv || -e other.svg ]] && fail "a refused command wrote its other outputs"

kill -HUP "$holder"
wait "$holder"
status=$?
holder=
[[ $status == 129 ]] || fail "the holder stopped by SIGHUP exited $status, not 129: $(cat holder.out)"
grep -q "interrupted: 0 of 1 runs are done" holder.out || fail "the holder said nothing of its stop: $(cat holder.out)"
[[ -e held.csv.lock || -e held.svg.lock ]] && fail "SIGHUP left a lock file behind: $(ls)"
echo ok
