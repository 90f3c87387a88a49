# Sourced by the benchmark sessions: what they share.
#
# probe_run runs a script of page/ in the program's page through the page probe of the app-bench
# build (src/platform/shell/page_probe.hpp) and prints its result as JSON text. Needs $probe_dir
# (the folder in QUENBAR_PAGE_PROBE_DIR) and $page_dir.
#   probe_run SCRIPT PRELUDE [BOUND_SECONDS]
probe_run() {
  printf '%s\n' "$2" >"$probe_dir/request.partial"
  cat "$page_dir/$1" >>"$probe_dir/request.partial"
  mv "$probe_dir/request.partial" "$probe_dir/request.js"
  probe_ticks=0
  until [ -f "$probe_dir/reply.json" ]; do
    if [ -n "${pid:-}" ] && ! kill -0 "$pid" 2>/dev/null; then
      echo "the program has ended while the page ran $1" >&2
      return 1
    fi
    probe_ticks=$((probe_ticks + 1))
    if [ "$probe_ticks" -gt $((${3:-600} * 20)) ]; then
      echo "the page gave no answer to $1 within ${3:-600} s" >&2
      return 1
    fi
    sleep 0.05
  done
  cat "$probe_dir/reply.json"
  rm -f "$probe_dir/reply.json"
}

# Waits until the download list has COUNT items in state STATE (checked every 2 s, at most
# BOUND seconds); prints the last counts.
#   probe_wait_state STATE COUNT BOUND
probe_wait_state() {
  probe_waited=0
  while :; do
    probe_counts=$(probe_run queue_counts.js '') || return 1
    if [ "$(printf %s "$probe_counts" | jq ".$1 // 0")" -ge "$2" ]; then
      printf '%s\n' "$probe_counts"
      return 0
    fi
    if [ "$probe_waited" -ge "$3" ]; then
      echo "the download list did not reach $2 items $1 within $3 s: $probe_counts" >&2
      return 1
    fi
    sleep 2
    probe_waited=$((probe_waited + 2))
  done
}

# The figures of a round_trips.js result on one line.
probe_figures() {
  printf %s "$1" | jq -r '"median \(.median*1000|round/1000) ms (of batches of \(.batch)), p90 \(.p90*1000|round/1000) ms, p99 \(.p99*1000|round/1000) ms, max \(.max*1000|round/1000) ms (\(.count) calls, clock step \(.clockStep*1000|round/1000) ms)"'
}

# PSS of the program and its children (the web and network processes), one line each and the
# sum: pss_report PID LABEL
pss_report() {
  pss_total=0
  for pss_pid in "$1" $(pgrep -P "$1"); do
    pss_kib=$(awk '/^Pss:/ {print $2}' "/proc/$pss_pid/smaps_rollup")
    echo "PSS $2, $(cat "/proc/$pss_pid/comm"): $((pss_kib / 1024)) MiB"
    pss_total=$((pss_total + pss_kib))
  done
  echo "PSS $2, all together: $((pss_total / 1024)) MiB"
}

# The user's download folder in the display's own home (as a desktop would have it).
make_download_dir() {
  mkdir -p "$HOME/Downloads" "$XDG_CONFIG_HOME"
  printf 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
}

# Whether the login view is painted in window $1: its user field shows the blue focus ring.
login_painted() {
  rgb=$(import -window "$1" -crop 1x1+32+160 -depth 8 txt:- 2>/dev/null |
        sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -n 1)
  set -- $rgb
  [ "$#" -eq 3 ] && [ "$3" -gt $(($1 + 80)) ]
}
