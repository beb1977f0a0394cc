#!/usr/bin/env bash
# Fault injection: do the tests catch the faults they are meant to catch?
# Applies each small source change of a list to a scratch copy of the
# repository, one at a time, builds it, runs the quick tier and, when the
# quick tier passes, the slow tier, and reports which changes no test caught.
# A tool for developers (minutes per change), not a CI gate.
#
#   tools/mutation/run.sh [-j N] [--list FILE] [--only REGEX] [--quick-only] [--keep DIR]
#
#   -j N          parallel build and test jobs (or MPPT_JOBS=N), default one per processor
#   --list FILE   the changes, default tools/mutation/faults.list (its format is described there)
#   --only REGEX  only the changes whose names match REGEX (grep -E)
#   --quick-only  run the quick tier only (a change it misses is reported as not caught by it)
#   --keep DIR    build in DIR and keep it (a later run reuses its build); default a
#                 temporary folder, removed at the end
#   --check-list  only check that every change still applies to the sources (each
#                 edit changes its file); builds and runs nothing, takes a second
#
# Works on a fresh clone: it installs the test dependencies as scripts/test.sh
# does, copies the files git tracks (with their uncommitted changes; `git add`
# a new file first), and never touches the repository itself. The copy is
# built once without changes (whose tests must pass), then rebuilt
# incrementally for each change, which is undone before the next.
# Exit status: 0 every change caught, 1 some change not caught or not
# applicable (the list has gone stale), 2 bad arguments or the unchanged copy fails.
set -euo pipefail
caller_dir="$PWD"
repo="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$repo"
# A path given on the command line, from the folder the script was started in.
from_caller() { [[ "$1" == /* ]] && printf '%s\n' "$1" || printf '%s\n' "$caller_dir/$1"; }
source scripts/jobs.sh
set -- "${script_args[@]+"${script_args[@]}"}"

list="$repo/tools/mutation/faults.list"
only=""
quick_only=0
check_list=0
keep=""
while (($# > 0)); do
  case "$1" in
    --list) (($# >= 2)) || { echo "run.sh: --list needs a file" >&2; exit 2; }; list="$(from_caller "$2")"; shift 2 ;;
    --only) (($# >= 2)) || { echo "run.sh: --only needs a pattern" >&2; exit 2; }; only="$2"; shift 2 ;;
    --quick-only) quick_only=1; shift ;;
    --check-list) check_list=1; shift ;;
    --keep) (($# >= 2)) || { echo "run.sh: --keep needs a folder" >&2; exit 2; }; keep="$(from_caller "$2")"; shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
[[ -f "$list" ]] || { echo "run.sh: no list of changes at '$list'" >&2; exit 2; }

# The list: "NAME FILE SED-EXPRESSION" per line (see faults.list); the lines
# of one name are one change.
declare -a names=()
declare -A edits=()
while IFS= read -r line || [[ -n "$line" ]]; do
  [[ "$line" =~ ^[[:space:]]*(#|$) ]] && continue
  read -r name file expression <<<"$line"
  if [[ -z "${expression:-}" ]]; then
    echo "run.sh: $list: a line without NAME FILE SED-EXPRESSION: $line" >&2
    exit 2
  fi
  [[ -n "$only" ]] && ! grep -Eq -- "$only" <<<"$name" && continue
  [[ -v "edits[$name]" ]] || names+=("$name")
  edits[$name]+="$file"$'\t'"$expression"$'\n'
done <"$list"
((${#names[@]} > 0)) || { echo "run.sh: no changes to try${only:+ matching '$only'}" >&2; exit 2; }

# Applies the edits of change $1 to the files under folder $2 (each edit to the
# file as the change's earlier edits left it). Prints nothing when every edit
# changed its file, else why not; copies each file first to FILE.unchanged
# and lists it in `touched`.
apply_change() {
  local name="$1" root="$2" file expression target
  touched=()
  while IFS=$'\t' read -r file expression; do
    [[ -z "$file" ]] && continue
    target="$root/$file"
    if [[ "$file" == /* || "$file" == *..* || ! -f "$target" ]]; then
      echo "NOT APPLIED: no file '$file' in the repository"
      return
    fi
    if [[ ! -f "$target.unchanged" ]]; then
      cp -p -- "$target" "$target.unchanged"
      touched+=("$target")
    fi
    cp -p -- "$target" "$work/before-edit"
    # --sandbox: an expression may not run commands or write files.
    if ! sed --sandbox -E -i -e "$expression" -- "$target" 2>"$work/sed.log"; then
      echo "NOT APPLIED: $(head -n 1 "$work/sed.log")"
      return
    fi
    if cmp -s -- "$target" "$work/before-edit"; then
      # The source has moved on since the list was written.
      echo "NOT APPLIED: '$expression' changes nothing in $file; update the list"
      return
    fi
  done <<<"${edits[$name]}"
}

# Puts back the files the last change touched; the new time stamps make the
# next build recompile them.
undo_change() {
  local target
  for target in "${touched[@]+"${touched[@]}"}"; do
    mv -f -- "$target.unchanged" "$target"
    touch -- "$target"
  done
}

if ((check_list)); then
  # Each change on a copy of the files it edits, not on the repository.
  work="$(mktemp -d "${TMPDIR:-/tmp}/mppt_mutation_list.XXXXXX")"
  trap 'rm -rf -- "$work"' EXIT
  stale=0
  for name in "${names[@]}"; do
    while IFS=$'\t' read -r file _; do
      [[ -n "$file" && "$file" != /* && "$file" != *..* && -f "$repo/$file" ]] || continue
      mkdir -p -- "$work/src/$(dirname -- "$file")"
      cp -- "$repo/$file" "$work/src/$file"
    done <<<"${edits[$name]}"
    verdict="$(apply_change "$name" "$work/src")"
    rm -rf -- "$work/src"
    if [[ -n "$verdict" ]]; then
      echo "$name: $verdict (the code it breaks has changed: rewrite the change in $list so that it breaks the same behaviour, or remove it with the behaviour)"
      stale=1
    fi
  done
  ((stale)) || echo "all ${#names[@]} changes of $list apply to the sources"
  exit "$stale"
fi

bash scripts/install-deps.sh test

if [[ -n "$keep" ]]; then
  mkdir -p -- "$keep"
  work="$(realpath -- "$keep")"
else
  work="$(mktemp -d "${TMPDIR:-/tmp}/mppt_mutation.XXXXXX")"
  trap 'rm -rf -- "$work"' EXIT
fi
src="$work/src" build="$work/build" logs="$work/logs"
mkdir -p "$src" "$logs"

# The tracked files as they are in the working tree. Only files whose
# contents differ from the copy's are replaced (and so get a new time
# stamp), so that a kept build is rebuilt where it must and only there.
incoming="$work/incoming"
rm -rf -- "$incoming" && mkdir -p -- "$incoming"
git -C "$repo" ls-files -z | tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -xf - -C "$incoming"
find "$src" -name '*.unchanged' -type f -delete
(cd "$incoming" && find . -type f -print0) | while IFS= read -r -d '' f; do
  if ! cmp -s -- "$incoming/$f" "$src/$f"; then
    mkdir -p -- "$(dirname -- "$src/$f")"
    cp -- "$incoming/$f" "$src/$f"
  fi
done
rm -rf -- "$incoming"

# Warnings are not errors here: a change may leave a variable unused.
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMPPT_WERROR=OFF -DMPPT_BUILD_TESTS=ON \
  -DMPPT_BUILD_BENCHMARKS=OFF >"$logs/configure.log" 2>&1 ||
  { echo "run.sh: the copy does not configure; see $logs/configure.log" >&2; exit 2; }

# Runs one tier; prints the names of the tests that failed (none: it passed).
run_tier() {
  local tier="$1" log="$2"
  # The list's own check fails on every change applied (its edit no longer
  # changes the file), so it is left out here.
  ctest --test-dir "$build" -L "^$tier\$" -E '^mutation_faults_still_apply$' -j "$jobs" --timeout 600 >"$log" 2>&1 || true
  sed -n '/The following tests FAILED:/,$p' "$log" | sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) .*/\1/p'
}

tiers=(quick slow)
((quick_only)) && tiers=(quick)

echo "Building the unchanged copy in $work ..."
cmake --build "$build" -j "$jobs" >"$logs/unchanged-build.log" 2>&1 ||
  { echo "run.sh: the unchanged copy does not build; see $logs/unchanged-build.log" >&2; exit 2; }
for tier in "${tiers[@]}"; do
  failed="$(run_tier "$tier" "$logs/unchanged-$tier.log")"
  if [[ -n "$failed" ]]; then
    echo "run.sh: the $tier tier fails without any change (see $logs/unchanged-$tier.log):" >&2
    echo "$failed" | sed 's/^/  /' >&2
    exit 2
  fi
done

declare -a report=() touched=()
uncaught=0
for name in "${names[@]}"; do
  echo "--- $name"
  verdict="$(apply_change "$name" "$src")"
  # apply_change ran in a subshell: what it touched, from the copies it left.
  touched=()
  while IFS= read -r -d '' saved; do touched+=("${saved%.unchanged}"); done < <(find "$src" -name '*.unchanged' -type f -print0)
  if [[ -z "$verdict" ]]; then
    if ! cmake --build "$build" -j "$jobs" >"$logs/$name.build.log" 2>&1; then
      verdict="DOES NOT BUILD (see $logs/$name.build.log): rewrite the change so that it compiles"
    else
      for tier in "${tiers[@]}"; do
        failed="$(run_tier "$tier" "$logs/$name.$tier.log")"
        if [[ -n "$failed" ]]; then
          verdict="caught by the $tier tier: $(echo "$failed" | head -n 5 | paste -sd ' ')"
          (($(echo "$failed" | wc -l) > 5)) && verdict+=" ..."
          break
        fi
      done
      [[ -z "$verdict" ]] && verdict="NOT CAUGHT by the ${tiers[*]} tier(s)"
    fi
  fi
  [[ "$verdict" == caught* ]] || uncaught=1
  echo "    $verdict"
  report+=("$name: $verdict")
  undo_change
done
# Leave a kept build matching the unchanged sources.
[[ -n "$keep" ]] && cmake --build "$build" -j "$jobs" >"$logs/unchanged-rebuild.log" 2>&1

echo
echo "=== Faults and the tests that catch them (logs in $logs$([[ -z "$keep" ]] && echo ', removed at exit')) ==="
printf '%s\n' "${report[@]}"
exit "$uncaught"
