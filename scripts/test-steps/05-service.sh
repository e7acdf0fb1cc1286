#!/usr/bin/env bash
# The substitute service's own tests (node's built-in runner, no dependencies).
set -euo pipefail
cd "$(dirname "$0")/../.."
node --test service/test/*.test.mjs
