#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset) and runs them.
#   bash tools/fuzz.sh                   every target for 10 seconds (the smoke run of tools/test.sh)
#   bash tools/fuzz.sh TARGET SECONDS    one target for longer, e.g. bash tools/fuzz.sh plist 600
# Targets are the folders of fuzz/ that hold a corpus. Inputs that reach new code are kept in
# build/fuzz/corpus/TARGET (the seeds in fuzz/TARGET/corpus are only read); a failing input is
# written to build/fuzz/crashes/TARGET/ and the run exits non-zero with the fuzzer's report.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 0 ] && [ $# -ne 2 ]; then
  echo "usage: $0 [TARGET SECONDS]" >&2
  exit 2
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

if [ $# -eq 2 ]; then
  targets=("$1")
  seconds=$2
else
  targets=()
  for dir in fuzz/*/corpus; do
    name=${dir#fuzz/}
    targets+=("${name%/corpus}")
  done
  seconds=10
fi

# The targets' scratch files go to a folder of this run.
TMPDIR=$(mktemp -d)
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=0
for target in "${targets[@]}"; do
  program=build/fuzz/fuzz/fuzz_$target
  if [ ! -x "$program" ] || [ ! -d "fuzz/$target/corpus" ]; then
    echo "no fuzz target named $target" >&2
    exit 2
  fi
  corpus=build/fuzz/corpus/$target
  crashes=build/fuzz/crashes/$target
  report=build/fuzz/logs/$target.log
  mkdir -p "$corpus" "$crashes" "$(dirname "$report")"
  if "$program" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 \
      -artifact_prefix="$crashes/" "$corpus" "fuzz/$target/corpus" >"$report" 2>&1; then
    echo "fuzz $target: clean, $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$report" | grep -o '[0-9]*$') runs in ${seconds} s"
  else
    echo "fuzz $target: FAILED (inputs in $crashes)"
    tail -n 60 "$report"
    failed=1
  fi
done
exit $failed
