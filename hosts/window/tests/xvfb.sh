# Sourced by the window tests: a private X server on a display number it
# picks itself, gone with the given folder when the script exits.
#   start_xvfb WIDTHxHEIGHTxDEPTH FOLDER
start_xvfb() {
  local number
  number=$(mktemp)
  # Without a reset: an X server resets (its keyboard's layout too) each
  # time its last client leaves, as a test's xdpyinfo or xdotool does
  # before the window has come.
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$number" >/dev/null 2>&1 &
  xvfb=$!
  trap "kill $xvfb 2>/dev/null; rm -rf '$2' '$number'" EXIT
  # Waited for, with a deadline of a minute (a busy machine is slow to start it).
  local end=$(($(date +%s) + 60)) poll=0.05
  until [ -s "$number" ]; do
    [ "$(date +%s)" -lt "$end" ] || { echo "Xvfb gave no display number in 60 s"; exit 1; }
    sleep "$poll"
  done
  export DISPLAY=:$(head -n 1 "$number")
  # The player's settings, data and cache of the machine the tests run on
  # are not theirs, nor another test's beside them.
  export XDG_CONFIG_HOME="$2/config" XDG_DATA_HOME="$2/share" XDG_CACHE_HOME="$2/cache"
  until xdpyinfo >/dev/null 2>&1; do
    [ "$(date +%s)" -lt "$end" ] || { echo "Xvfb's display $DISPLAY did not answer in 60 s"; exit 1; }
    sleep "$poll"
  done
}
