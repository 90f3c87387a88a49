#!/bin/sh
# One run of the whole program as a user drives it, inside run_with_display.sh --wm (a display,
# openbox, a private bus and a temporary HOME): a gnome-keyring of its own, the local archive
# server with its sample data, and the try-out build of the program against it. The page is
# driven with real key presses and clicks; a screenshot of each step goes to ARTIFACTS.
#   session.sh PROGRAM SERVER CA_DIR PORT ARTIFACTS
set -eu
program=$1 server=$2 ca_dir=$3 port=$4 artifacts=$5
scratch=$QUENBAR_SCRATCH
mkdir -p "$artifacts" "$scratch/server" "$HOME/Downloads" "$XDG_CONFIG_HOME"
cp "$ca_dir/ca.pem" "$ca_dir/ca-key.pem" "$scratch/server/"
printf 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
printf %s e2e-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null

"$server" --data "$scratch/server" --port "$port" >"$scratch/server.log" 2>&1 &
server_pid=$!
program_pid=
finish() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  kill "$server_pid" 2>/dev/null || true
}
trap finish EXIT
until grep -q "Archive server:" "$scratch/server.log"; do
  kill -0 "$server_pid" || { cat "$scratch/server.log" >&2; exit 1; }
  sleep 0.1
done

fail() {
  echo "e2e: $*" >&2
  import -window root "$artifacts/failure.png" || true
  exit 1
}
shot() { sleep 1.5; import -window root "$artifacts/$1.png"; }
window() {
  tries=0
  until wid=$(xdotool search --onlyvisible --name "Quenbar Download" | head -n 1) && [ -n "$wid" ]; do
    tries=$((tries + 1)); [ "$tries" -lt 300 ] || fail "no window"; sleep 0.1
  done
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
}
width() { xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p'; }
height() { xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p'; }
# Waits until the window has the width of the view: 380 for the login view, more for the archive.
wait_width() {
  tries=0
  while :; do
    w=$(width)
    case $1 in
      login) [ "$w" = 380 ] && return 0 ;;
      main) [ "$w" -gt 380 ] && return 0 ;;
    esac
    tries=$((tries + 1)); [ "$tries" -lt 300 ] || fail "window width $w, expected the $1 view"; sleep 0.1
  done
}
# Waits until the login view's user field shows its blue focus ring, so no typed key is lost to
# a page that is still loading.
wait_login_focus() {
  tries=0
  while :; do
    rgb=$(import -window "$wid" -crop 1x1+32+160 -depth 8 txt:- 2>/dev/null |
          sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -n 1)
    set -- $rgb
    if [ "$#" -eq 3 ] && [ "$3" -gt $(($1 + 80)) ]; then return 0; fi
    tries=$((tries + 1)); [ "$tries" -lt 300 ] || fail "the login view did not get ready"; sleep 0.1
  done
}
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.3; }
start() {
  "$program" >>"$scratch/program.log" 2>&1 &
  program_pid=$!
  window
}
# Closes the window as a user does (the window manager's Alt+F4) and expects the process to
# end by itself with status 0.
close() {
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
  xdotool key alt+F4
  tries=0
  while kill -0 "$program_pid" 2>/dev/null; do
    tries=$((tries + 1)); [ "$tries" -lt 600 ] || fail "the program did not end after closing"
    sleep 0.1
  done
  status=0
  wait "$program_pid" || status=$?
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
  program_pid=
}

# 1. Log in with "Angemeldet bleiben".
start
wait_width login
wait_login_focus
xdotool type --delay 40 demo; xdotool key Tab; xdotool type --delay 40 demo
xdotool key Tab space
shot 01-login
xdotool key Return
wait_width main
shot 02-archive

# 2. Restart: logged in automatically.
close
start
wait_width main
shot 03-automatic-login

# 3. Browse into "Musik" and back, then download the folder "Musik".
# The toolbar's buttons keep their distance from the window's right edge.
click 299 135
shot 04-musik-selected
click $(($(width) - 194)) 22
tries=0
until [ -f "$HOME/Downloads/Musik/Live 2024/02 Grüße aus Köln.flac" ] &&
      ! find "$HOME/Downloads" -name '*.part' | grep -q .; do
  tries=$((tries + 1)); [ "$tries" -lt 300 ] || fail "the folder was not downloaded"; sleep 0.1
done
shot 05-downloaded
# Every file of the server's folder arrived unchanged (links to files the listing leaves out),
# and nothing else.
(cd "$scratch/server/archive/Musik" && find . -type f | sort) >"$scratch/served.txt"
(cd "$HOME/Downloads/Musik" && find . -type f | sort) >"$scratch/received.txt"
cmp -s "$scratch/served.txt" "$scratch/received.txt" || fail "other files downloaded"
while IFS= read -r file; do
  cmp -s "$scratch/server/archive/Musik/$file" "$HOME/Downloads/Musik/$file" ||
    fail "downloaded file differs: $file"
done <"$scratch/served.txt"

# 4. Log out: the login view again.
click $(($(width) - 46)) 22
shot 06-logout-dialog
# "Abmelden" of the dialog, which stands in the middle of the window.
click $(($(width) / 2 + 116)) $(($(height) / 2 + 59))
wait_width login
shot 07-logged-out
close
echo "e2e: all steps passed"
