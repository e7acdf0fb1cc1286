#!/usr/bin/env bash
# Type check, lint (layer boundaries included) and unit tests of the page.
set -euo pipefail
cd "$(dirname "$0")/../../frontend"
npx tsc --noEmit
npx eslint --max-warnings 0 src
npx vitest run --passWithNoTests
