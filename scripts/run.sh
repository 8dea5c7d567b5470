#!/usr/bin/env bash
# Installs what is missing, builds Velmo and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

"$(dirname "$0")/deps.sh"

build=${VELMO_BUILD_DIR:-build}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target velmo

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'MSG'
No display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so Velmo's window cannot open.
Run it inside a virtual X server instead:
    xvfb-run -a -s "-screen 0 1280x800x24" scripts/run.sh
or on a desktop session, from a terminal that has a display.
MSG
  exit 1
fi
exec "$build/src/velmo" "$@"
