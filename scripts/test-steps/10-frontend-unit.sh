#!/usr/bin/env bash
# Type check and unit tests of the page.
set -euo pipefail
cd "$(dirname "$0")/../../frontend"
npx tsc --noEmit
npx vitest run --passWithNoTests
