#!/usr/bin/env bash
# Installs the locked dependencies, builds the web interface and runs its component tests and its
# browser tests (Debian's chromium, found on PATH). Non-interactive; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../web"
export CI="${CI:-true}"
npm ci --no-audit --no-fund
npm run build
npm test
npm run test:e2e
