# Sourced by the window tests: waits, each with a deadline, for what the
# window says it has reached in its test-only status file (see
# hosts/window/test_status.h), never for a fixed time: on a busy machine a
# fixed sleep sends keys to the wrong screen.
#   use_status FILE           the status file of the next window started
#   status FIELD              its value now (empty before the first retrace)
#   wait_for WHAT COMMAND...  until COMMAND succeeds; fails naming WHAT
#   wait_retrace N            until retrace N has begun
#   wait_shown N              until the viewer holds retrace N
#   wait_reading AFTER        until a screen begun after retrace AFTER reads
#                             the keyboard (the menu from its 91st frame)
#   wait_mode_reading MODE    until the program reads the keyboard in MODE
#   wait_buffer_read          until it reads the keys typed (a menu, a
#                             name), not the port (play)
#   wait_files GLOB N         until N files match GLOB
#   press KEY                 a key pressed, taken by the window, released,
#                             and the release taken: a tap
wait_deadline=${PLUMPEDAL_WAIT_SECONDS:-60}
poll=0.02

use_status() {
  export PLUMPEDAL_TEST_STATUS=$1
  rm -f "$1"
}

status() {
  [ -e "$PLUMPEDAL_TEST_STATUS" ] || return 0
  awk -v field="$1" '$1 == field { print $2 }' "$PLUMPEDAL_TEST_STATUS"
}

wait_for() {
  local what=$1 end
  shift
  end=$(($(date +%s) + wait_deadline))
  until "$@"; do
    if [ "$(date +%s)" -ge "$end" ]; then
      echo "waited ${wait_deadline} s for $what; the window's status:"
      cat "$PLUMPEDAL_TEST_STATUS" 2>/dev/null || echo "(none written)"
      return 1
    fi
    sleep "$poll"
  done
}

at_least_retrace() { local n; n=$(status retrace); [ -n "$n" ] && [ "$n" -ge "$1" ]; }
wait_retrace() { wait_for "retrace $1" at_least_retrace "$1"; }

shown_retrace() { [ "$(status retrace)" = "$1" ]; }
wait_shown() { wait_for "the viewer to hold retrace $1" shown_retrace "$1"; }

reading_after() { local n; n=$(status looking-since); [ -n "$n" ] && [ "$n" != none ] && [ "$n" -gt "$1" ]; }
wait_reading() { wait_for "a screen after retrace $1 to read the keyboard" reading_after "$1"; }

mode_reading() { [ "$(status mode)" = "$1" ] && [ "$(status looking-since)" != none ] && [ -n "$(status looking-since)" ]; }
wait_mode_reading() { wait_for "the keyboard read in mode $1" mode_reading "$1"; }

buffer_read() { [ "$(status reading)" = buffer ]; }
wait_buffer_read() { wait_for "the keys typed read" buffer_read; }

files_match() { local files=($1); [ -e "${files[0]}" ] && [ ${#files[@]} -ge "$2" ]; }
wait_files() { wait_for "$2 of $1" files_match "$1" "$2"; }

keys_beyond() { local n; n=$(status keys); [ -n "$n" ] && [ "$n" -gt "$1" ]; }
releases_beyond() { local n; n=$(status releases); [ -n "$n" ] && [ "$n" -gt "$1" ]; }
press() {
  local keys releases
  keys=$(status keys) releases=$(status releases)
  xdotool search --sync --name Plumpedal windowactivate --sync >/dev/null 2>&1 || true
  # Released once the window has the press, not after a time: on a busy
  # machine the window may run on for half a second of its own time
  # before it reads a release sent 0.1 s later, and the PC's keyboard then
  # repeats the key (a letter typed twice, a repeated Esc closing the exit
  # screen). The emulated keyboard keeps a tap for the program's next look.
  xdotool keydown "$1"
  wait_for "the window to take $1" keys_beyond "${keys:-0}"
  xdotool keyup "$1"
  wait_for "the window to take $1's release" releases_beyond "${releases:-0}"
}
