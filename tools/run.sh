#!/usr/bin/env bash
# Installs the dependencies, builds the default preset and runs the stand-in dictation server in
# local mode (PocketSphinx transcription, rule-based polishing) on a free port of 127.0.0.1, in the
# foreground; it prints "listening on <URL>". Stop it with Ctrl+C. Extra arguments go to
# parlendo-standin (for example --port 8080 or --log-level debug).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake --preset default
cmake --build --preset default
exec build/default/server/parlendo-standin --mode local --port 0 --log-level info "$@"
