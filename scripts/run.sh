#!/usr/bin/env bash
# Builds Quenbar Download and starts it. The desktop window is not built yet, so for now this
# builds and starts the local archive server with its sample data, which the client's test
# suites also use, and says so.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"

echo "Quenbar Download: the window is not built yet; starting the local archive server with sample data instead."
exec ./build/release/tests/support/quenbar-archive-server "$@"
