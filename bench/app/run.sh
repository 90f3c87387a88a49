#!/usr/bin/env bash
# Start-up and memory of the whole program on Xvfb (bench/app/session.sh), with the try-out
# build of preset "e2e" against the local archive server: ./bench/app/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
server=./build/e2e/tests/support/quenbar-archive-server
cmake --preset e2e >/dev/null
cmake --build --preset e2e -j "$(nproc)" --target quenbar-archive-server
"$server" --data build/e2e-server --prepare >/dev/null
cmake --build --preset e2e -j "$(nproc)" --target quenbar-download
tests/shell/run_with_display.sh --wm bench/app/session.sh "$PWD/build/e2e/src/quenbar-download" \
  "$PWD/$server" "$PWD/build/e2e-server" 28443
