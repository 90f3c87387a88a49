# Helpers for the end-to-end scripts, sourced by each of them inside run_with_display.sh --wm (a
# display, openbox, a private bus and a temporary HOME). Every script takes the same arguments
#   SCRIPT PROGRAM SERVER CA_DIR PORT ARTIFACTS
# and calls e2e_begin "$@" first: it sets program, server, ca_dir, port, artifacts and scratch,
# unlocks a gnome-keyring of its own and starts the local archive server with its sample data.
# Extra arguments after the five are handed to the server (e.g. --user NAME --password TEXT).
# Waits are for conditions (a window, its width, a pixel, a file), with generous limits, so a
# busy machine only makes a run slower; a screenshot of a step goes to ARTIFACTS.

program_pid=
server_pid=
# Files outside the display's scratch folder that a script made; removed at the end, however it
# ends.
temp_files=

e2e_begin() {
  program=$1 server=$2 ca_dir=$3 port=$4 artifacts=$5
  shift 5
  scratch=$QUENBAR_SCRATCH
  mkdir -p "$artifacts" "$scratch/server" "$HOME/Downloads" "$XDG_CONFIG_HOME"
  cp "$ca_dir/ca.pem" "$ca_dir/ca-key.pem" "$scratch/server/"
  printf 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
  printf %s e2e-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null

  "$server" --data "$scratch/server" --port "$port" "$@" >"$scratch/server.log" 2>&1 &
  server_pid=$!
  trap e2e_finish EXIT
  until grep -q "Archive server:" "$scratch/server.log"; do
    kill -0 "$server_pid" || { cat "$scratch/server.log" >&2; exit 1; }
    sleep 0.1
  done
}

e2e_finish() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  for file in $temp_files; do rm -f "$file"; done
}

fail() {
  echo "e2e: $*" >&2
  import -window root "$artifacts/failure.png" || true
  exit 1
}

# A screenshot of the whole screen; the pause lets the page finish painting what the step
# changed (the step's own check has already waited for its condition).
shot() { sleep 1.5; import -window root "$artifacts/$1.png"; }

# Prints the id of the visible window with this title once there is one.
find_window() {
  tries=0
  until found=$(xdotool search --onlyvisible --name "^$1\$" | head -n 1) && [ -n "$found" ]; do
    tries=$((tries + 1)); [ "$tries" -lt 300 ] || fail "no window \"$1\""; sleep 0.1
  done
  echo "$found"
}

# Finds the program's visible window (sets wid) and gives it the focus.
window() {
  wid=$(find_window "Quenbar Download")
  xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
}
width() { xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p'; }
height() { xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p'; }

# Waits until the window has the width of the view: 380 for the login view, 1100 for the archive.
wait_width() {
  tries=0
  while :; do
    w=$(width)
    case $1 in
      login) [ "$w" = 380 ] && return 0 ;;
      main) [ "$w" = 1100 ] && return 0 ;;
    esac
    tries=$((tries + 1)); [ "$tries" -lt 300 ] || fail "window width $w, expected the $1 view"; sleep 0.1
  done
}

# Prints the colour of one pixel of the window as "R G B" (0..255).
pixel() {
  import -window "$wid" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | head -n 1
}

# Waits until the window's area X Y W H holds a dark pixel, as text there does.
wait_dark() {
  tries=0
  while :; do
    v=$(import -window "$wid" -crop "$3x$4+$1+$2" -colorspace gray -format '%[fx:minima]' info: 2>/dev/null) || v=
    if [ -n "$v" ] && awk "BEGIN { exit !($v < 0.5) }"; then return 0; fi
    tries=$((tries + 1)); [ "$tries" -lt 300 ] || fail "$5"; sleep 0.1
  done
}

# Waits until the window's area X Y W H holds a pixel of the page's accent blue (a primary
# button), wherever in the area it stands.
wait_accent() {
  tries=0
  while :; do
    v=$(import -window "$wid" -crop "$3x$4+$1+$2" png:- 2>/dev/null |
          convert png:- -fx '(b - r > 0.45 && r < 0.45) ? 1 : 0' -format '%[fx:maxima]' info: \
            2>/dev/null) || v=
    [ "$v" = 1 ] && return 0
    tries=$((tries + 1)); [ "$tries" -lt 300 ] || fail "$5"; sleep 0.1
  done
}

# Prints the rows of the window's column X that hold the page's accent blue, top to bottom.
accent_rows() {
  import -window "$wid" -crop "1x$(height)+$1+0" +repage png:- 2>/dev/null |
    convert png:- -fx '(b - r > 0.45 && r < 0.45) ? 1 : 0' -depth 8 txt:- 2>/dev/null |
    awk -F '[,:]' '/#FFFFFF/ { print $2 }'
}

# Prints how many bars of the page's green (a finished transfer's, filled to its end) cross the
# window's column X between the heights Y and Y + H.
green_bars() {
  import -window "$wid" -crop "1x$3+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n 's/^[0-9]*,\([0-9]*\): (\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3 \4/p' |
    awk '{ green = ($3 > 100 && $2 < 90 && $4 < 110); if (green && !before) n++; before = green }
         END { print n + 0 }'
}

# Waits until the login view's user field shows its blue focus ring, so no typed key is lost to
# a page that is still loading.
wait_login_focus() {
  tries=0
  while :; do
    set -- $(pixel 32 160)
    if [ "$#" -eq 3 ] && [ "$3" -gt $(($1 + 80)) ]; then return 0; fi
    tries=$((tries + 1)); [ "$tries" -lt 300 ] || fail "the login view did not get ready"; sleep 0.1
  done
}

# Waits until a file exists (and, with a second argument, holds that text); the limit is
# generous, since a busy machine only makes it slower.
wait_file() {
  tries=0
  until [ -f "$1" ] && { [ $# -lt 2 ] || grep -qF -- "$2" "$1"; }; do
    tries=$((tries + 1)); [ "$tries" -lt 600 ] || fail "${3:-no file $1}"; sleep 0.1
  done
}

# Prints each file below the paths given on standard input (each ended by a NUL) that holds one
# of the secrets listed in the file $secrets (one a line): as it stands, or, for a secret of
# letters, digits and "-", in UTF-16 too (as WebKit's storage keeps text).
secret_files() {
  paths=$(mktemp "$scratch/paths.XXXXXX")
  cat >"$paths"
  while IFS= read -r secret; do
    [ -n "$secret" ] || continue
    LC_ALL=C xargs -0 -r grep -rlaF -D skip -e "$secret" -- <"$paths" 2>/dev/null || true
    case $secret in
      *[!A-Za-z0-9-]*) ;;
      *)
        wide=$(printf %s "$secret" | sed 's/./&\\x00/g')
        LC_ALL=C xargs -0 -r grep -rlaP -D skip -e "$wide" -- <"$paths" 2>/dev/null || true
        ;;
    esac
  done <"$secrets" | sort -u
  rm -f "$paths"
}

click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.3; }

start() {
  "$program" >>"$scratch/program.log" 2>&1 &
  program_pid=$!
  window
}

# Types the login into the login view (which must be ready) and ticks "Angemeldet bleiben"
# when the third argument is "remember"; the login is sent by the caller (Return).
type_login() {
  xdotool type --delay 40 -- "$1"; xdotool key Tab; xdotool type --delay 40 -- "$2"
  if [ "${3:-}" = remember ]; then xdotool key Tab space; fi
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
