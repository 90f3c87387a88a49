#!/usr/bin/env bash
# Tries Quenbar Download on this machine at once: builds the try-out program (the local archive
# server's URL and CA built in, see the "tryout" preset), starts the local archive server with its
# sample data on https://localhost:8443, prints the login to use and opens the window against it.
# The server stops when the window is closed. Arguments go to the archive server (e.g. --user).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

data="$PWD/build/tryout-server"
server_bin=./build/tryout/tests/support/quenbar-archive-server
cmake --preset tryout
cmake --build --preset tryout -j "$(nproc)" --target quenbar-archive-server
# The CA must exist before the program that trusts it is built.
"$server_bin" --data "$data" --prepare "$@" >/dev/null
cmake --build --preset tryout -j "$(nproc)" --target quenbar-download

"$server_bin" --data "$data" --port 8443 "$@" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  if curl -s -o /dev/null --cacert "$data/ca.pem" https://localhost:8443/api/v2/user/token; then
    break
  fi
  if ! kill -0 "$server" 2>/dev/null; then
    echo "The local archive server did not start (is port 8443 in use?)." >&2
    exit 1
  fi
  sleep 0.1
done

echo
echo "Quenbar Download (try-out build) opens against the local archive server."
echo "Log in with the user name and password printed above."
./build/tryout/src/quenbar-download
