#!/usr/bin/env bash
# Browser end-to-end tests: the page built against the substitute service on CVN_TEST_PORT,
# driven in Debian's chromium.
set -euo pipefail
cd "$(dirname "$0")/../../frontend"
export CVN_TEST_PORT=${CVN_TEST_PORT:-18787}
CVN_API_BASE="http://127.0.0.1:${CVN_TEST_PORT}" npx vite build --logLevel warn
# The first screen's script stays light: the entry module within its brotli budget.
node e2e/script-size.mjs
node e2e/run.mjs "$@"
