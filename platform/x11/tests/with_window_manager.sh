#!/bin/sh
# Starts openbox on $DISPLAY, waits until it manages the screen, runs the given command,
# then stops openbox. Used under xvfb-run by the display tests.
set -u
here=$(cd "$(dirname "$0")" && pwd)
openbox --sm-disable --config-file "$here/openbox-rc.xml" >/dev/null 2>&1 &
wm=$!
i=0
# openbox sets _NET_SUPPORTING_WM_CHECK on the root window once it runs.
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  i=$((i + 1))
  if [ "$i" -gt 200 ]; then
    echo "tavlin: openbox did not start" >&2
    kill "$wm" 2>/dev/null
    exit 1
  fi
  sleep 0.05
done
"$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $status
