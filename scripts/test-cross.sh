#!/usr/bin/env bash
# Builds the plug-in for other platforms and proves each build by running it:
#   - Windows DLLs, 64- and 32-bit (MinGW-w64): export, import and entry-point
#     tables of both, the 32-bit export's calling convention, and our Windows
#     host program against the 64-bit DLL under Wine. This machine cannot
#     execute 32-bit code, so the 32-bit DLL is built and inspected, not run.
#   - The bench's plug-in loader and platform layer built for 64-bit Windows,
#     under Wine: Windows plug-ins it loads (a dependency beside the DLL, a
#     path with spaces and non-ASCII letters) and those it refuses by name
#     (a 32-bit DLL, a program, a text file, no simuser).
#   - The platform layer's file lock, helper-program runs and temporary files,
#     and paths made from UTF-8 text and back, built for 64-bit Windows, under
#     Wine (the same tests as on Linux).
#   - The runner's children built for 64-bit Windows, under Wine: each run
#     the program started anew in its child mode and in a job object; runs of
#     our DLL, and DLLs that crash, call exit(0) or hang past the time limit.
#   - The bench's closed loop built for 64-bit Windows, under Wine, on the
#     quick ramp test: its figures must equal the Linux build's as printed;
#     the stored ones (JSON, a sweep's results) equal or within 1e-12, since
#     the C libraries round exp, log, expm1, log1p, cbrt, sin and cosh
#     differently in the last bit for some arguments.
#   - The Linux library for aarch64, whose compiler fuses multiply-adds unless
#     told not to, with the host-style tests under qemu-user.
#   - One fixed call sequence through every build that runs: the digests of
#     the outputs must equal the native x86-64 library's.
# scripts/test.sh runs this after installing what it needs (install-deps.sh test).
#   test-cross.sh [-j N]   parallel jobs (or MPPT_JOBS=N), default one per processor
# Compiler warnings fail the builds (MPPT_WERROR).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
if ((${#script_args[@]} > 0)); then
  echo "test-cross.sh: unexpected arguments: ${script_args[*]} (the only option is -j N)" >&2
  exit 2
fi
source scripts/wine_session.sh
qemu="${MPPT_QEMU_AARCH64:-/usr/bin/qemu-aarch64}"
aarch64_sysroot=/usr/aarch64-linux-gnu

section() { printf '\n--- %s ---\n' "$1"; }
fail() { echo "test-cross.sh: $*" >&2; exit 1; }
need() {  # need PROGRAM PACKAGE WHAT
  command -v "$1" >/dev/null 2>&1 ||
    fail "$3 not found ($1). Install package $2, e.g. with: bash scripts/install-deps.sh test"
}

need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix "the 64-bit MinGW-w64 compiler (POSIX threads)"
need i686-w64-mingw32-g++ g++-mingw-w64-i686-win32 "the 32-bit MinGW-w64 compiler"
need "$wine" wine64 "the Wine loader for 64-bit Windows programs"
need aarch64-linux-gnu-g++ g++-aarch64-linux-gnu "the aarch64 cross compiler"
need "$qemu" qemu-user "the aarch64 user-mode emulator"

cross_build() {  # cross_build DIR TOOLCHAIN
  cmake -S . -B "build/$1" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$2.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DMPPT_WERROR=ON >/dev/null
  cmake --build "build/$1" -j "$jobs"
}

section "Windows, 64-bit: DLL tables, the host program and the bench's plug-in loader under Wine"
cross_build win64 mingw-w64-x86_64
# One Wine server for all the Windows programs run below, kept until this
# script ends (scripts/wine_session.sh).
scratch=$(mktemp -d)
cleanup() {
  end_wine_session
  rm -rf "$scratch"
}
trap cleanup EXIT
start_wine_session
ctest --test-dir build/win64 --output-on-failure

section "Windows DLL, 32-bit: tables and calling convention (built and inspected, not run)"
cross_build win32 mingw-w64-i686
ctest --test-dir build/win32 --output-on-failure

section "Linux library for aarch64: host-style tests under qemu-user"
cross_build aarch64 aarch64-linux-gnu
ctest --test-dir build/aarch64 --output-on-failure -j "$jobs"

section "One call sequence through every build"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DMPPT_BUILD_TESTS=ON >/dev/null
cmake --build build/release -j "$jobs" --target plugin_sequence_digest closed_loop_digest mppt_controller >/dev/null
digest_of() { grep -o 'sequence digest .*' | tr -d '\r'; }
native=$(build/release/bin/plugin_sequence_digest build/release/lib/mppt_controller.so | digest_of) ||
  fail "the native library failed the call sequence"
aarch64=$("$qemu" -L "$aarch64_sysroot" build/aarch64/bin/plugin_sequence_digest \
  build/aarch64/lib/mppt_controller.so | digest_of) || fail "the aarch64 library failed the call sequence"
win64=$(cd build/win64/lib && env "${wine_env[@]}" timeout 300 "$wine" ../bin/mppt_dll_host.exe \
  mppt_controller.dll | digest_of) || fail "the 64-bit DLL failed the host program's checks"
printf '%-22s %s\n' "Linux x86-64 (.so)" "$native" "Linux aarch64 (.so)" "$aarch64" \
  "Windows x86-64 (.dll)" "$win64"
[[ -n "$native" ]] || fail "the native build printed no digest"
[[ "$aarch64" == "$native" ]] || fail "the aarch64 library's outputs differ from the x86-64 library's"
[[ "$win64" == "$native" ]] || fail "the 64-bit DLL's outputs differ from the x86-64 library's"
echo "All builds that run here agree bit for bit."

section "The closed loop's figures, Linux and Windows"
loop_linux=$(build/release/bin/closed_loop_digest build/release/lib/mppt_controller.so) ||
  fail "the Linux closed loop failed"
loop_win64=$(env "${wine_env[@]}" timeout 600 "$wine" build/win64/bin/closed_loop_digest.exe \
  build/win64/lib/mppt_controller.dll | tr -d '\r') || fail "the Windows closed loop failed under Wine"
echo "$loop_linux"
if [[ "$(grep -v '^~' <<<"$loop_linux")" != "$(grep -v '^~' <<<"$loop_win64")" ]]; then
  diff <(echo "$loop_linux") <(echo "$loop_win64") >&2 || true
  fail "the Windows build's closed-loop figures differ from the Linux build's"
fi
last_bits=$(diff <(grep '^~' <<<"$loop_linux") <(grep '^~' <<<"$loop_win64") | grep -c '^<' || true)
echo "Windows and Linux agree: the averaged stage bit for bit, the switched stage as printed" \
  "($last_bits of its exact lines differ in the last bits of the C library's functions)."

section "mppt_bench.exe and the Linux mppt_bench: the same tables"
cmake --build build/release -j "$jobs" --target mppt_bench mppt_controller perturb_observe \
  incremental_conductance global_scan >/dev/null
root=$PWD
# Both run in a scratch folder, where the files they write by default go.
bench_linux() { (cd "$scratch" && "$root/build/release/bin/mppt_bench" "$@"); }
bench_win64() {
  (cd "$scratch" && env "${wine_env[@]}" timeout 900 "$wine" "$root/build/win64/bin/mppt_bench.exe" "$@") |
    tr -d '\r'
}
# same_table WHAT LINUX WINDOWS: the two outputs must agree line for line.
same_table() {
  if [[ "$2" != "$3" ]]; then
    diff <(echo "$2") <(echo "$3") >&2 || true
    fail "$1: the Windows build's table differs from the Linux build's"
  fi
  echo "$1: the same table ($(wc -l <<<"$2") lines)"
}
# A run's output without the lines that say where the plug-in is and how
# long the run took on this machine.
run_table() { grep -v -e '^plug-in ' -e '^run '; }
linux=$(bench_linux | run_table) || fail "the Linux bench's default run failed"
win64=$(bench_win64 | run_table) || fail "mppt_bench.exe's default run failed under Wine"
same_table "the default run" "$linux" "$win64"
# The quick ramp test: 24.7 million host steps.
linux=$(bench_linux --profile ramps-quick | run_table) || fail "the Linux bench's quick ramp test failed"
start=$SECONDS
win64=$(bench_win64 --profile ramps-quick | run_table) || fail "mppt_bench.exe's quick ramp test failed under Wine"
same_table "the quick ramp test ($((SECONDS - start)) s under Wine)" "$linux" "$win64"
# A netlist on the bench's own circuit engine, which the Windows build has.
netlist_args=(--netlist "$root/netlists/boost.cir" --duration 0.1 --settle 0.05)
linux=$(bench_linux "${netlist_args[@]}" | run_table) || fail "the Linux bench's run of netlists/boost.cir failed"
win64=$(bench_win64 "${netlist_args[@]}" | run_table) ||
  fail "mppt_bench.exe's run of netlists/boost.cir failed under Wine"
same_table "netlists/boost.cir on the bench's circuit engine" "$linux" "$win64"
# Our plug-in beside the three baselines, the Linux libraries against the
# DLLs. Paths and SHA-256 are each file's own, and the extensions differ (so
# do the columns' widths); the rest, up to the table's notes, must agree.
compare_table() {
  sed -E -e '/^   [^ ]/d' -e 's/ sha256 [0-9a-f]+//' -e 's/[.](so|dll)\b/.lib/g' -e 's/  +/ /g' |
    sed -n '1,/Figures only of runs that ran to the end/p'
}
so=() dll=()
for plugin in mppt_controller perturb_observe incremental_conductance global_scan; do
  so+=("$root/build/release/lib/$plugin.so") dll+=("$root/build/win64/lib/$plugin.dll")
done
linux=$(bench_linux compare "${so[@]}" | compare_table) || fail "the Linux bench's compare failed"
win64=$(bench_win64 compare "${dll[@]}" | compare_table) || fail "mppt_bench.exe's compare failed under Wine"
same_table "a compare of our plug-in and the baselines" "$linux" "$win64"
# The trace on standard output, the text beside it on standard error: the
# same bytes from both (the averaged stage agrees bit for bit; the Windows
# child hands its trace to the data stream its parent kept).
trace_args=(--duration 0.05 --settle 0 --csv -)
linux=$(bench_linux "${trace_args[@]}" 2>/dev/null | sha256sum) || fail "the Linux bench's --csv - failed"
win64=$(cd "$scratch" && env "${wine_env[@]}" timeout 300 "$wine" "$root/build/win64/bin/mppt_bench.exe" \
  "${trace_args[@]}" 2>/dev/null | sha256sum) || fail "mppt_bench.exe's --csv - failed under Wine"
[[ "$linux" == "$win64" ]] || fail "mppt_bench.exe's trace on standard output differs from the Linux bench's"
echo "a trace on standard output: the same bytes"

section "The stored figures, Linux and Windows"
# Not only the printed tables: the quick ramp test's JSON and a sweep's
# results file, figure by figure (tests/bench/windows/stored_figures.py: text
# and counts equal, floating-point figures equal or within 1e-12).
bench_linux --profile ramps-quick --json linux.json >/dev/null || fail "the Linux bench's --json failed"
bench_win64 --profile ramps-quick --json windows.json >/dev/null || fail "mppt_bench.exe's --json failed under Wine"
python3 tests/bench/windows/stored_figures.py json "$scratch/linux.json" "$scratch/windows.json" ||
  fail "the quick ramp test's JSON differs between the builds"
sweep_args=(sweep --steps 0.05,0.1,0.2 --periods 1,3,10 --irradiance 1000,400 --duration 0.5)
bench_linux "${sweep_args[@]}" --plugin "${so[0]}" --results linux.csv >/dev/null || fail "the Linux sweep failed"
bench_win64 "${sweep_args[@]}" --plugin "${dll[0]}" --results windows.csv >/dev/null ||
  fail "mppt_bench.exe's sweep failed under Wine"
python3 tests/bench/windows/stored_figures.py csv "$scratch/linux.csv" "$scratch/windows.csv" ||
  fail "the sweep's results file differs between the builds"

section "The Windows release zip, unpacked and run under Wine"
bash scripts/test-windows-zip.sh -j "$jobs"
