#!/bin/sh
# The load run, inside run_with_display.sh --wm, with the app-bench build: the program logged in
# through its window, five downloads at once, a folder of 1,000 folders of 100 small files queued
# from the page; for MINUTES minutes the small command's round trip is sampled from the page (one
# call every 50 ms) and the PSS of the native, web and network processes every 10 s; then, once
# the list has finished, every file is compared with the server's.
#   load.sh PROGRAM SERVER CA_DIR PORT MINUTES RESULTS
# QUENBAR_LOAD_FILE_BYTES (default 4096) sets the files' size, QUENBAR_LOAD_CAP_KIBPS (default 0,
# no cap) the bandwidth cap. The samples go to RESULTS/load-*.txt. The machine is shared: when the
# three processes together pass QUENBAR_LOAD_PSS_LIMIT_MIB (default 4096) the program is ended
# and the run fails.
set -u
program=$1 server=$2 ca_dir=$3 port=$4 minutes=$5 results=$6
file_bytes=${QUENBAR_LOAD_FILE_BYTES:-4096}
cap=${QUENBAR_LOAD_CAP_KIBPS:-0}
pss_limit_kib=$((${QUENBAR_LOAD_PSS_LIMIT_MIB:-4096} * 1024))
folders=1000 per_folder=100
files=$((folders * per_folder))
warm_up_s=180
scratch=$QUENBAR_SCRATCH
bench_dir=$(cd "$(dirname "$0")" && pwd)
page_dir=$bench_dir/page
. "$bench_dir/probe.sh"
mkdir -p "$scratch/server" "$results"
mkdir -m 700 "$scratch/probe"
probe_dir=$scratch/probe
make_download_dir
cp "$ca_dir/ca.pem" "$ca_dir/ca-key.pem" "$scratch/server/"
printf %s bench-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
"$server" --data "$scratch/server" --port "$port" --tree "last:$folders:$per_folder:$file_bytes" \
  >"$scratch/server.log" 2>&1 &
server_pid=$!
until grep -q "Archive server:" "$scratch/server.log" 2>/dev/null; do
  kill -0 "$server_pid" 2>/dev/null || { cat "$scratch/server.log" >&2; exit 1; }
  sleep 0.2
done
echo "load run: $files files of $file_bytes bytes, five downloads at once, cap $cap KiB/s (0: none), $minutes min; load: $(uptime)"

QUENBAR_PAGE_PROBE_DIR=$probe_dir "$program" >"$scratch/program.log" 2>&1 &
pid=$!
until wid=$(xdotool search --onlyvisible --pid "$pid" --name "Quenbar Download" 2>/dev/null |
            head -n 1) && [ -n "$wid" ]; do sleep 0.1; done
until login_painted "$wid"; do sleep 0.1; done
xdotool windowactivate --sync "$wid"
xdotool type --delay 20 demo; xdotool key Tab; xdotool type --delay 20 demo; xdotool key Return
tries=0
until [ "$(probe_run invoke.js 'const CMD = "current_user", ARGS = {};')" = '"demo"' ]; do
  tries=$((tries + 1))
  [ "$tries" -lt 120 ] || { echo "the login did not succeed" >&2; exit 1; }
  sleep 0.5
done
target=$(probe_run invoke.js 'const CMD = "target_dir", ARGS = {};' | jq -r .)
probe_run settings.js "const PARALLEL = 5, CAP_KIBPS = $cap;" >/dev/null

done_files() { find "$target/last" -type f ! -name '*.part' 2>/dev/null | wc -l; }
pss_line() {
  line="$1"
  for p in "$pid" $(pgrep -P "$pid"); do
    line="$line $(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)"
  done
  echo "$line"
}

