#!/usr/bin/env bash
# Starts the loopback fake Domoticz that serves the recorded devices of a real server, in the
# foreground: scripts/fake-server.sh [PORT]   (default 8089; Ctrl+C stops it).
# Then configure a Domoticz server in Velmo at 127.0.0.1, that port, HTTP, no user name.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VELMO_BUILD_DIR:-build}
if [ ! -x "$build/tests/fake-server" ]; then
  if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
    "$(dirname "$0")/deps.sh"
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$build" --target fake-server
fi
exec "$build/tests/fake-server" "$@"
