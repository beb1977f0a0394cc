#!/usr/bin/env bash
# A results file has one writer and rows that agree with themselves:
#  - a second sweep on the --results of a running one is refused at once,
#    naming the holder, and the first one's rows are untouched;
#  - a row whose eta was edited by hand is refused, with file and line, by
#    merge and by --resume;
#  - --resume with other settings names the setting that differs.
#   check_results_trust.sh BENCH PLUGIN MISBEHAVING_PLUGIN OUT
set -u
bench="$1" plugin="$2" misbehaving="$3" out="$4"
rm -rf "$out" && mkdir -p "$out" && cd "$out" || exit 1
fail() { echo "check_results_trust: $*" >&2; [[ -n ${first:-} ]] && kill "$first" 2>/dev/null; exit 1; }

# Two sweeps on one file. The first holds its file for a while: one of its
# runs never returns until --timeout stops it.
slow=(--plugin "$misbehaving" --irradiance 1000 --duration 0.05 --steps 0.05,0.013 --periods 1 --timeout 60)
"$bench" sweep "${slow[@]}" --results same.csv --heatmap first.svg >first.out 2>&1 &
first=$!
for _ in $(seq 200); do [[ -s same.csv.lock ]] && break; sleep 0.05; done
[[ -s same.csv.lock ]] || fail "the first sweep took no lock: $(cat first.out)"
start=$SECONDS
"$bench" sweep "${slow[@]}" --results same.csv --heatmap second.svg >second.out 2>&1
status=$?
(( SECONDS - start < 10 )) || fail "the second sweep was not refused at once"
[[ $status == 2 ]] || fail "the second sweep exited $status, not 2: $(cat second.out)"
grep -q "error: --results: 'same.csv' is being written by another command of the bench (pid $first on host $(hostname), started .* UTC, writing --results; lock file '.*same.csv.lock'); two commands writing one file would lose or mix their output: wait for it to end, or give this command another --results file" second.out ||
  fail "the refusal does not name the holder and what to do: $(cat second.out)"
grep -q "^host_step_s," same.csv || fail "the second sweep touched the first one's file: $(cat same.csv)"
kill -TERM "$first"; wait "$first"
first=
[[ -e same.csv.lock ]] && fail "the lock file outlived its sweep"

# A sweep of two runs, its eta edited by hand in its second row.
sweep=(--plugin "$plugin" --irradiance 1000 --duration 0.05 --periods 1 --host-step 5e-5)
"$bench" sweep "${sweep[@]}" --steps 0.05,0.1 --results s.csv --heatmap s.svg >s.out 2>&1 || fail "$(cat s.out)"
# Column 5 is eta_pct; the columns before it hold no quoted commas.
awk -F, 'BEGIN{OFS=","} NR==3 {$5="99.9"} {print}' s.csv >edited.csv
"$bench" merge edited.csv --results m.csv --heatmap m.svg >merge.out 2>&1
[[ $? == 2 ]] && grep -q "merge: edited.csv:3: column 5 (eta_pct): '99.9' contradicts the row's own energies (100 energy_j / mpp_energy_j gives '[0-9.]*'); the row was edited or damaged: delete it and run it again" merge.out ||
  fail "merge kept a row that contradicts itself: $(cat merge.out)"
cp edited.csv resumed.csv
"$bench" sweep "${sweep[@]}" --steps 0.05,0.1 --results resumed.csv --heatmap r.svg --resume >resume.out 2>&1
[[ $? == 2 ]] && grep -q "resumed.csv:3: column 5 (eta_pct): '99.9' contradicts the row's own energies" resume.out ||
  fail "--resume kept a row that contradicts itself: $(cat resume.out)"
# A field that is no number, in words, not as a library's error name.
awk -F, 'BEGIN{OFS=","} NR==2 {$10="12.x"} {print}' s.csv >garbled.csv
"$bench" merge garbled.csv --results g.csv --heatmap g.svg >garbled.out 2>&1
[[ $? == 2 ]] && grep -q "garbled.csv:2: column 10 (energy_j): '12.x' is not a number; the file is damaged" garbled.out ||
  fail "a field that is no number was not named: $(cat garbled.out)"

# --resume with another --settle: the one setting that differs, not two records.
"$bench" sweep "${sweep[@]}" --steps 0.05,0.1 --settle 0.01 --results s.csv --heatmap s.svg --resume >settle.out 2>&1
[[ $? == 2 ]] && grep -q "made with other settings (the file's against this sweep's: settle=0.2 s against settle=0.01 s)" settle.out ||
  fail "--resume with another --settle did not name it: $(cat settle.out)"
(( $(wc -c <settle.out) < 600 )) || fail "the --resume refusal is too long to read: $(cat settle.out)"
exit 0
