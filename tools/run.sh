#!/usr/bin/env bash
# Installs the dependencies, builds the stand-in services and runs them in local mode (PocketSphinx
# transcription, rule-based polishing, sign-in by e-mail code with the codes printed here) on
# 127.0.0.1, in the foreground; it prints "listening on <URL>" and the publishable key that names
# its sign-in service. Stop it with Ctrl+C. The port is fixed (PARLENDO_STANDIN_PORT, 8787 unless
# set) because the build writes that key into Info.plist, where the program reads it. Extra
# arguments go to parlendo-standin (for example --log-level debug). PARLENDO_BUILD_DIR names
# another build folder than build/default.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${PARLENDO_BUILD_DIR:-build/default}"
port="${PARLENDO_STANDIN_PORT:-8787}"
# "pk_test_" and the unpadded base64 of "<host>$", as the sign-in service writes its keys.
key="pk_test_$(printf '127.0.0.1:%s$' "$port" | base64 -w0 | tr -d '=')"
bash tools/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DPARLENDO_CLERK_PUBLISHABLE_KEY=$key"
# Only what is run here, so a half-finished part elsewhere in the tree cannot stop it.
cmake --build "$build" --target parlendo-standin
exec "$build/server/parlendo-standin" --mode local --port "$port" --log-level info "$@"
