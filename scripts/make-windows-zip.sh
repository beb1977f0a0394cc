#!/usr/bin/env bash
# Makes the Windows release: build/mppt-bench-windows-x64.zip, which unpacks
# to one folder, mppt-bench/, that runs as it is on 64-bit Windows:
#   mppt_bench.exe, mppt_controller.dll     the bench and its default plug-in
#   baselines\*.dll                         the textbook trackers, for compare
#   data\cec-modules-2021-12-01.csv.gz      the module library, with its note
#   profiles\*.csv                          the example weather files
#   README.txt                              the Windows page (packaging/windows)
# The bench finds its default plug-in and the module library beside its
# program, so the folder may be put anywhere.
#
# Cross-builds only what goes into the zip, in build/win64 (Release, warnings
# as errors; an existing build/win64 is reused and brought up to date).
# Needs the packages of: bash scripts/install-deps.sh test
#   make-windows-zip.sh [-j N]    parallel build jobs (or MPPT_JOBS=N)
#
# Reproducible: the entries are in a fixed order, with fixed permissions, no
# owner or extra attributes, and the time of the commit they are built from
# (SOURCE_DATE_EPOCH), not of the build. The linker stamps a time into each
# Windows binary's header, the link time unless SOURCE_DATE_EPOCH is set: the
# binaries are linked with the commit's time, and those of an earlier build
# that carry another are linked again. So the same commit, compiler and
# checkout folder (the programs hold the build's paths as their fallbacks)
# give the same zip, byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
if ((${#script_args[@]} > 0)); then
  echo "make-windows-zip.sh: unexpected arguments: ${script_args[*]} (the only option is -j N)" >&2
  exit 2
fi

fail() { echo "make-windows-zip.sh: $*" >&2; exit 1; }
for tool in x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix x86_64-w64-mingw32-strip:binutils-mingw-w64-x86-64 \
  zip:zip cmake:cmake; do
  command -v "${tool%%:*}" >/dev/null 2>&1 ||
    fail "${tool%%:*} not found. Install package ${tool#*:}, e.g. with: bash scripts/install-deps.sh test"
done

folder=mppt-bench
zip_file=build/mppt-bench-windows-x64.zip
module_library=cec-modules-2021-12-01.csv.gz

# The commit the zip is built from names the build in README.txt and dates
# every entry; outside a git checkout (a source archive) the build is unnamed
# and dated 1 January 2000.
if commit=$(git rev-parse --short=12 HEAD 2>/dev/null); then
  export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct HEAD)}"
  built_from="Built from commit $commit ($(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d))"
  if [[ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]]; then
    built_from+=", with changes not yet committed"
  fi
  built_from+="."
else
  export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-946684800}"
  built_from="Built from a source archive, not a git checkout."
fi

echo "Building the 64-bit Windows bench in build/win64"
toolchain=()  # given only to a new build folder, which keeps it
[[ -f build/win64/CMakeCache.txt ]] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake)
cmake -S . -B build/win64 "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release -DMPPT_WERROR=ON >/dev/null
binaries=(bin/mppt_bench.exe lib/mppt_controller.dll lib/perturb_observe.dll lib/incremental_conductance.dll
  lib/global_scan.dll)
pe_time() {  # the TimeDateStamp of a PE file's header, in s since 1970
  local header
  header=$(od -An -tu4 -j60 -N4 "$1")
  od -An -tu4 -j$((header + 8)) -N4 "$1" | tr -d ' '
}
for binary in "${binaries[@]}"; do
  file="build/win64/$binary"
  if [[ -f "$file" && "$(pe_time "$file")" != "$SOURCE_DATE_EPOCH" ]]; then rm "$file"; fi
done
cmake --build build/win64 -j "$jobs" --target mppt_bench mppt_controller mppt_baselines

stage=$(mktemp -d build/windows-zip.XXXXXX)
trap 'rm -rf "$stage"' EXIT
root="$stage/$folder"
mkdir -p "$root/baselines" "$root/data" "$root/profiles"

crlf() { sed 's/\r*$/\r/' "$1"; }  # a text file with Windows line ends, whatever it had

# The program without the debugging sections of the static C++ runtime
# (7 MB -> 4.5 MB; strip too stamps SOURCE_DATE_EPOCH into the header). The
# DLLs go as built, so that their SHA-256 is the build's.
x86_64-w64-mingw32-strip -o "$root/mppt_bench.exe" build/win64/bin/mppt_bench.exe
cp build/win64/lib/mppt_controller.dll "$root/"
for baseline in perturb_observe incremental_conductance global_scan; do
  cp "build/win64/lib/$baseline.dll" "$root/baselines/"
done
cp "bench/pv/data/$module_library" "$root/data/"
crlf bench/pv/data/README.md >"$root/data/README.md"
cp profiles/*.csv "$root/profiles/"
sed "s|@BUILT_FROM@|$built_from|" packaging/windows/README.txt | sed 's/\r*$/\r/' >"$root/README.txt"

# Every entry the same mode and time; the DOS time in a zip is local time,
# so the zip is made in UTC.
find "$root" -type d -exec chmod 755 {} +
find "$root" -type f -exec chmod 644 {} +
chmod 755 "$root"/*.exe "$root"/*.dll "$root"/baselines/*.dll
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

rm -f "$zip_file"
# The entries in byte order of their names (a folder before what it holds);
# -X leaves out the owner and the extra time fields.
zip_path="$PWD/$zip_file"
(cd "$stage" && find "$folder" | LC_ALL=C sort | TZ=UTC zip -q -X -9 -@ "$zip_path")
echo "Wrote $zip_file ($(du -k "$zip_file" | cut -f1) KB, $(unzip -Z1 "$zip_file" | grep -vc '/$') files, $built_from)"
