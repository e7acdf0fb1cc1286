#!/usr/bin/env bash
# Builds the page and the native side (a test build: automation allowed) and runs CTest.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh "$CVN_BUILD_DIR" -DCVN_ALLOW_AUTOMATION=ON -DCVN_BUILD_TESTS=ON
ctest --test-dir "$CVN_BUILD_DIR" --output-on-failure -j 2
