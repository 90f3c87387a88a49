#!/bin/sh
# One run of the whole program as a user drives it, inside run_with_display.sh --wm (a display,
# openbox, a private bus and a temporary HOME): a gnome-keyring of its own, the local archive
# server with its sample data, and the try-out build of the program against it. The page is
# driven with real key presses and clicks, the open dialog too; a screenshot of each step goes
# to ARTIFACTS. After the run, no file the program wrote and nothing it printed holds the
# password or one of the tokens the server issued.
#   session.sh PROGRAM SERVER CA_DIR PORT ARTIFACTS
set -eu
. "$(dirname "$0")/lib.sh"
# A long password of this run alone, so that finding it anywhere means it leaked from here.
password="Qb-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')-Geheimwort"
e2e_begin "$@" --password "$password" --token-log "$QUENBAR_SCRATCH/server/tokens.log"
: >"$scratch/started"
# What must never leak: the password, the Basic credentials made of it, every token issued.
secrets=$scratch/secrets.txt
list_secrets() {
  { printf '%s\n' "$password" "$(printf 'demo:%s' "$password" | base64 -w 0)"
    cat "$scratch/server/tokens.log" 2>/dev/null || true; } >"$secrets"
}

# 1. Log in with "Angemeldet bleiben".
start
wait_width login
wait_login_focus
type_login demo "$password" remember
shot 01-login
xdotool key Return
wait_width main
shot 02-archive

# 2. Restart: logged in automatically.
close
start
wait_width main
shot 03-automatic-login

# 3. Select the folder "Musik" in the listing and download it.
# The toolbar's buttons keep their distance from the window's right edge.
wait_dark 281 129 36 12 "the listing did not show \"Musik\""
click 299 135
# "Herunterladen" takes the accent colour once a row is chosen.
wait_accent $(($(width) - 200)) 18 12 8 "choosing \"Musik\" did not enable the download"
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

# 4. Change the settings in the dialog: "Überspringen" for existing files, 4 downloads at once,
# 2500 KB/s. The dialog's box, 440 wide and some 460 high, stands in the middle of the window;
# what it shows is compared inside it.
settings_box() {
  import -window "$wid" -crop "420x400+$(($(width) / 2 - 210))+$(($(height) / 2 - 200))" +repage \
    "$scratch/$1.png"
}
differing() { compare -metric AE "$scratch/$1.png" "$scratch/$2.png" null: 2>&1 || true; }
# Takes the box once it has settled: two takes in a row alike (the focus ring moves in with a
# frame of its own).
settled_box() {
  settings_box "$1"
  tries=0
  until settings_box "$1.again" && [ "$(differing "$1" "$1.again")" = 0 ]; do
    mv "$scratch/$1.again.png" "$scratch/$1.png"
    tries=$((tries + 1)); [ "$tries" -lt 100 ] || fail "the settings dialog did not settle"
  done
}
open_settings() {
  click $(($(width) - 108)) 22
  # "Speichern", in the accent colour, is there once the settings have arrived; how far down
  # the box reaches differs a little from one layout to the next.
  wait_accent $(($(width) / 2 + 157)) $(($(height) / 2)) 1 $(($(height) / 2)) \
    "the settings dialog did not open"
}
settings_file=$XDG_DATA_HOME/app.quenbar.client/settings.json
open_settings
settled_box defaults
# The box keeps its size when the focus leaves the radio button it starts on. Down the column
# through "Speichern" nothing else is blue until the conflict rule's field takes the focus ring;
# once that ring is shown, "Speichern" must still stand where it stood.
save_column=$(($(width) / 2 + 157))
save_rows=$(accent_rows "$save_column")
[ -n "$save_rows" ] || fail "no \"Speichern\" in the settings dialog"
xdotool key Tab Down          # the conflict rule: "Umbenennen" -> "Überspringen"
tries=0
save_top=$(echo "$save_rows" | head -n 1)
until rows=$(accent_rows "$save_column") && first=$(echo "$rows" | head -n 1) &&
  [ "${first:-$save_top}" -lt $((save_top - 20)) ]; do
  tries=$((tries + 1)); [ "$tries" -lt 300 ] || fail "the conflict rule's field shows no focus ring"
  sleep 0.1
