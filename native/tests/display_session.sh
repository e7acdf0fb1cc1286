# shellcheck shell=bash
# Sourced by the scripts that start the app window (single_instance.sh, window_smoke.sh).
#   display_session KEYRING_PASSWORD SCRIPT [ARGS...]
# First call (outside): runs `bash SCRIPT ARGS...` again under a private session bus and Xvfb,
# with HOME and XDG_* in a temporary directory removed afterwards, and exits with its status
# (at most 150 s). Second call (inside): starts an unlocked gnome-keyring daemon and returns.
#   start_probed_app APP LOG ERR
# Starts the test build with its probe in the background (its pid in `probed_pid`) and waits up
# to 60 s for the probe's "cvn-probe" line in LOG, or for the app to end.
#   close_probed_app PID
# Closes the app's window (SIGUSR1 to the test build) and waits up to 10 s for it to end with
# status 0; otherwise kills it, puts the reason in `close_failure` and returns 1.

display_session() {
  local password=${1:?keyring password}
  shift
  if [[ "${CVN_DISPLAY_SESSION_INNER:-}" != 1 ]]; then
    local scratch status=0
    scratch=$(mktemp -d)
    # shellcheck disable=SC2064  # the path is fixed now
    trap "rm -rf '$scratch'" EXIT
    mkdir -p "$scratch"/{home,data,config,cache,state,runtime}
    chmod 700 "$scratch/runtime"
    export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
      XDG_CACHE_HOME="$scratch/cache" XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/runtime"
    # WebKit's DMA-BUF renderer leaves the view blank under Xvfb (no GPU); shared memory paints.
    export NO_AT_BRIDGE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 CVN_DISPLAY_SESSION_INNER=1
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
    # Not exec: the trap above removes the directory when the session ends.
    timeout 150 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" bash "$@" || status=$?
    exit "$status"
  fi
  eval "$(printf '%s' "$password" | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL
}

start_probed_app() {
  local app=${1:?app} log=${2:?log} err=${3:?err}
  CVN_TEST_PROBE=1 "$app" >"$log" 2>"$err" &
  probed_pid=$!
  for _ in $(seq 1 600); do
    grep -q '^cvn-probe' "$log" && return 0
    kill -0 "$probed_pid" 2>/dev/null || return 0
    sleep 0.1
  done
}

# shellcheck disable=SC2034  # close_failure is read by the sourcing script
close_probed_app() {
  local pid=${1:?pid} status=0
  kill -USR1 "$pid"
  for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    close_failure="the app kept running 10 s after its window was closed"
    return 1
  fi
  wait "$pid" || status=$?
  close_failure="the app exited with status $status after its window was closed"
  [[ $status -eq 0 ]]
}
