#!/usr/bin/env bash
# The full check: installs dependencies, builds, runs every test label inside a desktop test
# session, then builds with AddressSanitizer + UndefinedBehaviorSanitizer and runs the unit label,
# then builds the Release configuration that users build, which must compile without a warning too
# (its tests are the same code and are not run again), and last builds the fuzz targets with clang
# and runs each for a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

cmake --preset default
cmake --build --preset default
bash tools/desktop-session.sh ctest --preset default

cmake --preset asan
cmake --build --preset asan
ctest --preset asan

cmake --preset release
cmake --build --preset release

bash tools/fuzz.sh
