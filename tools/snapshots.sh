#!/usr/bin/env bash
# Draws every state of the main window, the sign-in and settings sheets and the recording panel offscreen
# into PNGs under build/default/snapshots (or the folder given), after building what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${PARLENDO_BUILD_DIR:-build/default}"
out="${1:-$build/snapshots}"
cmake --build "$build" --target view_snapshots settings_snapshots >/dev/null
QT_QPA_PLATFORM=offscreen "$build/tests/view_snapshots" "$out"
QT_QPA_PLATFORM=offscreen "$build/tests/settings_snapshots" "$out"
