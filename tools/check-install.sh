#!/usr/bin/env bash
# Checks the installed program as a user gets it: lays the build out with `cmake --install` into a
# temporary folder (or unpacks the Debian package given, with dpkg -x), checks the tree (the program
# with its Info.plist, the link in bin/, the desktop entry that claims "parlendo://" addresses, the
# icon), then starts the program from that tree. When its Info.plist names the stand-in's sign-in
# service (a build configured as tools/run.sh does), tools/drive-desktop.sh drives the installed
# program through sign-in and a dictation; otherwise it only waits for the main window.
#   usage: bash tools/desktop-session.sh bash tools/check-install.sh [PACKAGE.deb]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${PARLENDO_BUILD_DIR:-build/default}"
root=$(mktemp -d)
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
ok() { echo "ok: $*"; }

if [ $# -ge 1 ]; then
  dpkg-deb -x "$1" "$root"
  prefix="$root/usr"
  ok "unpacked $(basename "$1")"
else
  DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
  prefix="$root/usr"
  ok "installed $build"
fi

home="$prefix/libexec/parlendo"
[ -x "$home/parlendo" ] || fail "no program in libexec/parlendo"
[ -f "$home/Info.plist" ] || fail "no Info.plist beside the program"
[ -f "$home/libparlendo-keyring.so" ] || fail "no keyring module beside the program"
[ -f "$home/libparlendo-sound.so" ] || fail "no sound module beside the program"
[ -f "$home/libparlendo-http.so" ] || fail "no HTTP module beside the program"
[ "$(readlink "$prefix/bin/parlendo")" = "../libexec/parlendo/parlendo" ] || fail "bin/parlendo is not the relative link"
entry="$prefix/share/applications/parlendo.desktop"
grep -qx 'MimeType=x-scheme-handler/parlendo;' "$entry" || fail "the desktop entry does not claim parlendo://"
grep -qx 'Exec=parlendo %u' "$entry" || fail "the desktop entry does not pass the address on"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry" || fail "invalid desktop entry"; fi
[ -f "$prefix/share/icons/hicolor/scalable/apps/parlendo.svg" ] || fail "no icon"
ok "tree: program, Info.plist, keyring, sound and HTTP modules, link, desktop entry, icon"

# The sign-in service the Info.plist names: "127.0.0.1:PORT" for the stand-in.
service=$(python3 -c '
import base64, plistlib, sys
key = plistlib.load(open(sys.argv[1], "rb")).get("ClerkPublishableKey", "")
body = key.split("_", 2)[2] if key.startswith(("pk_test_", "pk_live_")) else ""
try:
    print(base64.b64decode(body + "=" * (-len(body) % 4)).decode().rstrip("$"))
except Exception:
    pass
' "$home/Info.plist")
if [[ "$service" =~ ^127\.0\.0\.1:([0-9]+)$ ]]; then
  ok "the Info.plist names the stand-in on port ${BASH_REMATCH[1]}: driving the installed program"
  PARLENDO_PROGRAM="$prefix/bin/parlendo" PARLENDO_STANDIN_PORT="${BASH_REMATCH[1]}" \
    PARLENDO_BUILD_DIR="$build" bash tools/drive-desktop.sh
else
  profile="$root/profile"
  XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data" "$prefix/bin/parlendo" >"$root/app.log" 2>&1 &
  app=$!
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Parlendo$' >/dev/null && break
    kill -0 "$app" 2>/dev/null || { cat "$root/app.log"; fail "the installed program exited"; }
    sleep 0.1
  done
  xdotool search --onlyvisible --name '^Parlendo$' >/dev/null || fail "no main window from the installed program"
  ok "the installed program shows its main window (its Info.plist names no stand-in: sign-in is not driven)"
fi
