#!/usr/bin/env bash
# cvn-invoke as scripts use it: each call is a separate process on the real machine (a real
# gnome-keyring on a private session bus, HOME in a temporary directory), so a session saved by
# one call must be read back by the next. Every row: command, arguments, expected exit status,
# expected standard output, expected standard error.
# Usage: invoke_roundtrip.sh PATH/TO/cvn-invoke BUILT_IN_API_BASE RELEASE_CHANNEL
set -euo pipefail
invoke=${1:?cvn-invoke}
api_base=${2:?api base}
channel=${3:?release channel}

if [[ "${CVN_INVOKE_INNER:-}" != 1 ]]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/home"
  export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/.local/share" CVN_INVOKE_INNER=1
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR
  # Without any session bus the store must fail with its text, not crash or report "no session".
  set +e
  out=$("$invoke" save_session '{"apiBase":"x","accessToken":"t","email":"e"}' 2>"$scratch/err")
  status=$?
  set -e
  err=$(cat "$scratch/err")
  [[ $status -eq 1 && -z "$out" && "$err" == "save credential: Couldn't access platform secure storage: "* ]] ||
    { echo "invoke: without a session bus: status $status, out [$out], err [$err]" >&2; exit 1; }
  exec timeout 120 dbus-run-session -- bash "$0" "$invoke" "$api_base" "$channel"
fi

eval "$(printf 'roundtrip' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL

record='{"api_base":"'"$api_base"'","access_token":"t","refresh_token":null,"expires_at":null,"refresh_expires_at":null,"email":null,"release_channel":"'"$channel"'"}'
record2='{"api_base":"'"$api_base"'","access_token":"a2","refresh_token":"r2","expires_at":"2030-01-01T00:00:00Z","refresh_expires_at":null,"email":"ann@example.com","release_channel":"'"$channel"'"}'
missing_email='invalid args `email` for command `save_session`: command save_session missing required key email'

rows=(
  "load_session|{}|0|null|"
  "load_session||0|null|"
  'save_session|{"apiBase":"x","accessToken":"  t  ","email":" "}|0|null|'
  "load_session|{}|0|$record|"
  'save_session|{"apiBase":"x","accessToken":"a2","email":"ann@example.com","refreshToken":"r2","expiresAt":"2030-01-01T00:00:00Z"}|0|null|'
  "load_session|{}|0|$record2|"
  'save_session|{"apiBase":"x","accessToken":"a3"}|1||'"$missing_email"
  "load_session|{}|0|$record2|"
  "Load_Session|{}|1||Command Load_Session not found"
  "no_such_command||1||Command no_such_command not found"
  "clear_session|{}|0|null|"
  "load_session|{}|0|null|"
)

failures=0
for row in "${rows[@]}"; do
  IFS='|' read -r command args want_status want_out want_err <<<"$row"
  set +e
  if [[ -z "$args" ]]; then
    out=$("$invoke" "$command" 2>/tmp/invoke_err.$$)
  else
    out=$("$invoke" "$command" "$args" 2>/tmp/invoke_err.$$)
  fi
  status=$?
  set -e
  err=$(cat /tmp/invoke_err.$$)
  if [[ $status != "$want_status" || "$out" != "$want_out" || "$err" != "$want_err" ]]; then
    echo "invoke $command $args: status $status (want $want_status)" >&2
    echo "  out [$out]" >&2
    echo "  want [$want_out]" >&2
    echo "  err [$err] want [$want_err]" >&2
    failures=$((failures + 1))
  fi
done
rm -f /tmp/invoke_err.$$
((failures == 0)) || exit 1
echo "invoke round trip: ${#rows[@]} calls ok"
