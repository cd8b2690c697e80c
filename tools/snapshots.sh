#!/usr/bin/env bash
# Draws every state of the main window, the sign-in and settings sheets and the recording panel offscreen
# into PNGs under build/default/snapshots (or the folder given), after building what it needs.
# With --docs it draws them into a scratch folder and writes the README's two pictures into docs/,
# their colours reduced so that they stay small: the main window with a few clips and the recording panel.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${PARLENDO_BUILD_DIR:-build/default}"
docs=""
if [ "${1:-}" = "--docs" ]; then
  docs=docs
  shift
fi
out="${1:-$build/snapshots}"
[ -n "$docs" ] && out="$build/snapshots-docs"
mkdir -p "$out"
cmake --build "$build" --target view_snapshots settings_snapshots docs_pictures >/dev/null
QT_QPA_PLATFORM=offscreen "$build/tests/view_snapshots" "$out"
QT_QPA_PLATFORM=offscreen "$build/tests/settings_snapshots" "$out"
if [ -n "$docs" ]; then
  QT_QPA_PLATFORM=offscreen "$build/tests/docs_pictures" "$out/main-done.png" "$docs/main-window.png"
  QT_QPA_PLATFORM=offscreen "$build/tests/docs_pictures" "$out/panel-recording.png" "$docs/recording-panel.png"
  ls -l "$docs"/*.png
fi