done
[ "$(echo "$rows" | tail -n 1)" = "$(echo "$save_rows" | tail -n 1)" ] ||
  fail "the settings dialog changed its size when the focus moved"
xdotool key Tab Right Right   # parallel downloads: 2 -> 4
xdotool key Tab ctrl+a; xdotool type --delay 40 2500
shot 06-settings-edited
xdotool key Tab Tab Return    # "Speichern"
wait_file "$settings_file" '"skip"' "the settings were not saved"
expected='{"settings":{"bandwidthKbps":2500,"customDir":null,"onConflict":"skip","parallel":4,"targetMode":"downloads"}}'
[ "$(tr -d ' \n' <"$settings_file")" = "$expected" ] ||
  fail "settings.json holds $(cat "$settings_file")"
open_settings
settled_box saved
shot 07-settings-saved
xdotool key Escape

# While the login is saved, the keyring's files exist and do not hold the password in clear.
[ -n "$(find "$XDG_DATA_HOME/keyrings" -type f -size +0)" ] || fail "no keyring file"
list_secrets
leaks=$(printf '%s\0' "$XDG_DATA_HOME/keyrings" | secret_files)
[ -z "$leaks" ] || fail "the keyring holds the password in clear: $leaks"

# 5. Restart: the dialog shows the saved settings, exactly as before the restart.
close
start
wait_width main
wait_dark 51 176 46 12 "the folder tree did not show \"Upload\""
open_settings
tries=0
until settings_box restarted && [ "$(differing saved restarted)" = 0 ]; do
  tries=$((tries + 1)); [ "$tries" -lt 150 ] || fail "the settings dialog differs after the restart"
done
shot 08-settings-after-restart
xdotool key Escape
[ "$(differing defaults saved)" != 0 ] || fail "the settings dialog still shows the defaults"
[ "$(tr -d ' \n' <"$settings_file")" = "$expected" ] || fail "the restart changed settings.json"

# 6. Upload a folder through the open dialog. Of "Konzert" the server receives the audio and
# video files, in their folders, and nothing else: no text file, nothing hidden.
source=$scratch/upload/Konzert
mkdir -p "$source/Zugabe" "$source/Bonus" "$source/.intern"
head -c 300000 /dev/urandom >"$source/01 Auftakt.mp3"
head -c 200000 /dev/urandom >"$source/02 Finale.flac"
head -c 500000 /dev/urandom >"$source/Mitschnitt.mp4"
head -c 40000 /dev/urandom >"$source/Zugabe/03 Zugabe.ogg"
head -c 50000 /dev/urandom >"$source/Bonus/Probe.wav"
echo "Setliste" >"$source/Notizen.txt"
head -c 1000 /dev/urandom >"$source/.versteckt.mp3"
head -c 1000 /dev/urandom >"$source/.intern/geheim.mp3"
printf '%s\n' "./01 Auftakt.mp3" "./02 Finale.flac" "./Bonus/Probe.wav" "./Mitschnitt.mp4" \
  "./Zugabe/03 Zugabe.ogg" | sort >"$scratch/upload-expected.txt"
