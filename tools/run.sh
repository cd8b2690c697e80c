#!/usr/bin/env bash
# Installs the dependencies, builds, starts the stand-in services in local mode (PocketSphinx
# transcription, rule-based polishing, sign-in by e-mail code with the codes printed here, the
# account routes) on 127.0.0.1 and the program pointed at them, in a profile of its own under the
# build folder (build/default/profile: settings, history and log; its sign-in and device tokens are
# keyring items marked with that folder), so a trial never touches your own. Quitting the program
# from its tray menu, or Ctrl+C, stops both. Without an X display only the stand-in runs. The port
# is fixed (PARLENDO_STANDIN_PORT, 8787 unless set) because the build writes the publishable key
# that names it into Info.plist, where the program reads it. The build is the `default` preset's,
# whose key names port 8787, so the tests and benchmarks build on the same objects; another port
# only rewrites Info.plist. Extra arguments go to parlendo-standin (for example --log-level debug).
# PARLENDO_BUILD_DIR names another build folder than build/default.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${PARLENDO_BUILD_DIR:-build/default}"
port="${PARLENDO_STANDIN_PORT:-8787}"
# "pk_test_" and the unpadded base64 of "<host>$", as the sign-in service writes its keys.
key="pk_test_$(printf '127.0.0.1:%s$' "$port" | base64 -w0 | tr -d '=')"
bash tools/install-deps.sh
# A folder the preset already configured with this key is left to ninja, which configures again
# itself when a CMakeLists.txt changed.
cache="$build/CMakeCache.txt"
if ! { [ -f "$build/build.ninja" ] && grep -qx "PARLENDO_CLERK_PUBLISHABLE_KEY:STRING=$key" "$cache" &&
  grep -qx "PARLENDO_WERROR:BOOL=ON" "$cache"; }; then
  cmake --preset default -B "$build" "-DPARLENDO_CLERK_PUBLISHABLE_KEY=$key" >/dev/null
fi
# Only what is run here, so a half-finished part elsewhere in the tree cannot stop it.
cmake --build "$build" --target parlendo-standin parlendo

if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: no X display (DISPLAY is not set): starting only the stand-in services."
  exec "$build/server/parlendo-standin" --mode local --port "$port" --log-level info "$@"
fi

profile="$(pwd)/$build/profile"
mkdir -p "$profile/config/parlendo" "$profile/data"
log="$profile/standin.log"
: > "$log"
"$build/server/parlendo-standin" --mode local --port "$port" --log-level info "$@" > >(tee "$log") 2>&1 &
standin=$!
trap 'kill "$standin" 2>/dev/null; wait "$standin" 2>/dev/null || true' EXIT
url=""
for _ in $(seq 100); do
  url=$(sed -n 's/^listening on //p' "$log" | head -n 1)
  [ -n "$url" ] && break
  kill -0 "$standin" 2>/dev/null || { echo "run.sh: the stand-in did not start" >&2; exit 1; }
  sleep 0.1
done
[ -n "$url" ] || { echo "run.sh: the stand-in did not say where it listens" >&2; exit 1; }

# The dictation server's address, as the program's shared settings suite holds it.
cat > "$profile/config/parlendo/group.com.tessaro.parlendo.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>proxy_base_url</key>
	<string>$url</string>
</dict>
</plist>
PLIST

echo "run.sh: Parlendo runs in $profile against $url"
# The closing hint names the key the program says it took for dictation.
XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data" "$build/parlendo" | while IFS= read -r line; do
  printf '%s\n' "$line"
  case "$line" in
    "[GlobalHotkey] Dictation uses "*)
      keys="${line#"[GlobalHotkey] Dictation uses "}"
      keys="${keys%% in place of *}"
      echo "run.sh: sign in from the main window with any e-mail address; the code appears above on the stand-in's console. Then press $keys, speak, press $keys again."
      ;;
    "[GlobalHotkey] No hotkey"*)
      echo "run.sh: sign in from the main window with any e-mail address; the code appears above on the stand-in's console. Then dictate with the main window's record button."
      ;;
  esac
done
