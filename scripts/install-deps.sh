#!/usr/bin/env bash
# Installs, from Debian's packages, everything Tivra needs to build and test.
# Packages already present are skipped, so a second run costs a few seconds.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-svg-dev
  qt6-httpserver-dev qt6-websockets-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-image-formats-plugins qt6-translations-l10n qt6-qpa-plugins
  libxlsxwriter-dev libquazip1-qt6-dev libicu-dev zlib1g-dev libssl-dev openssl
  libx11-dev libxtst-dev libxi-dev libxcb1-dev libxcb-xtest0-dev libxcb-ewmh-dev libxcb-icccm4-dev
  libxcb-keysyms1-dev libxcb-randr0-dev libxcb-xfixes0-dev libxcb-res0-dev libxcb-screensaver0-dev
  libxcb-record0-dev libdbus-1-dev
  python3-openpyxl
  dbus-daemon dbus-bin dunst libnotify-bin
  xvfb xauth x11-utils fonts-noto-cjk fonts-noto-color-emoji
  g++-mingw-w64-x86-64
  wine64 openbox chromium
  prosody pidgin python3-slixmpp gir1.2-gtk-3.0 python3-gi
  clang libclang-rt-14-dev
)

find_missing() {
  missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
}
find_missing

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# A package's trigger can fail after every package is in place (seen with a
# fresh machine's first install): what counts is that every package is there.
if ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
  find_missing
  if [ ${#missing[@]} -ne 0 ]; then
    echo "install-deps: still missing after apt-get: ${missing[*]}" >&2
    exit 1
  fi
  echo "install-deps: apt-get reported an error, but every package is installed"
fi
