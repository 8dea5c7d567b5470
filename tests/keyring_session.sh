#!/bin/sh
# Runs a test program on a private session bus with a fresh GNOME keyring of its own, unlocked,
# under a temporary home: the keyring tests never see the developer's keyring.
#   keyring_session.sh <program> [arguments…]
# When the daemon cannot start, the program still runs, with VELMO_TEST_KEYRING_ERROR saying why
# (its keyring tests then skip).
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/velmo-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -m 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" VELMO_TEST_PRIVATE_BUS=1
unset VELMO_STORAGE_DIR DISPLAY WAYLAND_DISPLAY
status=0
dbus-run-session -- sh -c '
  if ! printf %s velmo-test | timeout 20 gnome-keyring-daemon --unlock --components=secrets \
      >/dev/null 2>"$HOME/daemon.log"; then
    export VELMO_TEST_KEYRING_ERROR="gnome-keyring-daemon did not start: $(head -c 300 "$HOME/daemon.log")"
  fi
  exec "$@"' sh "$@" || status=$?
exit "$status"
