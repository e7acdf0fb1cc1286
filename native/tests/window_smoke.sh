#!/usr/bin/env bash
# Smoke test of the application window (a test build): under Xvfb, a private session bus and
# a fresh keyring, with HOME and XDG_* in a temporary directory, start the app, wait for its
# report that the embedded page is shown and that `load_session` answered through the page's
# bridge, check the window's title and size limits, close the window and expect exit status 0.
# Usage: window_smoke.sh PATH/TO/corvane OUTPUT_DIR   (OUTPUT_DIR receives the logs and a screenshot)
set -euo pipefail
app=${1:?app}
out=${2:?output dir}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# shellcheck source=display_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/display_session.sh"
display_session smoke "$0" "$app" "$out"

fail() { echo "window smoke: $*" >&2; exit 1; }

log="$out/app.log"
start_probed_app "$app" "$log" "$out/app.err"
pid=$probed_pid
probe=$(grep '^cvn-probe' "$log" || true)
[[ -n "$probe" ]] || { cat "$out/app.err" >&2; fail "no report from the page within 60 s"; }
echo "$probe"

expect() { [[ "$probe" == *"$1"* ]] || fail "page report lacks $1"; }
expect '"href":"app://localhost/"'
expect '"title":"Corvane"'
expect '"bridge":"object"'
expect '"load_session":{"resolved":null}'
expect '"unknown":{"rejected":"Command Load_Session not found","type":"string"}'
[[ "$probe" =~ \"rendered\":[1-9] ]] || fail "the page rendered nothing into #root"
# The probe itself reads the session three times; the page reads it once on its own at start.
loads=$(grep -c '^cvn-command: load_session ok$' "$log" || true)
((loads >= 4)) || fail "the page's own load_session never reached the handler ($loads answered)"
expect '"round_trip":[null,"probe",null,null]'
expect '"opened":"null"'
for _ in $(seq 1 50); do grep -q '^cvn-open: ' "$log" && break; sleep 0.1; done
grep -qx 'cvn-open: https://pay.example/order/1?x=1' "$log" || fail "window.open did not reach the system browser"

window=$(xwininfo -root -tree | awk '/"Corvane"/ { print $1; exit }')
[[ -n "$window" ]] || fail "no window titled Corvane"
hints=$(xprop -id "$window" WM_NORMAL_HINTS WM_WINDOW_ROLE)
echo "$hints"
[[ "$hints" == *"minimum size: 520 by 720"* ]] || fail "the minimum size is not 520 x 720"
[[ "$hints" == *'WM_WINDOW_ROLE(STRING) = "main"'* ]] || fail "the window role is not main"
geometry=$(xwininfo -id "$window" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
  /Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h "+" x "+" y }')
[[ "$geometry" == 560x860+* ]] || fail "the window opened at $geometry, not 560x860"

# The page must actually be on screen: a blank window is one flat colour.
painted=0
for _ in $(seq 1 50); do
  import -window root -crop "$geometry" "$out/screenshot.png" 2>/dev/null || true
  spread=$(convert "$out/screenshot.png" -format '%[fx:standard_deviation]' info: 2>/dev/null || echo 0)
  if awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }'; then painted=1; break; fi
  sleep 0.1
done
[[ $painted == 1 ]] || fail "the window shows a blank page (see $out/screenshot.png)"

close_probed_app "$pid" || fail "$close_failure"
echo "window smoke: ok"
