#!/usr/bin/env bash
# A tune stopped by Ctrl-C keeps the rows of its finished runs; the same
# command with --resume retraces the search through them, runs only the rest,
# and ends where a tune run in one go ends.
#   check_tune_interrupt.sh BENCH OUT
set -u
bench="$1" out="$2"
rm -rf "$out" && mkdir -p "$out" && cd "$out" || exit 1
fail() { echo "check_tune_interrupt: $*" >&2; exit 1; }
tune=(tune --irradiance 1000 --duration 20 --settle 10 --bounds step=0.01,0.3 --bounds period=1,20
      --starts 4 --local-runs 20 --jobs 2)

"$bench" "${tune[@]}" --results whole.csv >whole.out 2>&1 || fail "the tune in one go failed: $(cat whole.out)"

"$bench" "${tune[@]}" --results t.csv >run1.out 2>&1 &
pid=$!
for _ in $(seq 1 600); do  # up to 30 s for the starts and two runs of the local search
  (( $(wc -l <t.csv 2>/dev/null || echo 0) >= 7 )) && break
  sleep 0.05
done
kill -INT "$pid"
wait "$pid"
status=$?
[[ $status == 130 ]] || fail "interrupted tune exited $status, not 130: $(cat run1.out)"
done_runs=$(($(wc -l <t.csv) - 1))
grep -q "interrupted: $done_runs runs are done and in t.csv" run1.out || fail "no interruption message: $(cat run1.out)"
grep -q ',failed,' t.csv && fail "an interrupted run was recorded: $(cat t.csv)"

"$bench" "${tune[@]}" --results t.csv --resume >run2.out 2>&1 || fail "the resumed tune failed: $(cat run2.out)"
grep -q "resumed    $done_runs runs already in t.csv" run2.out || fail "no resume line: $(cat run2.out)"
best_whole=$(grep -A1 '^best settings' whole.out)
best_resumed=$(grep -A1 '^best settings' run2.out)
[[ -n "$best_whole" && "$best_whole" == "$best_resumed" ]] ||
  fail "the resumed tune ended elsewhere: '$best_resumed' against '$best_whole'"
runs_whole=$(sed -n 's/.* evaluations, \([0-9]*\) runs made here.*/\1/p' whole.out)
runs_resumed=$(sed -n 's/.* evaluations, \([0-9]*\) runs made here.*/\1/p' run2.out)
(( runs_resumed + done_runs == runs_whole )) ||
  fail "runs made: $runs_resumed after $done_runs in the file, $runs_whole in one go"
(( $(wc -l <t.csv) == $(wc -l <whole.csv) )) || fail "t.csv and whole.csv hold different numbers of runs"
echo "ok"
