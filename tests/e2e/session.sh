#!/bin/sh
# One run of the whole program as a user drives it, inside run_with_display.sh --wm (a display,
# openbox, a private bus and a temporary HOME): a gnome-keyring of its own, the local archive
# server with its sample data, and the try-out build of the program against it. The page is
# driven with real key presses and clicks; a screenshot of each step goes to ARTIFACTS.
#   session.sh PROGRAM SERVER CA_DIR PORT ARTIFACTS
set -eu
. "$(dirname "$0")/lib.sh"
e2e_begin "$@"

# 1. Log in with "Angemeldet bleiben".
start
wait_width login
wait_login_focus
type_login demo demo remember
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
