#!/usr/bin/env bash
# Sets up the machine, builds everything against the substitute service and runs every suite.
set -euo pipefail
cd "$(dirname "$0")/.."
export CVN_TEST_PORT=${CVN_TEST_PORT:-18787}
export CVN_API_BASE="http://127.0.0.1:${CVN_TEST_PORT}"
export CVN_BUILD_DIR=${CVN_BUILD_DIR:-build/test}

scripts/setup.sh
for suite in scripts/test-steps/*.sh; do
  echo "=== $(basename "$suite" .sh)"
  bash "$suite"
done
echo "=== all suites passed"
