#!/usr/bin/env bash
# Runs Velmo under the Orca screen reader on a virtual display and prints what Orca would say for
# a fixed walk through the app (Tab round, a light switched, a page chosen in the footer, the menu,
# the provider pop-up). Optional and by hand: CI does not run it. Installs its Debian packages
# when missing (as root). Orca runs with speech off; its debug log records every line it would
# speak ("SPEECH OUTPUT").
#
#   scripts/a11y-audit.sh [path/to/velmo]     (default build/src/velmo)
set -euo pipefail

VELMO=$(realpath "${1:-build/src/velmo}")
[[ -x $VELMO ]] || { echo "no Velmo at $VELMO: build first" >&2; exit 1; }

PKGS=(orca at-spi2-core python3-pyatspi xdotool dbus-x11 xvfb openbox)
missing=()
for p in "${PKGS[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if ((${#missing[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if pgrep -x orca >/dev/null; then
  echo "an Orca is running already; this one would refuse to start" >&2
  exit 1
fi

WORK=$(mktemp -d)
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config XDG_DATA_HOME=$WORK/home/.local/share
export XDG_RUNTIME_DIR=$WORK/run QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 LANG=C.UTF-8
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
PIDS=()
cleanup() {
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill "${PIDS[i]}" 2>/dev/null || true; done
  [[ -n ${DBUS_SESSION_BUS_PID:-} ]] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

export DISPLAY=:$((70 + RANDOM % 100))
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
PIDS+=($!)
sleep 1
eval "$(dbus-launch --sh-syntax)"
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
PIDS+=($!)
openbox >/dev/null 2>&1 &
PIDS+=($!)
sleep 1
"$VELMO" >"$WORK/velmo.log" 2>&1 &
PIDS+=($!)
sleep 4

# Orca writes its debug file through a buffer: opened line-buffered, it can be read as it goes.
LOG=$WORK/orca.log
/usr/bin/python3 - -d speech -d braille -d braille-monitor --debug-file="$LOG" >/dev/null 2>&1 <<'EOF' &
import builtins, runpy, sys
_open = builtins.open
def line_buffered(f, mode='r', *a, **k):
    if isinstance(f, str) and f.endswith('orca.log') and 'w' in mode:
        return _open(f, mode, 1)
    return _open(f, mode, *a, **k)
builtins.open = line_buffered
sys.argv[0] = '/usr/bin/orca'
runpy.run_path('/usr/bin/orca', run_name='__main__')
EOF
PIDS+=($!)
disown "$!" # no job report with the script's text when it is stopped
sleep 6
xdotool windowactivate --sync "$(xdotool search --name 'Velmo - ' | head -1)"
sleep 2

# Sends keys and prints what Orca says after each (its echo of the keys left out).
keys() {
  local key n
  for key in "$@"; do
    n=$(wc -l <"$LOG")
    xdotool key "$key"
    sleep "${WAIT:-1.5}"
    echo "[$key]"
    tail -n +$((n + 1)) "$LOG" | grep -a "SPEECH OUTPUT" |
      sed -E "s/^[0-9:.]+ - SPEECH OUTPUT: //; s/ ?\{'established.*//; s/\{.*\}$//" |
      grep -avE "^'(tab|left shift|space|escape|Right|Left|Up|Down) '" | sed 's/^/    /' || true
  done
}

echo "== One round of Tab from the grid"
keys Tab Tab Tab Tab Tab Tab Tab Tab
echo "== Arrow to the next card, switch it twice"
WAIT=2.5 keys Right space space
echo "== Shift+Tab to the footer's Dashboard, choose it"
WAIT=2.5 keys shift+Tab shift+Tab shift+Tab space
echo "== The menu: open, Tab inside it, Escape"
keys Tab space Tab Tab Escape
echo "== The provider pop-up: open, close"
keys Tab Tab Tab Tab Tab Tab space Escape
