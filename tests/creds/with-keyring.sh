#!/bin/sh
# Runs a command against a Secret Service of its own: a private D-Bus session bus with an unlocked
# gnome-keyring whose keyrings live in a temporary HOME. The user's own bus and keyring are never
# reached, and with DISPLAY unset no unlock prompt can appear. The daemon ends with the bus.
#   with-keyring.sh COMMAND [ARG...]
set -eu
if [ "$#" -eq 0 ]; then
  echo "usage: $0 COMMAND [ARG...]" >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quenbar-keyring.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/home" "$scratch/runtime"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
export QUENBAR_PRIVATE_SECRET_BUS=1

# The keyring password only unlocks this throw-away keyring.
status=0
dbus-run-session -- sh -c '
  printf %s test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
  exec "$@"' sh "$@" || status=$?
exit "$status"
