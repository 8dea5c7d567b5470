#!/usr/bin/env bash
# Installs the Debian packages Velmo builds, tests and runs with, only those missing.
# Quiet when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config lld
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins
  # Qt's own texts (buttons of standard dialogs, the colour picker) in Italian.
  qt6-translations-l10n
  libcurl4-openssl-dev libssl-dev libsimdjson-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  libboost-dev
  libsecret-1-dev
  # The tests' private keyring: a session bus and a Secret Service daemon on it.
  dbus-daemon gnome-keyring
  xvfb xauth
  dbus-daemon
  fonts-noto-color-emoji
)
# Extra packages asked for by the caller (e.g. clang for the fuzzers).
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
