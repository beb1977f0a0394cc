#!/usr/bin/env bash
# The Windows release zip as a user gets it. Makes it with
# scripts/make-windows-zip.sh (twice: the same bytes both times), checks that
# it holds exactly the expected files, that its binaries import only DLLs
# that every Windows has and that its pages have CRLF line ends, unpacks it
# into a fresh folder whose path has a space, and runs from there under Wine:
#   - the default run: its table must equal the Linux build's (all but the
#     plug-in's path and the wall time), with the DLL beside the program as
#     the plug-in;
#   - compare of the shipped DLL with the three baselines, named as a Windows
#     user names them (baselines\...): exit status 0, four plug-ins, the same
#     figures as the Linux build's compare;
#   - tune and the netlist stage's ngspice engine refused, as README.txt says, and every
#     command line of README.txt with --dry-run, from the same folder.
# Cost: about 50 s on top of an up-to-date build/win64 and build/release
# (making the zip twice about 12 s; some 20 short Wine starts).
# scripts/test-cross.sh runs this at its end.
#   test-windows-zip.sh [-j N]    parallel build jobs (or MPPT_JOBS=N)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
if ((${#script_args[@]} > 0)); then
  echo "test-windows-zip.sh: unexpected arguments: ${script_args[*]} (the only option is -j N)" >&2
  exit 2
fi
source scripts/wine_session.sh
objdump=x86_64-w64-mingw32-objdump
zip_file=build/mppt-bench-windows-x64.zip

fail() { echo "test-windows-zip.sh: $*" >&2; exit 1; }
for tool in "$wine" "$objdump" unzip; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool not found; install what it needs with: bash scripts/install-deps.sh test"
done

# The zip's entries, in the order the script writes them.
expected_entries="mppt-bench/
mppt-bench/README.txt
mppt-bench/baselines/
mppt-bench/baselines/global_scan.dll
mppt-bench/baselines/incremental_conductance.dll
mppt-bench/baselines/perturb_observe.dll
mppt-bench/data/
mppt-bench/data/README.md
mppt-bench/data/cec-modules-2021-12-01.csv.gz
mppt-bench/mppt_bench.exe
mppt-bench/mppt_controller.dll
mppt-bench/profiles/
mppt-bench/profiles/cloudy_day.csv
mppt-bench/profiles/shadow_with_ambient.csv"
# DLLs that every 64-bit Windows has; the C runtime is the system's msvcrt.
system_dlls="bcrypt.dll KERNEL32.dll msvcrt.dll SHELL32.dll"

bash scripts/make-windows-zip.sh -j "$jobs"
first=$(sha256sum <"$zip_file")
bash scripts/make-windows-zip.sh -j "$jobs" >/dev/null
[[ "$(sha256sum <"$zip_file")" == "$first" ]] || fail "making the zip twice from the same build gave two different zips"

[[ "$(unzip -Z1 "$zip_file")" == "$expected_entries" ]] || {
  diff <(echo "$expected_entries") <(unzip -Z1 "$zip_file") >&2 || true
  fail "the zip does not hold exactly the expected entries (< expected, > in the zip)"
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mppt zip test.XXXXXX")
cleanup() {
  end_wine_session
  rm -rf "$scratch"
}
trap cleanup EXIT
unzip -q "$zip_file" -d "$scratch/un packed"
folder="$scratch/un packed/mppt-bench"

for page in README.txt data/README.md; do
  if LC_ALL=C grep -qv $'\r$' "$folder/$page"; then fail "$page has lines without CRLF line ends"; fi
done
grep -q '^Built from ' "$folder/README.txt" || fail "README.txt does not say what it was built from"
for file in "$folder"/*.exe "$folder"/*.dll "$folder"/baselines/*.dll; do
  binary=${file#"$folder/"}
  header=$("$objdump" -p "$file")
  grep -q 'file format pei-x86-64' <<<"$header" || fail "$binary is not a 64-bit Windows binary"
  for dll in $(awk '/DLL Name:/ {print $3}' <<<"$header"); do
    [[ " ${system_dlls,,} " == *" ${dll,,} "* ]] ||
      fail "$binary imports $dll, which Windows does not have; link it statically or ship it"
  done
done

# The Linux build's default run and compare, for the figures.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs" --target mppt_bench mppt_controller mppt_baselines >/dev/null
linux_lib="$PWD/build/release/lib"
linux_bench="$PWD/build/release/bin/mppt_bench"
mkdir "$scratch/linux"
linux_default=$(cd "$scratch/linux" && "$linux_bench") || fail "the Linux build's default run failed"
linux_compare=$(cd "$scratch/linux" && "$linux_bench" compare "$linux_lib/mppt_controller.so" \
  "$linux_lib/perturb_observe.so" "$linux_lib/incremental_conductance.so" "$linux_lib/global_scan.so" \
  --plot compare.svg) || fail "the Linux build's compare failed"

# One Wine server for every start below (scripts/wine_session.sh); under
# test-cross.sh that script's, which it ends.
start_wine_session
# in_folder ARGS...: mppt_bench.exe ARGS run from the unpacked folder, as
# .\mppt_bench.exe; its standard output with Unix line ends.
in_folder() {
  (cd "$folder" && timeout 300 env "${wine_env[@]}" "$wine" mppt_bench.exe "$@") | tr -d '\r'
  return "${PIPESTATUS[0]}"
}

# Everything but the plug-in's path and the time the run took.
figures_of_run() { grep -v '^plug-in ' | sed -E 's/; [0-9.]+ s wall, [0-9.]+ M host steps\/s$//'; }
windows_default=$(in_folder) || fail "the default run failed under Wine (exit status $?)"
grep -q '^plug-in .*\\un packed\\mppt-bench\\mppt_controller.dll$' <<<"$windows_default" ||
  fail "the default run did not take the DLL beside the program: $(grep '^plug-in' <<<"$windows_default")"
if [[ "$(figures_of_run <<<"$linux_default")" != "$(figures_of_run <<<"$windows_default")" ]]; then
  diff <(figures_of_run <<<"$linux_default") <(figures_of_run <<<"$windows_default") >&2 || true
  fail "the default run's table under Wine differs from the Linux build's (< Linux, > Windows)"
fi
echo "The default run from the unpacked zip prints the Linux build's table."

# The table's rows of figures, with the runs of blanks that align them made one.
figure_rows() { grep -E '^(eta|t_99)' | tr -s ' ' | sed 's/ $//'; }
status=0
windows_compare=$(in_folder compare mppt_controller.dll 'baselines\perturb_observe.dll' \
  'baselines\incremental_conductance.dll' 'baselines\global_scan.dll') || status=$?
if ((status != 0)); then
  echo "$windows_compare" >&2
  fail "compare of the shipped DLLs failed under Wine (exit status $status)"
fi
header=$(grep '^figure ' <<<"$windows_compare" | tr -s ' ')
[[ "$header" == "figure unit mppt_controller.dll perturb_observe.dll incremental_conductance.dll global_scan.dll" ]] ||
  fail "compare's table does not have the four plug-ins as its columns: '$header'"
(($(grep -cE '^[A-D]  .* ok +sha256 ' <<<"$windows_compare") == 4)) || fail "not every plug-in of compare ran ok"
if [[ "$(figure_rows <<<"$linux_compare")" != "$(figure_rows <<<"$windows_compare")" ]]; then
  diff <(figure_rows <<<"$linux_compare") <(figure_rows <<<"$windows_compare") >&2 || true
  fail "compare's figures under Wine differ from the Linux build's (< Linux, > Windows)"
fi
echo "compare of the shipped DLL and the baselines: four columns, the Linux build's figures."

# What README.txt says is not in the Windows build is refused, pointing to
# Linux, also when tune is given the options it takes on Linux.
for refused in "tune" "tune --bounds step=0.05,0.5 --objective ramp" "--stage-model netlist --netlist-engine ngspice"; do
  status=0
  out=$(in_folder $refused 2>&1) || status=$?
  ((status == 2)) && grep -q 'Linux' <<<"$out" ||
    fail "'$refused' is not refused with a pointer to the Linux build (exit status $status): $out"
  # Nothing a Windows user could install: no Debian package, no build script.
  ! grep -q -e 'libngspice' -e 'install-deps' <<<"$out" ||
    fail "'$refused' is refused with Linux install advice, which a Windows user cannot follow: $out"
done

# README.txt's commands as a user types them, each with --dry-run. Its example
# of one's own DLL is a baseline put where the example has it.
mkdir "$scratch/un packed/my_tracker"
cp "$folder/baselines/perturb_observe.dll" "$scratch/un packed/my_tracker/my_tracker.dll"
checked=0
while IFS= read -r line; do
  # A Windows command line of this page: words, or "words with spaces".
  mapfile -d '' -t words < <(python3 -c 'import re, sys
for w in re.findall(r"\"[^\"]*\"|\S+", sys.argv[1]): print(w.strip("\""), end="\0")' "$line")
  out=$(in_folder "${words[@]:1}" --dry-run 2>&1) || fail "README.txt: '$line' is refused: $out"
  if [[ " ${words[*]} " != *" --help "* && "${words[1]:-}" != modules ]] &&
    ! grep -q 'nothing was run and no file was written' <<<"$out"; then
    fail "README.txt: '$line' printed no dry run's plan: $out"
  fi
  checked=$((checked + 1))
done < <(tr -d '\r' <"$folder/README.txt" | sed -n 's/^    \(\.\\mppt_bench\.exe\( .*\)\?\)$/\1/p')
((checked >= 10)) || fail "found only $checked command lines in README.txt"
echo "README.txt: its $checked command lines are accepted by the unpacked bench."
echo "The Windows zip: the expected files, runs the default and compare as on Linux."
