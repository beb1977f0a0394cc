#!/usr/bin/env bash
# Inputs changed while a sweep runs change nothing of it: every run loads the
# files as they were when the sweep started, and the hashes it records are of
# those bytes. Netlists cannot reach the shell through what they include nor
# through a .spiceinit beside them.
#   check_input_snapshot.sh BENCH CONTROLLER OTHER_PLUGIN NETLIST OUT
# NETLIST is boost.cir, or "-" for a build without ngspice (those cases are
# skipped); ngspice's runs take about a second each.
set -u
bench="$1" controller="$2" other="$3" netlist="$4" out="$5"
rm -rf "$out" && mkdir -p "$out" && cd "$out" || exit 1
fail() { echo "check_input_snapshot: $*" >&2; exit 1; }
# The figures of a results file, its identity columns left out (its path
# and hashes are checked on their own).
figures() { cut -d, -f1-12 "$1"; }
rows_written() { [[ -f "$1" ]] && echo $(($(wc -l <"$1") - 1)) || echo 0; }

# sweep_while FILE REPLACEMENT RESULTS ARGS...: a sweep of one run at a time,
# FILE replaced by REPLACEMENT once its first row is written.
sweep_while() {
  local file="$1" replacement="$2" results="$3"
  shift 3
  "$bench" sweep "$@" --jobs 1 --results "$results" --heatmap "$results.svg" >"$results.out" 2>&1 &
  local pid=$!
  for _ in $(seq 600); do (( $(rows_written "$results") >= 1 )) && break; sleep 0.05; done
  (( $(rows_written "$results") >= 1 )) || fail "no first row in $results: $(cat "$results.out")"
  cp "$replacement" "$file.new" && mv "$file.new" "$file"
  wait "$pid" || fail "the sweep into $results failed: $(cat "$results.out")"
}

# 1. The plug-in rebuilt under the sweep (a new file moved over it).
cp "$controller" p.so
original_sha=$(sha256sum p.so | cut -d' ' -f1)
# Runs of about 0.3 s each: the last one starts well after the file is replaced.
grid=(--irradiance 1000 --duration 20 --host-step 1e-5 --steps 0.05,0.1,0.2 --periods 1)
"$bench" sweep --plugin "$controller" "${grid[@]}" --results reference.csv --heatmap reference.svg >reference.out 2>&1 ||
  fail "the reference sweep failed: $(cat reference.out)"
sweep_while p.so "$other" plugin.csv --plugin ./p.so "${grid[@]}"
[[ "$(figures plugin.csv)" == "$(figures reference.csv)" ]] ||
  fail "a run loaded the plug-in moved in during the sweep: $(diff <(figures reference.csv) <(figures plugin.csv))"
[[ $(grep -c "$original_sha" plugin.csv) == 3 ]] || fail "the rows do not all record the loaded plug-in's SHA-256"
ls -A | grep -q snapshot && fail "the plug-in's snapshot outlived the sweep: $(ls -A)"

if [[ "$netlist" != - ]]; then
  # 2. An included file edited under the sweep: the capacitor ten times larger.
  sed 's/^Cin pv 0 10u$/.include "parts\/input capacitor.inc"/' "$netlist" >stage.cir
  grep -q '^.include' stage.cir || fail "boost.cir has no 'Cin pv 0 10u' line to include"
  mkdir -p parts && echo "Cin pv 0 10u" >"parts/input capacitor.inc" && echo "Cin pv 0 100u" >bigger.inc
  include_sha=$(sha256sum "parts/input capacitor.inc" | cut -d' ' -f1)
  cgrid=(--netlist stage.cir --netlist-engine ngspice --irradiance 1000 --duration 0.02 --settle 0.01 --steps 0.05,0.1,0.2 --periods 3)
  "$bench" sweep "${cgrid[@]}" --results netlist_reference.csv --heatmap nr.svg >nr.out 2>&1 ||
    fail "the reference netlist sweep failed: $(cat nr.out)"
  sweep_while "parts/input capacitor.inc" bigger.inc netlist.csv "${cgrid[@]}"
  [[ "$(figures netlist.csv)" == "$(figures netlist_reference.csv)" ]] ||
    fail "a run used the include edited during the sweep: $(diff <(figures netlist_reference.csv) <(figures netlist.csv))"
  [[ $(grep -c "include ./parts/input capacitor.inc sha256 $include_sha" netlist.csv) == 3 ]] ||
    fail "the rows do not record the included file's SHA-256 ($include_sha): $(head -2 netlist.csv)"

  # 3. What a netlist may not run: a .control block in a file it includes
  # (by .include or .lib), and a .spiceinit in the folder it runs from.
  printf 'Cin pv 0 10u\n.control\nshell touch ran_control\n.endc\n' >control.inc
  printf '* a library\n.lib caps\nCin pv 0 10u\n.endl\n.lib cmds\n.control\nshell touch ran_control\n.endc\n.endl\n' >caps.lib
  cases=(
    ".include control.inc|control.inc:2: an included file holds a block of ngspice commands"
    ".lib caps.lib caps|caps.lib:6: an included file holds a block of ngspice commands"
    ".include missing.inc|stage_case.cir:7: .include names 'missing.inc', which is not a file"
  )
  for c in "${cases[@]}"; do
    line="${c%%|*}" expect="${c#*|}"
    sed "s/^Cin pv 0 10u\$/$line/" "$netlist" >stage_case.cir
    "$bench" --netlist stage_case.cir --irradiance 1000 --duration 0.01 >case.out 2>&1
    status=$?
    [[ $status == 2 ]] || fail "'$line' exited $status, not 2: $(cat case.out)"
    grep -qF "$expect" case.out || fail "'$line': no '$expect' in: $(cat case.out)"
    [[ -e ran_control ]] && fail "'$line' ran the block's shell command"
  done
  # 4. No output may overwrite the netlist or what it includes.
  cp stage.cir stage.saved && cp "parts/input capacitor.inc" include.saved
  outputs=(
    "--csv stage.cir|the netlist (--netlist)"
    "--json stage.cir|the netlist (--netlist)"
    "sweep --steps 0.1 --results stage.cir --heatmap s.svg|the netlist (--netlist)"
    "sweep --steps 0.1 --results parts/input\ capacitor.inc --heatmap s.svg|a file the netlist includes"
  )
  for c in "${outputs[@]}"; do
    args="${c%%|*}" expect="${c#*|}"
    eval "set -- $args"
    "$bench" "$@" --netlist stage.cir --irradiance 1000 --duration 0.01 >case.out 2>&1
    status=$?
    [[ $status == 2 ]] || fail "'$args' exited $status, not 2: $(cat case.out)"
    grep -qF "is the same file as $expect" case.out || fail "'$args': not refused as an input: $(cat case.out)"
  done
  cmp -s stage.cir stage.saved && cmp -s "parts/input capacitor.inc" include.saved || fail "an output overwrote an input"

  printf 'shell touch ran_spiceinit\n' >.spiceinit
  "$bench" --netlist stage.cir --netlist-engine ngspice --irradiance 1000 --duration 0.01 >spiceinit.out 2>&1 ||
    fail "a run beside a .spiceinit failed: $(cat spiceinit.out)"
  [[ -e ran_spiceinit ]] && fail "ngspice ran the .spiceinit of the working folder"
fi
echo ok