start=$(date +%s)
: >"$results/load-pss.txt"
: >"$results/load-round-trips.txt"
touch "$scratch/sampling"
# PSS every 10 s from the moment the folder is queued: seconds, the KiB of the native, web and
# network processes (in pgrep's order after the native one), the files finished.
(
  while [ -f "$scratch/sampling" ]; do
    sample=$(pss_line "$(($(date +%s) - start)) $(done_files)")
    echo "$sample" >>"$results/load-pss.txt"
    if [ "$(echo "$sample" | awk '{ t = 0; for (i = 3; i <= NF; i++) t += $i; print t }')" -gt "$pss_limit_kib" ]; then
      echo "PSS past the limit at ${sample%% *} s: $sample (KiB); the program is ended" >&2
      kill "$pid"
      break
    fi
    sleep 10
  done
) &
sampler=$!
queued=$(probe_run invoke.js 'const CMD = "enqueue",
  ARGS = { items: [{ path: "/last", isDir: true, size: 0 }], target: null };' 900)
echo "queued: $queued items in $(($(date +%s) - start)) s"

minute=0
while [ "$minute" -lt "$minutes" ]; do
  minute=$((minute + 1))
  probe_run paced_round_trips.js \
    'const CMD = "server_url", ARGS = {}, DURATION_MS = 60000, PACE_MS = 50;' 900 \
    >"$scratch/minute.json" || { echo "the run stopped in minute $minute" >&2; break; }
  finished=$(done_files)
  running=0
  [ "$finished" -lt "$files" ] && running=1
  jq -r --arg m "$minute" --arg r "$running" '.[] | "\($m) \($r) \(.)"' "$scratch/minute.json" \
    >>"$results/load-round-trips.txt"
  jq -r --arg m "$minute" --arg f "$finished" 'sort | "minute \($m): \(length) calls, median \(.[length/2|floor]) ms, p99 \(.[length*0.99|floor]) ms, max \(.[-1]) ms; files finished \($f)"' \
    "$scratch/minute.json"
done
rm -f "$scratch/sampling"
wait "$sampler"

# The list must finish before the files are compared (bounded by the run's own length).
waited=0
while kill -0 "$pid" 2>/dev/null && [ "$(done_files)" -lt "$files" ] && [ "$waited" -lt $((minutes * 60)) ]; do
  sleep 5
  waited=$((waited + 5))
done
echo "list finished $(awk -v n="$files" '$2 >= n { print "by " $1 " s after queueing"; f = 1; exit }
  END { if (!f) print "not within the samples" }' "$results/load-pss.txt"): $(probe_run queue_counts.js '' 600)"
if diff -r "$scratch/server/archive/last" "$target/last" >"$scratch/diff.txt" 2>&1; then
  echo "all $(done_files) files identical to the server's"
else
  echo "files differ from the server's: $(wc -l <"$scratch/diff.txt") lines of diff -r, e.g.:"
  head -n 5 "$scratch/diff.txt"
fi

# Round trips: all calls while the list ran, and all of the run.
percentiles='sort | "\(length) calls: median \(.[length/2|floor]) ms, p90 \(.[length*0.9|floor]) ms, p99 \(.[length*0.99|floor]) ms, max \(.[-1]) ms"'
echo "round trip while the list ran: $(awk '$2 == 1 {print $3}' "$results/load-round-trips.txt" |
  jq -s -r "if length == 0 then \"no calls\" else $percentiles end")"
echo "round trip over the whole run: $(awk '{print $3}' "$results/load-round-trips.txt" |
  jq -s -r "if length == 0 then \"no calls\" else $percentiles end")"

# Memory: the samples after the warm-up, all processes together.
awk -v warm="$warm_up_s" '
  { total = 0; for (i = 3; i <= NF; i++) total += $i; t[NR] = $1; v[NR] = total }
  END {
    first = 0
    for (i = 1; i <= NR; i++) if (t[i] >= warm) { first = i; break }
    if (first == 0) { print "PSS: no samples after the warm-up"; exit }
    middle = int((first + NR) / 2); max = 0
    for (i = first; i <= NR; i++) if (v[i] > max) { max = v[i]; at = t[i] }
    printf "PSS all together after %d s of warm-up (%d samples, every 10 s): start %.0f MiB (%d s), middle %.0f MiB (%d s), end %.0f MiB (%d s), max %.0f MiB (%d s); end/start %+.1f %%, max/start %+.1f %%\n",
      warm, NR - first + 1, v[first] / 1024, t[first], v[middle] / 1024, t[middle], v[NR] / 1024, t[NR],
      max / 1024, at, (v[NR] / v[first] - 1) * 100, (max / v[first] - 1) * 100
  }' "$results/load-pss.txt"
names=$(for p in "$pid" $(pgrep -P "$pid"); do cat "/proc/$p/comm"; done | tr '\n' ' ')
awk -v warm="$warm_up_s" -v names="$names" '
  $1 >= warm && !s { print "PSS per process (" names ") at the start after warm-up:", int($3 / 1024), int($4 / 1024), int($5 / 1024), "MiB"; s = 1 }
  END { print "PSS per process (" names ") at the end:", int($3 / 1024), int($4 / 1024), int($5 / 1024), "MiB" }' "$results/load-pss.txt"

xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
xdotool key alt+F4
wait "$pid"
echo "program ended with status $?; load: $(uptime)"
kill "$server_pid"
