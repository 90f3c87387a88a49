#!/bin/sh
# Measures, inside run_with_display.sh --wm: the time from starting the program to the painted
# login view (its user field showing the focus ring), over a warm-up and three runs, and the
# memory (PSS) of the native, web and network processes idle after a login.
#   session.sh PROGRAM SERVER CA_DIR PORT
set -u
program=$1 server=$2 ca_dir=$3 port=$4
scratch=$QUENBAR_SCRATCH
mkdir -p "$scratch/server"
cp "$ca_dir/ca.pem" "$ca_dir/ca-key.pem" "$scratch/server/"
printf %s bench-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
"$server" --data "$scratch/server" --port "$port" >"$scratch/server.log" 2>&1 &
server_pid=$!
until grep -q "Archive server:" "$scratch/server.log"; do sleep 0.05; done

login_painted() {
  rgb=$(import -window "$1" -crop 1x1+32+160 -depth 8 txt:- 2>/dev/null |
        sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -n 1)
  set -- $rgb
  [ "$#" -eq 3 ] && [ "$3" -gt $(($1 + 80)) ]
}
pss_kib() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup"; }

for run in warm-up 1 2 3; do
  t0=$(date +%s%N)
  "$program" >/dev/null 2>&1 &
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
    total=0
    for child in "$pid" $(pgrep -P "$pid"); do
      kib=$(pss_kib "$child")
      echo "PSS idle after login, $(cat "/proc/$child/comm"): $((kib / 1024)) MiB"
      total=$((total + kib))
    done
    echo "PSS idle after login, all together: $((total / 1024)) MiB"
  fi
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
  xdotool key alt+F4
  wait "$pid"
done
kill "$server_pid"
