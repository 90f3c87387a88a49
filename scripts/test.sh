#!/usr/bin/env bash
# Builds and runs every test suite from a clean clone: the native tests (warnings as errors),
# the same tests under AddressSanitizer+UndefinedBehaviorSanitizer and under ThreadSanitizer,
# a short run of the parsers' fuzzers, and the web interface's unit and browser tests. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

echo "== formatting"
./scripts/check-format.sh

jobs=$(( $(nproc) > 8 ? 8 : $(nproc) ))

run_native() {
  local preset=$1
  echo "== native tests: $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$(nproc)"
  # The tests' shared working folder (tests/CMakeLists.txt) starts empty and must stay so.
  local cwd="build/$preset/test-cwd"
  rm -rf "$cwd"
  mkdir -p "$cwd"
  ctest --preset "$preset" -j "$jobs"
  if [ -n "$(find "$cwd" -mindepth 1 -print -quit)" ]; then
    echo "a test wrote into its working folder $cwd:"
    ls -A "$cwd"
    exit 1
  fi
}

run_native ci
UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" run_native asan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_native tsan

echo "== fuzzing the parsers"
./scripts/fuzz.sh

if [ -x scripts/test-web.sh ]; then
  echo "== web interface tests"
  ./scripts/test-web.sh
fi
echo "== the whole program end to end"
./scripts/e2e.sh

# A test that writes outside its own temporary folder shows up here.
echo "== checkout unchanged by the tests"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  left=$(git status --porcelain --untracked-files=all)
  if [ -n "$left" ]; then
    echo "the test run changed the checkout:"
    echo "$left"
    exit 1
  fi
fi
echo "== all test suites passed"
