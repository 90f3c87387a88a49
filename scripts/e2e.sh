#!/usr/bin/env bash
# The whole program end to end on Xvfb: builds the try-out build of preset "e2e" (the local
# archive server's URL on port 28443 and its CA built in), then drives the real window through
# the page as a user would (tests/e2e/session.sh): log in with "Angemeldet bleiben", restart and
# be logged in automatically, download a folder and compare it with the server's, change the
# settings and find them in settings.json and in the dialog after a restart, upload a folder
# through the open dialog and compare what the server received, log out; then no file the
# program wrote and nothing it printed may hold the password or a token.
# Screenshots of every step go to test-artifacts/e2e/ (ignored by git).
# Then the try-out build of preset "e2e-asan" (AddressSanitizer, port 28444, a CA of its own)
# is closed during five downloads and an upload, three rounds (tests/e2e/close_busy.sh; the
# number of rounds is E2E_CLOSE_ROUNDS).
set -euo pipefail
cd "$(dirname "$0")/.."

server=./build/e2e/tests/support/quenbar-archive-server
cmake --preset e2e >/dev/null
cmake --build --preset e2e -j "$(nproc)" --target quenbar-archive-server
# The CA must exist before the program that trusts it is built.
"$server" --data build/e2e-server --prepare >/dev/null
cmake --build --preset e2e -j "$(nproc)" --target quenbar-download

rm -rf test-artifacts/e2e
tests/shell/run_with_display.sh --wm tests/e2e/session.sh "$PWD/build/e2e/src/quenbar-download" \
  "$PWD/$server" "$PWD/build/e2e-server" 28443 "$PWD/test-artifacts/e2e"

asan_server=./build/e2e-asan/tests/support/quenbar-archive-server
cmake --preset e2e-asan >/dev/null
cmake --build --preset e2e-asan -j "$(nproc)" --target quenbar-archive-server
"$asan_server" --data build/e2e-asan-server --prepare >/dev/null
cmake --build --preset e2e-asan -j "$(nproc)" --target quenbar-download
tests/shell/run_with_display.sh --wm tests/e2e/close_busy.sh \
  "$PWD/build/e2e-asan/src/quenbar-download" "$PWD/$asan_server" "$PWD/build/e2e-asan-server" \
  28444 "$PWD/test-artifacts/e2e" "${E2E_CLOSE_ROUNDS:-3}"
