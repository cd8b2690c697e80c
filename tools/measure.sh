#!/usr/bin/env bash
# Measures the real program as a user meets it and prints the figures as a table: start to the main
# window drawn, idle CPU, wake-ups and memory, Alt+Space to the microphone running, the CPU a
# recording takes, the stop to the finalize request reaching the server, the finished text to the
# paste keys and to the target having it, and the memory of a long dictation. Runs inside a private desktop session (it starts one itself), against the
# stand-in services in local mode. Not pass/fail.
#   usage: bash tools/measure.sh [--idle-seconds N] [--long-minutes M] [--starts K] [--stop-seconds S]
# PARLENDO_BUILD_DIR names the build to measure (build/release when it exists, else build/default).
set -euo pipefail
cd "$(dirname "$0")/.."

idle_seconds=60
long_minutes=30
starts=7
stop_seconds=60
while [ $# -gt 0 ]; do
  case "$1" in
    --idle-seconds) idle_seconds=$2; shift 2 ;;
    --long-minutes) long_minutes=$2; shift 2 ;;
    --starts) starts=$2; shift 2 ;;
    --stop-seconds) stop_seconds=$2; shift 2 ;;
    *) echo "usage: $0 [--idle-seconds N] [--long-minutes M] [--starts K] [--stop-seconds S]" >&2; exit 2 ;;
  esac
done

if [ -z "${PARLENDO_MEASURE_SESSION:-}" ]; then
  build="${PARLENDO_BUILD_DIR:-}"
  if [ -z "$build" ]; then
    build=build/default
    [ -f build/release/build.ninja ] && build=build/release
  fi
  cmake --build "$build" --target parlendo parlendo-standin floor_window floor_capture floor_paste floor_post \
    floor_waveform >/dev/null
  cmake --build "$build" --target bench_History >/dev/null 2>&1 || true
  # The upload flush is measured by its benchmark, where a build has one.
  cmake --build "$build" --target bench_AccountSync >/dev/null 2>&1 || true
  PARLENDO_MEASURE_SESSION=1 PARLENDO_BUILD_DIR="$build" exec bash tools/desktop-session.sh \
    bash "$0" --idle-seconds "$idle_seconds" --long-minutes "$long_minutes" --starts "$starts" \
    --stop-seconds "$stop_seconds"
fi

build="$PARLENDO_BUILD_DIR"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The short dictation: one spoken sentence. The long one: a spoken paragraph over and over, as raw
# 16 kHz 16-bit mono, half as long again as the dictation: read at full speed, capture keeps less
# than it is handed (three quarters to nine tenths here), and it holds at most 1800 s anyway.
espeak-ng -w "$work/speech.wav" "hello from the measurement. this is a short dictation about the weather today." 2>/dev/null
espeak-ng -w "$work/paragraph.wav" "Dear team, thank you for the meeting this morning. I will send the \
notes by Friday, and we can review the budget next week. Please add your comments to the shared \
document before then. Kind regards." 2>/dev/null
sox "$work/paragraph.wav" -r 16000 -c 1 -b 16 -e signed-integer -t raw "$work/paragraph.raw"
paragraph_bytes=$(stat -c %s "$work/paragraph.raw")
wanted_bytes=$(python3 -c "print(int($long_minutes * 60 * 1.5) * 16000 * 2)")
: >"$work/long.raw"
while [ "$(stat -c %s "$work/long.raw")" -lt "$wanted_bytes" ]; do cat "$work/paragraph.raw" >>"$work/long.raw"; done
truncate -s "$wanted_bytes" "$work/long.raw"
echo "measure: ${paragraph_bytes} bytes of paragraph, $long_minutes min of audio for the long dictation" >&2

PYTHONDONTWRITEBYTECODE=1 python3 tools/measure_desktop.py --program "$build/parlendo" --standin "$build/server/parlendo-standin" \
  --floor-window "$build/bench/floor_window" --floor-capture "$build/bench/floor_capture" \
  --profile "$work/profile" --speech "$work/speech.wav" --long-audio "$work/long.raw" \
  --long-minutes "$long_minutes" --idle-seconds "$idle_seconds" --starts "$starts" --stop-seconds "$stop_seconds" \
  --floor-paste "$build/bench/floor_paste" --floor-post "$build/bench/floor_post" \
  --floor-waveform "$build/bench/floor_waveform" >"$work/figures.json"

# bench_json NAME FILTER REPETITIONS OUT: the benchmark's figures as JSON, {} where it is not built.
bench_json() {
  if [ -x "$build/bench/$1" ]; then
    "$build/bench/$1" --benchmark_filter="$2" --benchmark_repetitions="$3" \
      --benchmark_format=json >"$4" 2>/dev/null || echo '{}' >"$4"
  else
    echo '{}' >"$4"
  fi
}
# Every queue size the flush's benchmark has gets a row.
bench_json bench_AccountSync 'BM_FlushQueuedUpserts/' 3 "$work/flush.json"
bench_json bench_History 'BM_LoadHistory' 5 "$work/history.json"

python3 - "$work/figures.json" "$build" "$idle_seconds" "$work/flush.json" "$work/history.json" <<'PY'
import json, statistics, sys
figures = json.load(open(sys.argv[1]))
build, idle_seconds = sys.argv[2], sys.argv[3]
ms = lambda values: f"{round(statistics.median(values) * 1000)} ms (median of {len(values)}; " \
    f"{round(min(values) * 1000)}–{round(max(values) * 1000)})"
percent = lambda values: f"{statistics.median(values) * 100:.1f} % (median of {len(values)}; " \
    f"{min(values) * 100:.1f}–{max(values) * 100:.1f})"
