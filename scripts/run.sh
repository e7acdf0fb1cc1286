#!/usr/bin/env bash
# Sets up this Debian 12 machine, builds the client against the local substitute service into
# build/run, starts the service and opens the client window. Closing the window ends it all.
# CVN_SERVICE_PORT picks the service's port (default 8787).
set -euo pipefail
cd "$(dirname "$0")/.."
port=${CVN_SERVICE_PORT:-8787}

scripts/setup.sh
# The window and cvn-invoke only; the test command builds the tests.
CVN_API_BASE="http://127.0.0.1:${port}" scripts/build.sh build/run -DCVN_BUILD_TESTS=OFF

service_pid=""
stop_service() {
  if [[ -n "$service_pid" ]] && kill -0 "$service_pid" 2>/dev/null; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
}
trap stop_service EXIT

if [[ -f service/server.mjs ]]; then
  node service/server.mjs --port "$port" &
  service_pid=$!
  for _ in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    kill -0 "$service_pid" 2>/dev/null || { echo "run: the substitute service did not start" >&2; exit 1; }
    sleep 0.1
  done
fi

# GTK would otherwise start accessibility daemons that outlive the window.
export NO_AT_BRIDGE=1
launch=("$PWD/build/run/corvane")
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display found: running Corvane under Xvfb"
  # Without a GPU, WebKit's DMA-BUF renderer can leave the page blank on Xvfb.
  export WEBKIT_DISABLE_DMABUF_RENDERER=1
  launch=(xvfb-run -a -s "-screen 0 1280x1024x24" "${launch[@]}")
fi

status=0
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  # No session bus, so no keyring either: a private bus with an unlocked gnome-keyring. The
  # keyring lives in the home directory, so a saved session is still there next time.
  dbus-run-session -- bash -c '
    eval "$(printf "corvane" | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
    export GNOME_KEYRING_CONTROL
    exec "$@"' run "${launch[@]}" || status=$?
else
  "${launch[@]}" || status=$?
fi
exit "$status"
