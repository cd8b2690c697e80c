#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the desktop test session need.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

packages=(
  # build, tests, benchmarks
  cmake ninja-build ccache g++ pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
  # fuzz targets (libFuzzer and the sanitizer runtimes of clang)
  clang libclang-rt-14-dev
  # libraries
  libfmt-dev nlohmann-json3-dev libsimdjson-dev libicu-dev libplist-dev uuid-dev libsecret-1-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev
  # microphone
  portaudio19-dev libasound2-dev libjack-jackd2-dev
  libpulse-dev
  # windows, clipboard, synthesised paste, front application
  qt6-base-dev qt6-base-private-dev qt6-svg-dev libx11-dev libx11-xcb-dev libxtst-dev libfontconfig-dev
  # the browser for browser sign-in (xdg-open)
  xdg-utils
  # the look: a default sans, a rounded sans, a serif italic for the wordmark, symbolic icons. The
  # sans in its TrueType outlines: Qt blends the CFF outlines of fonts-inter with gamma correction,
  # which made drawing its text nine times as costly
  fonts-inter-variable fonts-comfortaa fonts-ebgaramond adwaita-icon-theme
  # stand-in dictation server: HTTP server, speech recognition, test recordings
  libboost1.81-dev libpocketsphinx-dev pocketsphinx-en-us espeak-ng sox
  # desktop test session
  xvfb xdotool xclip trayer dbus dbus-x11 gnome-keyring libsecret-tools pulseaudio pulseaudio-utils
  # a window manager in its default configuration, for the tests that need one
  openbox
  # xwininfo, to find the frame a window manager put around a window
  x11-utils
  # the end-to-end test: Python with the accessibility bus, to read the program's widgets
  python3 python3-gi gir1.2-atspi-2.0 at-spi2-core
  # paste targets of the X11 and end-to-end tests: terminals that paste with Ctrl+Shift+V or only
  # the primary selection, and an editor of another toolkit
  xterm lxterminal mousepad
  # checking the installed tree and the Debian package
  desktop-file-utils dpkg-dev
  # a compositing manager, for the recording panel's see-through card
  xcompmgr
)

# One query for all of them (one each took seconds); a package dpkg has never heard of is missing.
declare -A installed=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
