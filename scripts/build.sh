#!/usr/bin/env bash
# Builds the frontend into dist/ and the native side into BUILD_DIR.
# Usage: scripts/build.sh BUILD_DIR [extra cmake arguments...]
# CVN_API_BASE, when set, overrides the API base of both sides.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:?build directory}
shift

(cd frontend && npx tsc --noEmit && npx vite build --logLevel warn)
cmake -S native -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
