#!/usr/bin/env bash
# Builds the web interface into web/dist from the locked dependencies. Works from any folder.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../web"
npm ci --no-audit --no-fund
npm run build
