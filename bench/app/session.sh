#!/bin/sh
# Measures, inside run_with_display.sh --wm: the time from starting the program to the painted
# login view (its user field showing the focus ring), over a warm-up and three runs, and the
# memory (PSS) of the native, web and network processes idle after a login. With the page probe
# of the app-bench build (page_measures.sh), in the last run also the command round trips from
# the page and the memory during five downloads.
#   session.sh PROGRAM SERVER CA_DIR PORT
set -u
program=$1 server=$2 ca_dir=$3 port=$4
scratch=$QUENBAR_SCRATCH
bench_dir=$(cd "$(dirname "$0")" && pwd)
page_dir=$bench_dir/page
. "$bench_dir/probe.sh"
mkdir -p "$scratch/server"
mkdir -m 700 "$scratch/probe"
probe_dir=$scratch/probe
make_download_dir
cp "$ca_dir/ca.pem" "$ca_dir/ca-key.pem" "$scratch/server/"
printf %s bench-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
# 10,000 small files for the list's round trip, five of 64 MiB for the downloads.
"$server" --data "$scratch/server" --port "$port" --tree zehntausend:10:1000:1024 \
  --tree fuenf:1:5:67108864 >"$scratch/server.log" 2>&1 &
server_pid=$!
until grep -q "Archive server:" "$scratch/server.log" 2>/dev/null; do
  kill -0 "$server_pid" 2>/dev/null || { cat "$scratch/server.log" >&2; exit 1; }
  sleep 0.05
done

for run in warm-up 1 2 3; do
  t0=$(date +%s%N)
  QUENBAR_PAGE_PROBE_DIR=$probe_dir "$program" >/dev/null 2>&1 &
  pid=$!
  until wid=$(xdotool search --onlyvisible --pid "$pid" --name "Quenbar Download" 2>/dev/null |
              head -n 1) && [ -n "$wid" ]; do sleep 0.01; done
  until login_painted "$wid"; do sleep 0.01; done
  t1=$(date +%s%N)
  echo "start-up to the painted login view ($run): $(((t1 - t0) / 1000000)) ms"
  if [ "$run" = 3 ]; then
    xdotool windowactivate --sync "$wid"
    xdotool type --delay 20 demo; xdotool key Tab; xdotool type --delay 20 demo; xdotool key Return
    sleep 5
    pss_report "$pid" "idle after login"
    . "$bench_dir/page_measures.sh"
  fi
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
  xdotool key alt+F4
  wait "$pid"
done
kill "$server_pid"
