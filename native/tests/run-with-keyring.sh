#!/bin/sh
# Runs a program on a private session bus with an unlocked gnome-keyring daemon, in a throw-away
# home, so credential-store tests never touch the user's own keyring.
#   run-with-keyring.sh [--no-login-keyring] PROGRAM [ARGS...]
# With --no-login-keyring no keyring is created up front: the daemon is started on demand by the
# bus and has no default keyring, as on a system where none was ever set up.
set -eu

start_daemon='eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"'
if [ "${1:-}" = "--no-login-keyring" ]; then
  start_daemon=':'
  shift
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/cvn-keyring-XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"

export HOME="$scratch/home"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/runtime"
export CVN_KEYRING_TEST=1
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL DISPLAY WAYLAND_DISPLAY

status=0
dbus-run-session -- sh -c "$start_daemon"'; exec "$@"' sh "$@" || status=$?
exit "$status"
