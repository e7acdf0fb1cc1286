#!/usr/bin/env bash
# Checks the native sources' format, builds the page and the native side (a test build:
# automation allowed) and runs CTest.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The native sources keep the style of native/.clang-format.
git ls-files -z -- 'native/*.cpp' 'native/*.hpp' | xargs -0 clang-format --dry-run --Werror
# The benchmarks are built (not run) so that they cannot fall behind the code they measure.
scripts/build.sh "$CVN_BUILD_DIR" -DCVN_ALLOW_AUTOMATION=ON -DCVN_BUILD_TESTS=ON -DCVN_BUILD_BENCHMARKS=ON
ctest --test-dir "$CVN_BUILD_DIR" --output-on-failure -j 2
