#!/usr/bin/env bash
# The whole program on Xvfb with the try-out build of preset "app-bench" (the local archive
# server's URL on port 28543 and its CA built in, and the page probe) against the local archive
# server:
#   ./bench/app/run.sh             start-up to the painted login view, PSS idle after login and
#                                  during five downloads, the command round trips from the page
#                                  (bench/app/session.sh)
#   ./bench/app/run.sh --load [M]  the load run: a 100,000-file folder queued with five downloads
#                                  running for M minutes (default 30; bench/app/load.sh)
set -euo pipefail
cd "$(dirname "$0")/../.."
mode=session
minutes=30
if [ "${1:-}" = "--load" ]; then
  mode=load
  minutes=${2:-30}
fi
server=./build/app-bench/tests/support/quenbar-archive-server
cmake --preset app-bench >/dev/null
cmake --build --preset app-bench -j 4 --target quenbar-archive-server
# The CA must exist before the program that trusts it is built.
"$server" --data build/app-bench-server --prepare >/dev/null
cmake --build --preset app-bench -j 4 --target quenbar-download
if [ "$mode" = load ]; then
  mkdir -p build/app-bench-results
  tests/shell/run_with_display.sh --wm bench/app/load.sh "$PWD/build/app-bench/src/quenbar-download" \
    "$PWD/$server" "$PWD/build/app-bench-server" 28543 "$minutes" "$PWD/build/app-bench-results"
else
  tests/shell/run_with_display.sh --wm bench/app/session.sh "$PWD/build/app-bench/src/quenbar-download" \
    "$PWD/$server" "$PWD/build/app-bench-server" 28543
fi
