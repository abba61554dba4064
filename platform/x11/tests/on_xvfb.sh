#!/bin/sh
# Runs a command on a fresh Xvfb server (1280x800, 24 bits), with the openbox window
# manager unless --no-window-manager comes first. Xvfb picks a free display number itself
# (-displayfd), so any number of these can start at once.
set -u
wm=yes
if [ "${1:-}" = "--no-window-manager" ]; then
  wm=no
  shift
fi
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
xvfb=$!
wm_pid=
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
# Bounded polls: each waits at most 30 s.
wait_for() {
  i=0
  until eval "$1"; do
    i=$((i + 1))
    if [ "$i" -gt 600 ]; then
      echo "tavlin: $2" >&2
      cat "$dir/xvfb.log" >&2
      cleanup
      exit 1
    fi
    sleep 0.05
  done
}
wait_for 'grep -q "^[0-9]" "$dir/display" 2>/dev/null' "Xvfb did not start"
DISPLAY=":$(head -n 1 "$dir/display")"
export DISPLAY
if [ "$wm" = yes ]; then
  # The stock openbox configuration binds alt+space; ours binds no keys.
  openbox --sm-disable --config-file "$here/openbox-rc.xml" >/dev/null 2>&1 &
  wm_pid=$!
  # openbox sets _NET_SUPPORTING_WM_CHECK on the root window once it runs.
  wait_for 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' \
    "openbox did not start"
fi
"$@"
status=$?
cleanup
exit $status
