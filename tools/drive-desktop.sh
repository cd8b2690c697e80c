#!/usr/bin/env bash
# Drives the real program with xdotool inside a desktop test session, against the stand-in in local
# mode: the window comes up, the tray toggles it, a second start shows it again, a second start with
# a "parlendo://" address exits at once, Alt+Space records through the panel without taking the
# keyboard and the dictation reaches the history, and the tray menu's Quit ends the program. Prints one line
# per step and exits non-zero at the first that fails. Run after a build:
#   bash tools/desktop-session.sh bash tools/drive-desktop.sh
set -uo pipefail
cd "$(dirname "$0")/.."
build="${PARLENDO_BUILD_DIR:-build/default}"
profile=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$profile"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  tail -n 5 "$profile/standin.log" "$profile/app.log" 2>/dev/null | sed "s/^/  /"
  for w in $(xdotool search --onlyvisible --pid "${app:-0}" 2>/dev/null); do
    echo "  window $w $(xdotool getwindowgeometry "$w" | tr -s ' \n' ' ')"
  done
  exit 1
}
ok() { echo "ok: $*"; }
# Polls for up to 10 s.
until_true() { for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done; return 1; }
visible_windows() { xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l; }
windows_are() { [ "$(visible_windows)" -eq "$1" ]; }
window_of_size() { for w in $(xdotool search --pid "$app"); do
  [ "$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: //p')" = "$1" ] && echo "$w"; done | head -1; }

export XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data"
mkdir -p "$XDG_CONFIG_HOME/parlendo"
"$build/server/parlendo-standin" --mode local --port 0 --log-level info >"$profile/standin.log" 2>&1 &
pids+=($!)
until_true grep -q "^listening on " "$profile/standin.log" || fail "the stand-in did not start"
url=$(sed -n 's/^listening on //p' "$profile/standin.log" | head -n 1)
# Pointed at the stand-in, and signed in as the sign-in service would leave it.
auth=$(printf '{"isEnabled":true,"userId":"user_local","updatedAt":800000000}' | base64 -w0)
plist() { printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>%s</dict></plist>\n' "$1"; }
plist "<key>proxy_base_url</key><string>$url</string>" >"$XDG_CONFIG_HOME/parlendo/group.com.tessaro.parlendo.plist"
plist "<key>authState</key><data>$auth</data>" >"$XDG_CONFIG_HOME/parlendo/com.tessaro.parlendo.plist"

"$build/parlendo" >"$profile/app.log" 2>&1 &
app=$!
pids+=($app)
until_true xdotool search --onlyvisible --name '^Parlendo$' >/dev/null || fail "no main window"
main=$(window_of_size 640x700)
[ -n "$main" ] && ok "main window 640x700" || fail "main window of another size"
tray=$(window_of_size 22x22)
[ -n "$tray" ] || fail "no tray icon"

xdotool mousemove --window "$tray" 8 8 click 1
until_true windows_are 1 && ok "a tray click hides the window" || fail "the window stayed"
"$build/parlendo" || fail "a second start failed"
until_true windows_are 2 && ok "a second start shows the window" || fail "no window after a second start"
timeout 5 "$build/parlendo" "parlendo://callback?code=1" && ok "a second start with an address hands it over" \
  || fail "a second start with an address did not exit"

history="$XDG_DATA_HOME/Parlendo/transcription_history.json"
focus=$(xdotool getwindowfocus)
xdotool key alt+space
until_true windows_are 3 && ok "Alt+Space shows the panel" || fail "no panel"
[ "$(xdotool getwindowfocus)" = "$focus" ] && ok "the keyboard stays where it was" || fail "the panel took the keyboard"
# The null sink's monitor is the microphone: keep it fed, then speak into it.
paplay --raw -d parlendo_null /dev/zero 2>/dev/null &
pids+=($!)
espeak-ng -w "$profile/speech.wav" "hello from the desktop test. this is a short dictation about the weather today." 2>/dev/null && paplay -d parlendo_null "$profile/speech.wav" 2>/dev/null
xdotool key alt+space
until_true test -s "$history" && ok "the dictation reached the history" || fail "no history after the stop"
log="$XDG_DATA_HOME/Parlendo/pipeline_logs/pipeline-com-tessaro-parlendo.jsonl"
echo "   hotkey to microphone running: $(grep -m1 '"event":"audioCapture.started"' "$log" | sed -n 's/.*"relativeMs":\([0-9]*\).*/\1/p') ms"
stopped=$(date +%s%N)
until_true windows_are 2 && ok "the panel hides $((($(date +%s%N) - stopped) / 1000000)) ms after the clip was saved" \
  || fail "the panel stayed"

# The menu, not the tray's tooltip: a window of its own of at least two entries' height.
tray_menu() { for w in $(xdotool search --onlyvisible --pid "$app"); do
  geometry=$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: //p')
  [ "$geometry" != 640x700 ] && [ "${geometry#*x}" -ge 40 ] && echo "$w"; done | head -1; }
has_tray_menu() { [ -n "$(tray_menu)" ]; }
running() { kill -0 "$app" 2>/dev/null; }
# Under a bare X server the menu opens under the pointer and may miss the first selection:
# open it again then.
for attempt in 1 2 3; do
  xdotool mousemove --window "$tray" 8 8 click 3
  until_true has_tray_menu || continue
  menu=$(tray_menu)
  height=$(xdotool getwindowgeometry "$menu" | sed -n 's/.*Geometry: [0-9]*x//p')
  # "Quit Parlendo" is the last entry.
  xdotool mousemove --window "$menu" 40 $((height - 12)) click 1
  until_true bash -c "! kill -0 $app 2>/dev/null" && break
  xdotool key Escape
done
running && fail "still running after Quit" || ok "Quit Parlendo in the tray menu quits (menu opened $attempt times)"
wait "$app"; rc=$?
[ "$rc" -eq 0 ] && ok "the program exited cleanly" || fail "exit status $rc"
