#!/usr/bin/env bash
# Formats the C and C++ sources tracked by git with .clang-format.
#   format.sh           rewrite the files in place
#   format.sh --check   change nothing; list the files that are not formatted
#                       and exit 1 if there are any
#   format.sh [--check] FILE...   only these files
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
if [[ "${1:-}" == "--check" ]]; then
  check=true
  shift
fi
for arg in "$@"; do
  if [[ "$arg" == -* ]]; then
    echo "format.sh: unknown option '$arg' (the only option is --check)" >&2
    exit 2
  fi
done

format=$(command -v clang-format || command -v clang-format-14 || true)
if [[ -z "$format" ]]; then
  echo "format.sh: clang-format not found; install it with: bash scripts/install-deps.sh test" >&2
  exit 2
fi

files=()
if (($# > 0)); then
  files=("$@")
else
  while IFS= read -r -d '' f; do files+=("$f"); done \
    < <(git ls-files -z -- '*.c' '*.h' '*.cpp' '*.hpp')
fi
((${#files[@]} > 0)) || exit 0

if ! $check; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$format" -i --style=file
  exit 0
fi

unformatted=0
for f in "${files[@]}"; do
  if ! "$format" --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "$f"
    unformatted=$((unformatted + 1))
  fi
done
if ((unformatted > 0)); then
  echo "format.sh: $unformatted file(s) not formatted; run scripts/format.sh" >&2
  exit 1
fi
