#!/usr/bin/env bash
# Measures the program as a user meets it, inside a desktop test session: cold start to the main
# window shown, then idle memory and idle CPU with wake-ups over a minute. Not pass/fail.
#   usage: bash tools/desktop-session.sh bash tools/bench-desktop.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${PARLENDO_BUILD_DIR:-build/default}"
seconds="${1:-60}"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT

ticks() { # user+system CPU ticks of the process
  awk '{print $14 + $15}' "/proc/$1/stat"
}
switches() { # context switches of its main thread, where the event loop runs
  awk '/ctxt_switches/ {n += $2} END {print n}' "/proc/$1/task/$1/status"
}

start=$(date +%s%N)
XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data" "$build/parlendo" >/dev/null 2>&1 &
pid=$!
xdotool search --sync --onlyvisible --name '^Parlendo$' >/dev/null
shown=$(date +%s%N)
echo "cold start to window shown: $(((shown - start) / 1000000)) ms"
sleep 3
t0=$(ticks "$pid"); s0=$(switches "$pid")
sleep "$seconds"
t1=$(ticks "$pid"); s1=$(switches "$pid")
echo "idle RSS: $(awk '/VmRSS/ {print $2 / 1024 " MB"}' "/proc/$pid/status")"
echo "idle CPU over ${seconds} s: $((t1 - t0)) ticks of $(getconf CLK_TCK)/s; main-thread wake-ups: $((s1 - s0)); threads: $(ls /proc/$pid/task | wc -l)"
kill "$pid"
wait "$pid" 2>/dev/null || true
