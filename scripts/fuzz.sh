#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while (default 20 s; FUZZ_SECONDS
# sets it), starting from the seeds in tests/fuzz/seeds/<target>. A crash, leak or hang fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}

cmake --preset fuzz >/dev/null
targets=$(sed -n 's/^quenbar_fuzzer(\([a-z_]*\).*/\1/p' tests/fuzz/CMakeLists.txt)
# shellcheck disable=SC2086
cmake --build --preset fuzz --target $targets

for target in $targets; do
  echo "== fuzzing $target for ${seconds}s"
  corpus=$(mktemp -d)
  seeds=tests/fuzz/seeds/$target
  ./build/fuzz/tests/fuzz/$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" $( [ -d "$seeds" ] && echo "$seeds" ) 2>&1 | tail -n 12
  rm -rf "$corpus"
done
