#!/bin/sh
# Runs a command on a private D-Bus session bus without any Secret Service
# (no-secret-service-bus.conf: nothing can be started on demand).
# With --stalled, the bus instead knows a Secret Service whose start never completes: a call waits
# until the bus gives up on the start after 10 s, unless the caller stops waiting first.
#   without-secret-service.sh [--stalled] COMMAND [ARG...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
stalled=no
if [ "${1:-}" = "--stalled" ]; then
  stalled=yes
  shift
fi
if [ "$#" -eq 0 ]; then
  echo "usage: $0 [--stalled] COMMAND [ARG...]" >&2
  exit 2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quenbar-nosecrets.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/home" "$scratch/runtime"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
export QUENBAR_PRIVATE_SECRET_BUS=1

config="$here/no-secret-service-bus.conf"
if [ "$stalled" = yes ]; then
  mkdir "$scratch/services"
  # The started program never takes the name. It notes its process id so that it is ended with
  # the run instead of outliving the bus.
  cat >"$scratch/services/org.freedesktop.secrets.service" <<SERVICE
[D-BUS Service]
Name=org.freedesktop.secrets
Exec=/bin/sh -c 'echo \$\$ >$scratch/stalled.pid; exec sleep 60 </dev/null >/dev/null 2>&1'
SERVICE
  sed -e "s|</busconfig>|  <servicedir>$scratch/services</servicedir>\\
  <limit name=\"service_start_timeout\">10000</limit>\\
</busconfig>|" "$here/no-secret-service-bus.conf" >"$scratch/bus.conf"
  config="$scratch/bus.conf"
fi

status=0
dbus-run-session --config-file="$config" -- "$@" || status=$?
if [ -s "$scratch/stalled.pid" ]; then
  kill "$(cat "$scratch/stalled.pid")" 2>/dev/null || true
fi
exit "$status"
