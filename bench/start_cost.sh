#!/usr/bin/env bash
# What Tavlin's start costs next to a bare Qt window's, on one fresh Xvfb server with
# openbox and a tray (trayer):
#   bench/start_cost.sh BUILD_DIR [RUNS]
# BUILD_DIR is a Release build with TAVLIN_BENCH=ON (Tavlin, bare_panel, start_probe built).
# Tavlin and the bare window start in turn, RUNS times each (default 15); start_probe prints
# for each the start to its ready line, the resident set and its anonymous part (heap, stacks) 2 s after
# that line, and the same after the hot key showed the window once. Times depend on the
# machine's load, printed first; memory does not.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/start_cost.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-15}
for program in bin/Tavlin bench/bare_panel bench/start_probe; do
  [ -x "$build/$program" ] || { echo "start_cost: no $build/$program" >&2; exit 1; }
done
command -v sqlite3 >/dev/null || { echo "start_cost: needs sqlite3 (scripts/install-deps)" >&2; exit 1; }
command -v trayer >/dev/null || { echo "start_cost: needs trayer (scripts/install-deps)" >&2; exit 1; }

# A desktop has a session bus, which Qt asks at start (accessibility, the tray's
# StatusNotifierItem); without one, libdbus tries to start one, at a cost of its own.
bus=()
command -v dbus-run-session >/dev/null && bus=(dbus-run-session --)

export TAVLIN_BUILD=$build RUNS=$runs
exec "$root/platform/x11/tests/on_xvfb.sh" "${bus[@]}" bash -c '
set -euo pipefail
export QT_QPA_PLATFORM=xcb
data=$(mktemp -d)
trayer --edge top --align right --widthtype pixel --width 120 --height 24 --SetDockType true &
tray=$!
trap "kill $tray 2>/dev/null; rm -rf $data" EXIT
for _ in $(seq 100); do xdotool search --onlyvisible --class trayer >/dev/null 2>&1 && break; sleep 0.05; done
# A data folder whose hot key is the probe'"'"'s ctrl+alt+J, with no rate fetches.
TAVLIN_DATA_DIR=$data "$TAVLIN_BUILD/bin/Tavlin" --bench 1 >/dev/null 2>&1 || true
sqlite3 "$data/tavlin.db" "INSERT OR REPLACE INTO settings VALUES ('"'"'hotkey'"'"', '"'"'ctrl+alt+KeyJ'"'"'), ('"'"'fetch_rates'"'"', '"'"'0'"'"');"
echo "load average: $(cut -d" " -f1-3 /proc/loadavg)"
TAVLIN_DATA_DIR=$data "$TAVLIN_BUILD/bench/start_probe" "$RUNS" \
  Tavlin "tavlin: ready in" "$TAVLIN_BUILD/bin/Tavlin" -- \
  "bare Qt" "bare_panel: ready" "$TAVLIN_BUILD/bench/bare_panel" --hotkey
echo "load average: $(cut -d" " -f1-3 /proc/loadavg)"
'
