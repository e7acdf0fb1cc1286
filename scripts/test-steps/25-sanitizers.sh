#!/usr/bin/env bash
# The native unit tests built with clang, AddressSanitizer and UndefinedBehaviorSanitizer: any
# report fails its test. Leaks inside the system's libraries are suppressed by library name only
# (native/tests/sanitizers/lsan.supp).
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=$(dirname "${CVN_BUILD_DIR:-build/test}")/sanitize
source scripts/sanitize-build.sh

# The app target embeds the page.
[[ -f dist/index.html ]] || (cd frontend && npx vite build --logLevel warn)
sanitize_build "$build_dir" -DCVN_ALLOW_AUTOMATION=ON -DCVN_BUILD_TESTS=ON -DCVN_BUILD_FUZZERS=ON
ctest --test-dir "$build_dir" --output-on-failure -j 2
