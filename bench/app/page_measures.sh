# Sourced by session.sh after the login of its last run ($pid the program, $scratch, the probe):
# the round trips from the page and the memory during five downloads. Does nothing in a build
# without the page probe.
if ! page_ready=$(probe_run invoke.js 'const CMD = "server_url", ARGS = {};' 20 2>/dev/null); then
  echo "round trips and PSS during downloads: skipped (the build has no page probe)"
else
  target=$(probe_run invoke.js 'const CMD = "target_dir", ARGS = {};' | jq -r .)
  figures=$(probe_run round_trips.js 'const CMD = "server_url", ARGS = {}, COUNT = 10000, WARMUP = 500, BATCH = 50;')
  echo "round trip of a small command (server_url): $(probe_figures "$figures")"

  queued=$(probe_run invoke.js 'const CMD = "enqueue",
    ARGS = { items: [{ path: "/zehntausend", isDir: true, size: 0 }], target: null };')
  echo "queued for the list's round trip: $queued"
  probe_wait_state done 10000 900 >/dev/null
  figures=$(probe_run round_trips.js 'const CMD = "queue", ARGS = {}, COUNT = 300, WARMUP = 20, BATCH = 1;')
  echo "round trip of a $(printf %s "$figures" | jq .items)-item queue reply: $(probe_figures "$figures")"
  echo "  the reply is $(printf %s "$figures" | jq '.bytes') characters of JSON; parsing it alone in the page takes $(printf %s "$figures" | jq '.parseMs*100|round/100') ms"
  if diff -r "$scratch/server/archive/zehntausend" "$target/zehntausend" >/dev/null; then
    echo "the 10,000 files arrived identical to the server's"
  else
    echo "the 10,000 files differ from the server's"
  fi
  probe_run invoke.js 'const CMD = "clear_finished", ARGS = {};' >/dev/null
  sleep 2
  pss_report "$pid" "after 10,000 downloads, the list cleared"

  # Five downloads at once under a cap of 10 MiB/s, so that they run for half a minute.
  probe_run settings.js 'const PARALLEL = 5, CAP_KIBPS = 10240;' >/dev/null
  probe_run invoke.js 'const CMD = "enqueue",
    ARGS = { items: [{ path: "/fuenf", isDir: true, size: 0 }], target: null };' >/dev/null
  probe_wait_state running 5 60 >/dev/null
  sleep 10
  pss_report "$pid" "during five downloads"
  if [ -n "${QUENBAR_BENCH_SMAPS:-}" ]; then cp "/proc/$pid/smaps" "$QUENBAR_BENCH_SMAPS"; fi
  running=$(probe_run queue_counts.js '' | jq '.running // 0')
  echo "downloads still running after the PSS sample: $running"
fi
