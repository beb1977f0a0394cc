#!/usr/bin/env bash
# A sweep stopped by Ctrl-C keeps the rows of its finished runs, and
# --resume runs only the rest; a file made with other settings is refused.
#   check_sweep_interrupt.sh BENCH PLUGIN OUT
# The plug-in never returns at step 0.013 V, so the sweep is certain to be
# in the middle of a run when SIGINT comes.
set -u
bench="$1" plugin="$2" out="$3"
rm -rf "$out" && mkdir -p "$out" && cd "$out" || exit 1
fail() { echo "check_sweep_interrupt: $*" >&2; exit 1; }
common=(--plugin "$plugin" --irradiance 1000 --duration 0.05 --results s.csv --heatmap s.svg)

"$bench" sweep "${common[@]}" --steps 0.05,0.013 --periods 1,3 --jobs 2 --timeout 600 >run1.out 2>&1 &
pid=$!
for _ in $(seq 1 300); do  # up to 30 s for the two good runs' rows
  [[ $(grep -c '^1e-05,0.05,' s.csv 2>/dev/null) == 2 ]] && break
  sleep 0.1
done
sleep 0.3
kill -INT "$pid"
wait "$pid"
status=$?
[[ $status == 130 ]] || fail "interrupted sweep exited $status, not 130: $(cat run1.out)"
grep -q "interrupted: 2 of 4 runs are done and in s.csv" run1.out || fail "no interruption message: $(cat run1.out)"
[[ $(wc -l <s.csv) == 3 ]] || fail "s.csv should hold the header and 2 rows: $(cat s.csv)"
grep -q failed s.csv && fail "an interrupted run was recorded: $(cat s.csv)"
ps -o pid= --ppid "$pid" 2>/dev/null | grep -q . && fail "children of the sweep still run"

# The rest: the good runs are not run again; the hanging runs fail at the time limit.
"$bench" sweep "${common[@]}" --steps 0.05,0.013 --periods 1,3 --jobs 2 --timeout 1 --resume >run2.out 2>&1
status=$?
[[ $status == 4 ]] || fail "resumed sweep exited $status, not 4: $(cat run2.out)"
grep -q "resumed    2 runs already in s.csv, 2 to run" run2.out || fail "no resume line: $(cat run2.out)"
[[ $(wc -l <s.csv) == 5 ]] || fail "s.csv should hold the header and 4 rows: $(cat s.csv)"
[[ $(grep -c '^1e-05,0.013,[13],failed,.*did not finish within the time limit' s.csv) == 2 ]] ||
  fail "the hanging runs should be failed with their reason: $(cat s.csv)"

# Another scenario: refused, the file left as it was.
cp s.csv before.csv
"$bench" sweep --plugin "$plugin" --irradiance 1000 --duration 0.06 --results s.csv --heatmap s.svg \
  --steps 0.05 --periods 1 --resume >run3.out 2>&1
status=$?
[[ $status == 2 ]] || fail "a resume with other settings exited $status, not 2: $(cat run3.out)"
grep -q "made with another scenario" run3.out || fail "no reason for the refusal: $(cat run3.out)"
cmp -s s.csv before.csv || fail "the refused resume changed s.csv"
echo "ok"