runs = figures["dictations"]
long = figures["long"]
floor_starts = figures["floor_window_starts"]
stop = figures["stop_path"]
rows = [
    (f"start to main window drawn, {figures['history_clips']} clips in the history", ms(figures["starts"]) +
        f" (mapped at {ms(figures['start_maps'])}); floor (bench/floors/floor_window): {ms(floor_starts)} "
        f"(mapped at {ms(figures['floor_window_maps'])}); "
        f"{statistics.median(figures['starts']) / statistics.median(floor_starts):.1f}×"),
]
for key, where in (("idle", "window open"), ("idle_tray", "in the tray")):
    idle, floor = figures[key], figures["floor_" + key]
    rows += [
        (f"idle CPU over {idle_seconds} s, {where}", f"{idle['cpu_seconds']:.2f} s"),
        (f"idle wake-ups over {idle_seconds} s, {where}", f"{idle['wakeups']} (" + (", ".join(
            f"{name}: {count}" for name, count in sorted(idle["busy_threads"].items())) or "no thread woke") +
            f"; {idle['threads']} threads, {idle['threads_started']} started and {idle['threads_ended']} ended; "
            f"{idle['server_lines']} requests to the server)"),
        (f"idle RSS, {where}, {figures['history_clips']} clips", f"{idle['rss_mib']:.1f} MiB; floor (bench/floors/floor_window, "
            f"{'shown' if key == 'idle' else 'unmapped'}): {floor['rss_mib']:.1f} MiB; "
            f"{idle['rss_mib'] / floor['rss_mib']:.2f}×"),
    ]
rows += [
    ("Alt+Space to capture running", ms([r["hotkey_to_capture"] for r in runs]) +
        f"; to the pipeline's start {round(statistics.median(r['hotkey_to_pipeline'] for r in runs) * 1000)} ms; "
        f"floor (bench/floors/floor_capture): {ms(figures['capture_floor'])}; "
        f"{statistics.median(r['hotkey_to_capture'] for r in runs) / statistics.median(figures['capture_floor']):.1f}×"),
    ("Alt+Space to first captured audio", ms([r["hotkey_to_first_audio"] for r in runs])),
    ("CPU while recording, share of a core", f"{percent([r['recording_cpu'] for r in runs])}, of which the "
        f"main thread {percent([r['recording_main_cpu'] for r in runs])}; floor "
        f"(bench/floors/floor_waveform, the two waves for {statistics.median(r['recording_seconds'] for r in runs):.0f} s): "
        f"{percent(figures['floor_recording_cpu'])}; "
        f"{statistics.median(r['recording_cpu'] for r in runs) / statistics.median(figures['floor_recording_cpu']):.1f}×"),
    (f"stop to finalize request on the wire, {stop['captured_seconds']:.0f} s dictation",
        ms(stop["stop_to_finalize"]) + f"; floor (bench/floors/floor_post, the same bytes from memory): "
        f"{ms(stop['floor'])}; {statistics.median(stop['stop_to_finalize']) / statistics.median(stop['floor']):.1f}×"),
    (f"completion to paste keys posted, {figures['history_clips']} clips in the history",
        ms([r["completion_to_paste"] for r in runs]) + "; floor (bench/floors/floor_paste, set the clipboard and "
        f"post Ctrl+V): {ms(figures['floor_paste'])}; "
        f"{statistics.median(r['completion_to_paste'] for r in runs) / statistics.median(figures['floor_paste']):.1f}×"),
    (f"completion to the pasted text fetched by the target, {figures['history_clips']} clips",
        ms([r["completion_to_served"] for r in runs]) + "; floor (floor_paste, from the line that asks it for "
        f"a paste): {ms(figures['floor_served'])}; "
        f"{statistics.median(r['completion_to_served'] for r in runs) / statistics.median(figures['floor_served']):.1f}×"),
    (f"longest main-window stall after a paste, {figures['history_clips']} clips",
        ms([r["stall_after_paste"] for r in runs]) + "; floor (the same probe after floor_paste's paste): "
        f"{ms(figures['floor_stall'])}"),
    (f"peak RSS, {long['captured_seconds'] / 60:.0f}-minute dictation", f"{long['peak_rss_mib']:.1f} MiB "
        f"({long['captured_seconds']:.0f} s captured, delivered via {long['method']}); "
        f"{long['rss_before_mib']:.1f} MiB before it, {long['rss_after_mib']:.1f} MiB once delivered"),
]
flushes = {}
for b in json.load(open(sys.argv[4])).get("benchmarks", []):
    if b.get("run_type") == "iteration":
        flushes.setdefault(int(b["run_name"].split("/")[1]), []).append(b["real_time"] / 1000)
for clips, flush in sorted(flushes.items()):
    rows.append((f"flush of {clips} queued clips", f"{statistics.median(flush):.2f} s (median of {len(flush)}; "
                 f"{min(flush):.2f}–{max(flush):.2f}; bench_AccountSync, stand-in in-process on loopback)"))
loads = {}
for b in json.load(open(sys.argv[5])).get("benchmarks", []):
    if b.get("run_type") == "iteration":
        loads.setdefault(b["run_name"], []).append(b["real_time"])
if "BM_LoadHistory" in loads and "BM_LoadHistoryFloor" in loads:
    load, floor = statistics.median(loads["BM_LoadHistory"]), statistics.median(loads["BM_LoadHistoryFloor"])
    rows.append(("history load, 1000 clips", f"{load:.2f} ms (median of {len(loads['BM_LoadHistory'])}; "
                 f"bench_History); floor (simdjson on-demand into the same structs): {floor:.2f} ms; "
                 f"{load / floor:.1f}×"))
print(f"Figures of {build}/parlendo")
print()
print("| measure | value |")
print("|---|---|")
for name, value in rows:
    print(f"| {name} | {value} |")
PY
