#!/usr/bin/env bash
# Drives the real program with xdotool inside a desktop test session, against the stand-in in local
# mode: the window comes up with its sign-in sheet, a new account signs in by e-mail code, the tray
# toggles the window, a second start shows it again, a second start with a "parlendo://" address
# exits at once, Alt+Space records through the panel without taking the keyboard, the dictation
# reaches the history and the account's history on the stand-in, the tray menu's Quit ends the
# program, and a restart is still signed in. Prints one line per step and exits non-zero at the
# first that fails. Run after a build:
#   bash tools/desktop-session.sh bash tools/drive-desktop.sh
# PARLENDO_PROGRAM names an installed program to drive in place, with the Info.plist it was installed
# with; the stand-in then listens on PARLENDO_STANDIN_PORT, the port that Info.plist's key names.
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
accounts="$profile/accounts.json"
program="${PARLENDO_PROGRAM:-}"
port=0
if [ -n "$program" ]; then
  port="${PARLENDO_STANDIN_PORT:?set it to the port that the publishable key of the program names}"
fi
"$build/server/parlendo-standin" --mode local --port "$port" --log-level info --account-state "$accounts" >"$profile/standin.log" 2>&1 &
pids+=($!)
until_true grep -q "^listening on " "$profile/standin.log" || fail "the stand-in did not start"
url=$(sed -n 's/^listening on //p' "$profile/standin.log" | head -n 1)
# Pointed at the stand-in for dictation and, through the publishable key in the Info.plist beside a
# copy of the program, for sign-in.
plist() { printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>%s</dict></plist>\n' "$1"; }
plist "<key>proxy_base_url</key><string>$url</string>" >"$XDG_CONFIG_HOME/parlendo/group.com.tessaro.parlendo.plist"
if [ -z "$program" ]; then
  mkdir -p "$profile/bin"
  cp "$build/parlendo" "$profile/bin/parlendo"
  key="pk_test_$(printf '%s$' "${url#http://}" | base64 -w0 | tr -d '=')"
  plist "<key>CFBundleIdentifier</key><string>com.tessaro.parlendo</string><key>CFBundleName</key><string>Parlendo</string><key>ClerkPublishableKey</key><string>$key</string>" >"$profile/bin/Info.plist"
  program="$profile/bin/parlendo"
fi
# The stored sign-in state, decoded from the settings file.
auth_state() { python3 -c 'import plistlib,sys; print(plistlib.load(open(sys.argv[1],"rb")).get("authState",b"").decode())' \
  "$XDG_CONFIG_HOME/parlendo/com.tessaro.parlendo.plist" 2>/dev/null; }

"$program" >"$profile/app.log" 2>&1 &
app=$!
pids+=($app)
until_true xdotool search --onlyvisible --name '^Parlendo$' >/dev/null || fail "no main window"
main=$(window_of_size 640x700)
[ -n "$main" ] && ok "main window 640x700" || fail "main window of another size"
tray=$(window_of_size 22x22)
[ -n "$tray" ] || fail "no tray icon"

# Nobody is signed in: the sheet asks for an address.
until_true bash -c "$(declare -f auth_state); auth_state | grep -q '\"isEnabled\":true'" \
  && ok "the gate stores an enabled sign-in state without user" || fail "no sign-in state stored"
# The sheet is a dialog of the main window, with the keyboard already in its address field.
sheet_window() { xdotool search --all --onlyvisible --pid "$app" --name '^Sign In$' 2>/dev/null | head -1; }
sheet_up() { [ -n "$(sheet_window)" ]; }
until_true sheet_up && ok "the sign-in sheet is up: $(xdotool getwindowgeometry "$(sheet_window)" | sed -n 's/.*Geometry: //p')" \
  || fail "no sign-in sheet"
email="new-$$@parlendo.test"
xdotool type --delay 20 "$email"
# Tab reaches "Email me a code" (the hidden code field is skipped).
xdotool key Tab space
code_line() { grep -m1 "code for $email: " "$profile/standin.log"; }
until_true code_line >/dev/null && ok "the stand-in sent a code: $(code_line | sed 's/.*: //')" || fail "no code was sent"
code=$(code_line | sed 's/.*: //')
# The keyboard is in the code field now; type it, on to "Verify code".
xdotool type --delay 20 "$code"
xdotool key Tab space
signed_in() { auth_state | grep -q '"userId":"user_'; }
until_true signed_in && ok "signed in: $(auth_state)" || fail "no user stored after the code"
sheet_gone() { [ -z "$(sheet_window)" ]; }
until_true sheet_gone && ok "the sheet closed itself" || fail "the sheet stayed after the sign-in"
# The gate and the sheet both asked for the sign-in options as the window came up: one load.
loads=$(grep -c "GET /v1/environment?" "$profile/standin.log")
[ "$loads" -eq 1 ] && ok "the sign-in options were loaded once" || fail "the sign-in options were loaded $loads times"

xdotool mousemove --window "$tray" 8 8 click 1
until_true windows_are 1 && ok "a tray click hides the window" || fail "the window stayed"
"$program" || fail "a second start failed"
until_true windows_are 2 && ok "a second start shows the window" || fail "no window after a second start"
timeout 5 "$program" "parlendo://callback?code=1" && ok "a second start with an address hands it over" \
  || fail "a second start with an address did not exit"

history="$XDG_DATA_HOME/Parlendo/transcription_history.json"
focus=$(xdotool getwindowfocus)
# A window manager that keeps Alt+Space for itself (openbox's window menu) leaves the program its
# fallback chord, which it names on its console.
chord=alt+space
grep -q "Dictation uses Ctrl + Alt + Space" "$profile/app.log" && chord=ctrl+alt+space
xdotool key "$chord"
until_true windows_are 3 && ok "$chord shows the panel" || fail "no panel"
[ "$(xdotool getwindowfocus)" = "$focus" ] && ok "the keyboard stays where it was" || fail "the panel took the keyboard"
# The null sink's monitor is the microphone: keep it fed, then speak into it.
paplay --raw -d parlendo_null /dev/zero 2>/dev/null &
pids+=($!)
espeak-ng -w "$profile/speech.wav" "hello from the desktop test. this is a short dictation about the weather today." 2>/dev/null && paplay -d parlendo_null "$profile/speech.wav" 2>/dev/null
xdotool key "$chord"
until_true test -s "$history" && ok "the dictation reached the history" || fail "no history after the stop"
clip_id=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[0]["id"])' "$history")
in_account() { grep -qi "$clip_id" "$accounts" 2>/dev/null; }
until_true in_account && ok "the clip $clip_id reached the account's history" || fail "the clip never reached the account"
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

# A restart stays signed in: the sign-in client's token was kept in the secret store, and once the
# gate has loaded the client it stores the same user again.
user=$(auth_state | sed -n 's/.*"userId":"\([^"]*\)".*/\1/p')
client_loads() { grep -c "GET /v1/client?" "$profile/standin.log"; }
loads=$(client_loads)
"$program" >>"$profile/app.log" 2>&1 &
app=$!
pids+=($app)
until_true bash -c "[ \$(grep -c 'GET /v1/client?' '$profile/standin.log') -gt $loads ]" || fail "no client load after the restart"
until_true bash -c "$(declare -f auth_state); auth_state | grep -q '\"userId\":\"$user\"'" \
  && ok "a restart is still signed in as $user" || fail "signed out after a restart: $(auth_state)"
