#!/bin/sh
# Runs a program on a display of its own: a fresh Xvfb (which picks a free display number
# itself, so parallel tests never race for one), optionally the openbox window manager, and a
# private D-Bus session, with HOME and the XDG folders in a temporary folder that is removed
# afterwards. Usage: run_with_display.sh [--wm] PROGRAM [ARGS...]
set -eu

wm=0
if [ "${1:-}" = "--wm" ]; then
  wm=1
  shift
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quenbar-display.XXXXXX")
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  # The web processes may still be leaving; their folders go on a second try.
  rm -rf "$scratch" 2>/dev/null || { sleep 1; rm -rf "$scratch"; }
}
trap cleanup EXIT INT TERM

mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/run"
chmod 700 "$scratch/run"
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run" NO_AT_BRIDGE=1 MESA_SHADER_CACHE_DISABLE=true
# Xvfb has no GPU: WebKit's compositing mode would paint nothing that a screenshot can see.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
unset WAYLAND_DISPLAY

: >"$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
tries=0
until [ -s "$scratch/display" ]; do
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    cat "$scratch/xvfb.log" >&2
    echo "Xvfb did not start" >&2
    exit 1
  fi
  tries=$((tries + 1))
  if [ "$tries" -gt 1200 ]; then
    echo "Xvfb gave no display number" >&2
    exit 1
  fi
  sleep 0.05
done
DISPLAY=":$(head -n 1 "$scratch/display")"
export DISPLAY QUENBAR_TEST_WM="$wm" QUENBAR_SCRATCH="$scratch"

# The window manager runs inside the bus session and ends with the display.
exec 3>&-
status=0
dbus-run-session -- sh -c '
  if [ "$QUENBAR_TEST_WM" = 1 ]; then
    # openbox now and then gives up at start on a busy machine; it gets three tries.
    for attempt in 1 2 3; do
      openbox --sm-disable >"$QUENBAR_SCRATCH/openbox.log" 2>&1 &
      wm_pid=$!
      tries=0
      until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
        if ! kill -0 "$wm_pid" 2>/dev/null; then break; fi
        tries=$((tries + 1))
        if [ "$tries" -gt 1200 ]; then break; fi
        sleep 0.05
      done
      if kill -0 "$wm_pid" 2>/dev/null && xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
        break
      fi
      kill "$wm_pid" 2>/dev/null || true
      if [ "$attempt" = 3 ]; then
        cat "$QUENBAR_SCRATCH/openbox.log" >&2
        echo "openbox did not start" >&2
        exit 1
      fi
    done
  fi
  "$@"
' run_with_display "$@" || status=$?
exit "$status"
