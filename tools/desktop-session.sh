#!/usr/bin/env bash
# Runs a command inside a private desktop test session:
#   Xvfb (with trayer as the system tray), a private D-Bus session bus with an unlocked
#   gnome-keyring, and a PulseAudio server with a null sink,
# all under a temporary HOME and XDG folders. Everything started here is stopped by PID
# afterwards; the command's exit status is returned.
#   usage: tools/desktop-session.sh COMMAND [ARGS...]
set -uo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

session=$(mktemp -d /tmp/parlendo-session.XXXXXX)
chmod 700 "$session"
pids=()

stop_all() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  rm -rf "$session"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

wait_for() { # wait_for DESCRIPTION TEST-COMMAND...: polls for up to 10 s
  local what=$1; shift
  for _ in $(seq 100); do "$@" && return 0; sleep 0.1; done
  echo "desktop-session: $what did not come up" >&2
  return 1
}

export HOME="$session/home" XDG_CONFIG_HOME="$session/config" XDG_DATA_HOME="$session/data"
export XDG_CACHE_HOME="$session/cache" XDG_RUNTIME_DIR="$session/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# ccache keeps its cache where it was, not in the throw-away home.
export CCACHE_DIR="${CCACHE_DIR:-${SUDO_HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}/.cache/ccache}"

# X server on a free display number, which the server itself picks and writes back, so that two
# sessions started at once cannot both take the same one.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$session/display" >"$session/xvfb.log" 2>&1 &
pids+=($!)
wait_for "Xvfb" grep -q . "$session/display" || exit 1
display=$(head -n 1 "$session/display")
wait_for "Xvfb" test -S "/tmp/.X11-unix/X${display}" || exit 1
export DISPLAY=":$display"

trayer --edge top --align right --widthtype pixel --width 120 --height 24 >"$session/trayer.log" 2>&1 &
pids+=($!)

# Private session bus.
dbus-daemon --session --address="unix:path=$XDG_RUNTIME_DIR/bus" --nofork --nopidfile >"$session/dbus.log" 2>&1 &
pids+=($!)
wait_for "D-Bus" test -S "$XDG_RUNTIME_DIR/bus" || exit 1
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"

# gnome-keyring with an unlocked login keyring, answering the Secret Service on that bus.
printf 'parlendo-test' | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$session/keyring.log" 2>&1 &
pids+=($!)
keyring_up() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
wait_for "gnome-keyring" keyring_up || exit 1

# PulseAudio with a null sink whose monitor serves as a microphone.
pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no -n \
  --load="module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse/native" \
  --load="module-null-sink sink_name=parlendo_null" \
  --load="module-always-sink" >"$session/pulse.log" 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
wait_for "PulseAudio" test -S "$XDG_RUNTIME_DIR/pulse/native" || exit 1

"$@"
