#!/usr/bin/env bash
# One instance per session bus (a test build): under Xvfb and a private session bus, start the
# app and wait for its page; start it again: the second start must hand over to the first and
# exit 0 at once without running any command, the first must bring its window forward and keep
# running, and there must still be exactly one window. Closing that window then ends the first
# with status 0.
# Usage: single_instance.sh PATH/TO/corvane OUTPUT_DIR   (OUTPUT_DIR receives the logs)
set -euo pipefail
app=${1:?app}
out=${2:?output dir}
mkdir -p "$out"
out=$(cd "$out" && pwd)
app=$(cd "$(dirname "$app")" && pwd)/$(basename "$app")

# shellcheck source=display_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/display_session.sh"
display_session instance "$0" "$app" "$out"

fail() { echo "single instance: $*" >&2; exit 1; }

# The running copies of the app: processes whose executable is this binary.
instances() {
  local count=0 exe
  for exe in /proc/[0-9]*/exe; do
    [[ "$(readlink "$exe" 2>/dev/null)" == "$app" ]] && count=$((count + 1))
  done
  echo "$count"
}
windows() { xwininfo -root -tree | grep -c '"Corvane"' || true; }

start_probed_app "$app" "$out/first.log" "$out/first.err"
first=$probed_pid
grep -q '^cvn-probe' "$out/first.log" || { cat "$out/first.err" >&2; fail "the first instance never showed its page"; }
before=$(windows)
((before >= 1)) || fail "the first instance has no window titled Corvane"
[[ $(instances) == 1 ]] || fail "expected one running instance before the second start"

started=$(date +%s%N)
status=0
CVN_TEST_PROBE=1 timeout 20 "$app" >"$out/second.log" 2>"$out/second.err" || status=$?
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
echo "second start: status $status after $elapsed_ms ms"
[[ $status == 0 ]] || { cat "$out/second.err" >&2; fail "the second start exited with status $status"; }
((elapsed_ms < 10000)) || fail "the second start took $elapsed_ms ms to hand over"
if grep -q '^cvn-' "$out/second.log"; then
  cat "$out/second.log" >&2
  fail "the second start showed a page or ran a command of its own"
fi

for _ in $(seq 1 50); do grep -q '^cvn-present$' "$out/first.log" && break; sleep 0.1; done
grep -q '^cvn-present$' "$out/first.log" || fail "the first instance was not asked to present its window"
kill -0 "$first" 2>/dev/null || fail "the first instance ended when the second started"
[[ $(instances) == 1 ]] || fail "$(instances) instances are running after the second start"
after=$(windows)
[[ $after == "$before" ]] || fail "$after windows titled Corvane after the second start, $before before"

close_probed_app "$first" || fail "$close_failure"
echo "single instance: ok"
