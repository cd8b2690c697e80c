#!/usr/bin/env bash
# Drives the real program's settings sheet with xdotool inside a desktop test session: the gear
# opens the sheet over the main window, the launch-at-login switch writes the autostart entry and
# removes it again, the close button closes the sheet and the gear opens a new one. Prints one line
# per step and exits non-zero at the first that fails. Run after a build:
#   bash tools/desktop-session.sh bash tools/drive-settings.sh
set -uo pipefail
cd "$(dirname "$0")/.."
build="${PARLENDO_BUILD_DIR:-build/default}"
profile=$(mktemp -d)
app=0
cleanup() {
  kill "$app" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$profile"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  tail -n 5 "$profile/app.log" | sed "s/^/  /"
  exit 1
}
ok() { echo "ok: $*"; }
# Polls for up to 10 s.
until_true() { for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done; return 1; }
sheet_shown() { xdotool search --onlyvisible --name '^Settings$' >/dev/null 2>&1; }
sheet_gone() { ! sheet_shown; }

export XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data"
mkdir -p "$XDG_CONFIG_HOME/parlendo"
entry="$XDG_CONFIG_HOME/autostart/parlendo.desktop"
# A stored user, so that no sign-in sheet comes up.
python3 - "$XDG_CONFIG_HOME/parlendo/com.tessaro.parlendo.plist" <<'PY'
import json, plistlib, sys
state = json.dumps({"isEnabled": True, "userId": "user_1", "updatedAt": 0}).encode()
plistlib.dump({"authState": state}, open(sys.argv[1], "wb"))
PY
"$build/parlendo" >"$profile/app.log" 2>&1 &
app=$!
until_true xdotool search --onlyvisible --name '^Parlendo$' >/dev/null || fail "no main window"
main=$(xdotool search --onlyvisible --name '^Parlendo$' | head -n 1)
sleep 0.5
# A stored user sees no sign-in sheet.
xdotool search --onlyvisible --name '^Sign In$' >/dev/null 2>&1 && fail "a signed-in user was asked to sign in"
# Positions in the 640 × 700 main window and the 500 × 400 sheet: the gear, the switch, the close
# button.
xdotool mousemove --window "$main" 612 21 click 1
until_true sheet_shown || fail "the gear opened no settings sheet"
sheet=$(xdotool search --onlyvisible --name '^Settings$' | head -n 1)
ok "settings sheet $(xdotool getwindowgeometry "$sheet" | sed -n 's/.*Geometry: //p') over the main window"
sleep 0.3
xdotool mousemove --window "$sheet" 431 265 click 1
until_true test -f "$entry" || fail "switching launch at login on wrote no autostart entry"
grep -q "^Exec=\"$(readlink -f "$build/parlendo")\"$" "$entry" || fail "the entry starts something else: $(cat "$entry")"
ok "autostart entry written for this program"
xdotool mousemove --window "$sheet" 431 265 click 1
until_true test ! -f "$entry" || fail "switching launch at login off left the entry"
ok "autostart entry removed"
xdotool mousemove --window "$sheet" 452 37 click 1
until_true sheet_gone || fail "the close button left the sheet open"
ok "sheet closed"
xdotool mousemove --window "$main" 612 21 click 1
until_true sheet_shown || fail "the gear opened no second sheet"
ok "the gear opens the sheet again"
