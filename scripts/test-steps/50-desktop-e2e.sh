#!/usr/bin/env bash
# The real application window driven through WebKitWebDriver under Xvfb: every scenario gets its
# own temporary HOME, session bus and gnome-keyring (see e2e/lib/harness.mjs). Uses the test build
# of the earlier native step (automation allowed) and the substitute service on CVN_API_BASE.
set -euo pipefail
cd "$(dirname "$0")/../.."
export CVN_BUILD_DIR=${CVN_BUILD_DIR:-build/test}
export CVN_API_BASE=${CVN_API_BASE:-http://127.0.0.1:18787}
for program in corvane cvn-invoke; do
  [[ -x "$CVN_BUILD_DIR/$program" ]] || { echo "desktop e2e: $CVN_BUILD_DIR/$program is missing (run the native step first)"; exit 1; }
done
# Only a test build lets WebDriver in; say so instead of waiting for a session that never comes.
# grep reads to the end (no -q): with pipefail, nm cut off by an early exit would fail the check.
if ! nm -D "$CVN_BUILD_DIR/corvane" | grep webkit_web_context_set_automation_allowed >/dev/null; then
  echo "desktop e2e: $CVN_BUILD_DIR/corvane was built without CVN_ALLOW_AUTOMATION"
  exit 1
fi
for program in corvane cvn-invoke; do
  if ! grep -qaF "$CVN_API_BASE" "$CVN_BUILD_DIR/$program"; then
    echo "desktop e2e: $CVN_BUILD_DIR/$program was not built for $CVN_API_BASE (configure it with CVN_API_BASE set)"
    exit 1
  fi
done
[[ -d e2e/node_modules ]] || (cd e2e && npm ci --no-audit --no-fund --loglevel=error)
export NO_AT_BRIDGE=1
exec timeout 600 xvfb-run -a -s "-screen 0 1280x1024x24" \
  node --test --test-concurrency=1 --test-reporter=spec "$@" e2e/desktop.test.mjs