click 74 182
wait_dark 70 15 46 14 "the upload area did not open"  # "Archiv › Upload" in the breadcrumb
shot 09-upload-area
click $(((260 + $(width)) / 2 + 85)) 175  # "Ordner auswählen …"
chooser=$(find_window "Ordner hochladen")
xdotool windowactivate --sync "$chooser" >/dev/null 2>&1 || true
# The chooser opens on the recent files, where a typed folder is not taken: the home folder
# first (Alt+Home), then the path in the location field. Ending in "/" it names the folder
# itself, whose subfolders share no first letter that the field could complete.
xdotool key alt+Home
xdotool key ctrl+l
xdotool type --delay 20 "$source/"
shot 10-open-dialog
xdotool key Return
# The server writes an upload as it arrives: done is when every file is there and whole.
upload_arrived() {
  uploaded=$(find "$scratch/server/archive/Upload" -mindepth 2 -maxdepth 2 -name Konzert)
  [ -n "$uploaded" ] && [ -d "$uploaded" ] || return 1
  [ "$(cd "$uploaded" && find . -type f | sort)" = "$(cat "$scratch/upload-expected.txt")" ] ||
    return 1
  while IFS= read -r file; do
    cmp -s "$source/$file" "$uploaded/$file" || return 1
  done <"$scratch/upload-expected.txt"
}
tries=0
until upload_arrived; do
  tries=$((tries + 1)); [ "$tries" -lt 600 ] || fail "the folder was not uploaded as expected"
  sleep 0.1
done
[ "$(find "$scratch/server/archive/Upload" -type f | wc -l)" = 5 ] ||
  fail "other files uploaded: $(find "$scratch/server/archive/Upload" -type f)"
# The page shows the five done: their bars, near their right end, in the green of done.
tries=0
until [ "$(green_bars $(($(width) - 90)) 250 270)" = 5 ]; do
  tries=$((tries + 1)); [ "$tries" -lt 300 ] || fail "the page does not show the uploads done"
  sleep 0.1
done
shot 11-uploaded

# 7. Log out: the login view again.
click $(($(width) - 46)) 22
# "Abmelden" of the dialog, which stands in the middle of the window.
wait_accent $(($(width) / 2 + 110)) $(($(height) / 2 + 55)) 12 8 "the logout dialog did not open"
shot 12-logout-dialog
click $(($(width) / 2 + 116)) $(($(height) / 2 + 59))
wait_width login
shot 13-logged-out
close

# 8. Nothing the program wrote or printed holds the password or a token: its output, everything
# below the temporary HOME and the XDG folders (the keyring's files too), and the files made in
# /tmp during the run. The server's own folder and log are not the program's.
[ -s "$scratch/server/tokens.log" ] || fail "the server issued no token"
program_files() {
  printf '%s\0' "$scratch/program.log" "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" \
    "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  find /tmp -xdev -newer "$scratch/started" -type f -size -100M ! -path "$scratch/*" -print0 \
    2>/dev/null || true
}
list_secrets
# The scan finds what it looks for: a password in clear, a token as UTF-16 (as WebKit keeps
# text), the Basic credentials, in the data folder and in /tmp.
planted_tmp=$(mktemp /tmp/quenbar-e2e-planted.XXXXXX)
temp_files="$temp_files $planted_tmp"
printf 'x%sx' "$password" >"$XDG_DATA_HOME/planted-password"
printf %s "$(head -n 1 "$scratch/server/tokens.log")" | iconv -f UTF-8 -t UTF-16LE >"$XDG_CACHE_HOME/planted-token"
printf 'Authorization: Basic %s\n' "$(printf 'demo:%s' "$password" | base64 -w 0)" >"$planted_tmp"
found=$(program_files | secret_files)
rm -f "$XDG_DATA_HOME/planted-password" "$XDG_CACHE_HOME/planted-token" "$planted_tmp"
for planted in "$XDG_DATA_HOME/planted-password" "$XDG_CACHE_HOME/planted-token" "$planted_tmp"; do
  printf '%s\n' "$found" | grep -qxF "$planted" || fail "the secret scan missed $planted"
done
leaks=$(program_files | secret_files)
[ -z "$leaks" ] || fail "the password or a token leaked into: $leaks"
scanned=$(program_files | xargs -0 -r sh -c 'find "$@" -type f 2>/dev/null' find | wc -l)
echo "e2e: $(wc -l <"$secrets") secrets in none of the $scanned files scanned"
echo "e2e: all steps passed"
