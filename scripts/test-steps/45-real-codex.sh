#!/usr/bin/env bash
# The one-click setup proven with the real Codex CLI (e2e/real-codex.test.mjs): the version pinned
# in e2e/package-lock.json, the test build's cvn-invoke, the substitute service and a fake of the
# relay's Responses API. Where the machine allows it (root), everything runs in a network namespace
# with only loopback, and /etc/resolv.conf (in a private mount namespace) names a loopback name
# server that the test runs, so Codex's calls to outside hosts fail at once.
set -euo pipefail
cd "$(dirname "$0")/../.."
export CVN_BUILD_DIR=${CVN_BUILD_DIR:-build/test}
export CVN_API_BASE=${CVN_API_BASE:-http://127.0.0.1:18787}
invoke="$CVN_BUILD_DIR/cvn-invoke"
[[ -x $invoke ]] || { echo "real codex: $invoke is missing (run the native step first)"; exit 1; }
if ! grep -qaF "$CVN_API_BASE" "$invoke"; then
  echo "real codex: $invoke was not built for $CVN_API_BASE (configure it with CVN_API_BASE set)"
  exit 1
fi
[[ -f e2e/node_modules/@openai/codex/bin/codex.js ]] || (cd e2e && npm ci --no-audit --no-fund --loglevel=error)

test_command=(node --test --test-concurrency=1 --test-reporter=spec "$@" e2e/real-codex.test.mjs)
if unshare --net --mount true 2>/dev/null; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/cvn-real-codex.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$work/resolv.conf"
  echo "real codex: in a network namespace of its own (loopback only)"
  CVN_REAL_CODEX_ISOLATED=1 timeout 600 unshare --net --mount --propagation private \
    sh -c 'PATH=$PATH:/usr/sbin:/sbin; ip link set lo up && mount --bind "$0" /etc/resolv.conf && exec "$@"' \
    "$work/resolv.conf" "${test_command[@]}"
else
  echo "real codex: cannot make a network namespace here (needs root); Codex runs with this machine's network"
  exec timeout 600 "${test_command[@]}"
fi
