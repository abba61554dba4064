#!/usr/bin/env bash
# The panel's open latency next to a bare Qt window's, on one fresh Xvfb server with openbox:
#   bench/panel_open.sh BUILD_DIR [RUNS] [ROUNDS]
# BUILD_DIR is a Release build with TAVLIN_BENCH=ON (Tavlin, bare_panel, open_probe built).
# Each round runs, in this order: `Tavlin --bench RUNS` and `bare_panel --bench RUNS` (show
# request to first frame, measured inside), then open_probe against each (hot key to
# pixels, measured from outside); against Tavlin each run also starts `Tavlin --toggle`, as
# a desktop's own shortcut does, to show and hide the panel (its start to pixels, and to its
# exit). Other X tests must not run meanwhile: wrap it in `flock -o /tmp/tavlin-x11.lock`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: bench/panel_open.sh BUILD_DIR [RUNS] [ROUNDS]}" && pwd)
runs=${2:-100}
rounds=${3:-1}
for program in bin/Tavlin bench/bare_panel bench/open_probe; do
  [ -x "$build/$program" ] || { echo "panel_open: no $build/$program" >&2; exit 1; }
done
command -v sqlite3 >/dev/null || { echo "panel_open: needs sqlite3 (scripts/install-deps)" >&2; exit 1; }

export TAVLIN_BUILD=$build RUNS=$runs ROUNDS=$rounds
exec "$root/platform/x11/tests/on_xvfb.sh" bash -c '
set -euo pipefail
export QT_QPA_PLATFORM=xcb
data=$(mktemp -d)
trap "rm -rf $data" EXIT
# A data folder whose hot key is the probe'"'"'s ctrl+alt+J.
TAVLIN_DATA_DIR=$data "$TAVLIN_BUILD/bin/Tavlin" --bench 1 >/dev/null 2>&1 || true
sqlite3 "$data/tavlin.db" "INSERT OR REPLACE INTO settings VALUES ('"'"'hotkey'"'"', '"'"'ctrl+alt+KeyJ'"'"');"

# Starts a program, waits for its ready line, probes it (with the words after "--", if
# any, as a command that toggles it), stops it.
probe() {
  local name=$1 ready=$2
  shift 2
  local program=() command=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do program+=("$1"); shift; done
  [ $# -gt 0 ] && command=("$@")
  local log=$data/$name.log
  "${program[@]}" 2>"$log" &
  local pid=$!
  for _ in $(seq 200); do grep -q "$ready" "$log" && break; sleep 0.05; done
  sleep 1
  TAVLIN_DATA_DIR=$data "$TAVLIN_BUILD/bench/open_probe" "$RUNS" "$name" "${command[@]}" || true
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

for round in $(seq "$ROUNDS"); do
  echo "round $round"
  echo "Tavlin --bench: $(TAVLIN_DATA_DIR=$data "$TAVLIN_BUILD/bin/Tavlin" --bench "$RUNS" 2>/dev/null || true)"
  echo "bare Qt --bench: $("$TAVLIN_BUILD/bench/bare_panel" --bench "$RUNS")"
  probe Tavlin "tavlin: ready in" env TAVLIN_DATA_DIR="$data" "$TAVLIN_BUILD/bin/Tavlin" \
    -- "$TAVLIN_BUILD/bin/Tavlin" --toggle
  probe "bare Qt" "bare_panel: ready" "$TAVLIN_BUILD/bench/bare_panel" --hotkey
done
'
