#!/usr/bin/env bash
# Installs the dependencies, builds the stand-in dictation server and runs it in local mode
# (PocketSphinx transcription, rule-based polishing) on a free port of 127.0.0.1, in the
# foreground; it prints "listening on <URL>". Stop it with Ctrl+C. Extra arguments go to
# parlendo-standin (for example --port 8080 or --log-level debug). PARLENDO_BUILD_DIR names
# another build folder than build/default.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${PARLENDO_BUILD_DIR:-build/default}"
bash tools/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Only what is run here, so a half-finished part elsewhere in the tree cannot stop it.
cmake --build "$build" --target parlendo-standin
exec "$build/server/parlendo-standin" --mode local --port 0 --log-level info "$@"
