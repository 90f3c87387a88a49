#!/bin/sh
# Closing the window while the program is busy, under AddressSanitizer: five downloads stream
# and an upload sends (the archive server paces every transfer, --slow-transfers), then the
# window manager closes the window. The process must end by itself with status 0, the loop's
# code, and no worker thread may touch an object that exit() has already destroyed: a report
# of the sanitizers, a leak among them, fails the round. Runs inside run_with_display.sh --wm.
#   close_busy.sh PROGRAM SERVER CA_DIR PORT ARTIFACTS [ROUNDS]
set -eu
. "$(dirname "$0")/lib.sh"
rounds=${6:-3}
here=$(cd "$(dirname "$0")" && pwd)
# 256 KiB/s per connection: a 64 MiB file takes minutes, far longer than a round.
e2e_begin "$1" "$2" "$3" "$4" "$5" --slow-transfers 262144

# Five large files beside the small ones of "Musik", and five downloads at once.
for i in 1 2 3 4 5; do truncate -s 64M "$scratch/server/archive/Musik/Lang $i.flac"; done
mkdir -p "$XDG_DATA_HOME/app.quenbar.client" "$scratch/upload" "$scratch/reports"
printf '%s' '{"settings":{"bandwidthKbps":0,"customDir":null,"onConflict":"rename","parallel":5,"targetMode":"downloads"}}' \
  >"$XDG_DATA_HOME/app.quenbar.client/settings.json"

# Reports go to files of their own, so that one cannot hide in the program's output. The
# system's GTK and WebKit keep caches they never free (the window tests' suppressions); at this
# exit GLib's own allocations count too, whose stacks end in GLib (it keeps no frame pointers,
# so no caller of ours could be seen there anyway). Its JavaScript engine trips the vptr check
# in code it shares with the program (ubsan.supp).
{ cat "$here/../shell/lsan.supp"; echo "leak:libglib-2.0.so"; } >"$scratch/lsan.supp"
export ASAN_OPTIONS="log_path=$scratch/reports/asan:detect_leaks=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$scratch/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="log_path=$scratch/reports/ubsan:halt_on_error=1:print_stacktrace=1:suppressions=$here/ubsan.supp"

# Fails when the sanitizers wrote a report; prints it first.
check_reports() {
  if [ -n "$(find "$scratch/reports" -type f -print -quit)" ]; then
    cat "$scratch/reports"/* >&2
    fail "round $round: the sanitizers reported an error"
  fi
}

# Whatever ends the script, a report of the sanitizers is shown (close fails on the status alone).
show_reports() {
  if [ -n "$(find "$scratch/reports" -type f -print -quit 2>/dev/null)" ]; then
    cat "$scratch/reports"/* >&2
  fi
}
trap 'show_reports; e2e_finish' EXIT

# A failed step shows what the program and the sanitizers said.
busy_fail() {
  tail -n 40 "$scratch/program.log" >&2 || true
  check_reports
  fail "round $round: $*"
}

# Waits until N part files have bytes in them: N downloads are streaming.
wait_parts() {
  tries=0
  until [ "$(find "$HOME/Downloads/Musik" -name '*.part' -size +0 2>/dev/null | wc -l)" -ge "$1" ]; do
    tries=$((tries + 1)); [ "$tries" -lt 1200 ] || busy_fail "not $1 downloads running"
    sleep 0.1
  done
}

# Selects "Musik" in the file list, clicking until its row shows the selection's blue (the
# list may still be loading when the view appears).
select_musik() {
  tries=0
  while :; do
    click 299 135
    set -- $(pixel 600 135)
    if [ "$#" -eq 3 ] && [ "$3" -gt $(($1 + 20)) ]; then return 0; fi
    tries=$((tries + 1)); [ "$tries" -lt 100 ] || busy_fail "\"Musik\" could not be selected"
    sleep 0.2
  done
}

# Picks the file for upload in the native open dialog: its location field takes the path.
upload_file() {
  name=$(basename "$1")
  # "Upload" in the folder tree shows the upload pane, and "Upload" in the path bar.
  click 74 182
  wait_dark 70 15 46 14 "round $round: no upload pane"
  # Its "Dateien auswählen …" stands left of the middle of the pane (right of the 260 px tree).
  click $(((260 + $(width)) / 2 - 83)) 175
  tries=0
  until dialog=$(xdotool search --onlyvisible --name "Dateien hochladen" | head -n 1) && [ -n "$dialog" ]; do
    tries=$((tries + 1)); [ "$tries" -lt 300 ] || busy_fail "no open dialog"; sleep 0.1
  done
  # The location field takes the path (ctrl+L, all of it replaced); "Open" at the dialog's
  # bottom right accepts it (Return may only take the field's completion). Keys typed before
  # the field is ready are lost, so the whole is repeated while the dialog stays open.
  attempt=0
  while xdotool search --onlyvisible --name "Dateien hochladen" >/dev/null 2>&1; do
    attempt=$((attempt + 1)); [ "$attempt" -le 10 ] || busy_fail "the open dialog did not take the file"
    xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
    xdotool key ctrl+l ctrl+a
    xdotool type --delay 20 -- "$1"
    set -- "$1" $(xdotool getwindowgeometry "$dialog" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
    xdotool mousemove --window "$dialog" $(($2 - 50)) $(($3 - 29)) click 1
    tries=0
    while [ "$tries" -lt 50 ] && xdotool search --onlyvisible --name "Dateien hochladen" >/dev/null 2>&1; do
      tries=$((tries + 1)); sleep 0.1
    done
  done
  tries=0
  # The server receives it into a folder of this batch under "Upload".
  until find "$scratch/server/archive/Upload" -name "$name" | grep -q .; do
    tries=$((tries + 1)); [ "$tries" -lt 600 ] || busy_fail "the upload did not start"
    sleep 0.1
  done
}

round=1
while [ "$round" -le "$rounds" ]; do
  rm -rf "$HOME/Downloads/Musik"
  start
  if [ "$round" = 1 ]; then
    wait_width login
    wait_login_focus
    type_login demo demo remember
    xdotool key Return
  fi
  wait_width main
  # "Musik" in the file list, then the toolbar's download button.
  select_musik
  click $(($(width) - 194)) 22
  wait_parts 5
  # A name of its own each round: the server may still be removing the last round's cut-off one.
  truncate -s 64M "$scratch/upload/Hoerspiel $round.mp3"
  upload_file "$scratch/upload/Hoerspiel $round.mp3"
  shot "close-busy-$round"
  close
  check_reports
  # The downloads were still running when the window closed.
  for i in 1 2 3 4 5; do
    [ ! -e "$HOME/Downloads/Musik/Lang $i.flac" ] || fail "round $round: a download ended before the close"
  done
  echo "e2e: round $round: closed during five downloads and an upload, status 0, no report"
  round=$((round + 1))
done
