#!/usr/bin/env bash
# Runs a libFuzzer binary for a bounded time; any crash or sanitizer report fails.
#   run.sh FUZZER SECONDS
set -euo pipefail
fuzzer="$1"
seconds="$2"
corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
"$fuzzer" "$corpus" -max_total_time="$seconds" -print_final_stats=1 -max_len=4096 2>&1 | tail -n 20
exit "${PIPESTATUS[0]}"
