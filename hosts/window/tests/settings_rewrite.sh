#!/usr/bin/env bash
# The settings file as the window rewrites it, under Xvfb: only the values
# the player changed in this window are written, into the file as it is
# then; comments, unknown and warned lines stay byte for byte; two windows
# keep each other's change; a link is saved where it leads and the file
# keeps its mode; a file that cannot be read, or is larger than 64 KiB, is
# named once and left alone.
set -euo pipefail
plumpedal=$1
work=$(mktemp -d)
mkdir "$work/data"
cp "$2"/* "$work/data"/
chmod -R a+rwX "$work"
. "$(dirname "$0")/xvfb.sh"
. "$(dirname "$0")/wait.sh"
start_xvfb 1280x1024x24 "$work"
dir=$XDG_CONFIG_HOME/plumpedal
file=$dir/settings.ini
mkdir -p "$dir"
# A key to one game's window, found by its process, once the window is
# drawn; it ends (as a stop signal ends it) when it has taken the key.
key_to() {
    local window
    export PLUMPEDAL_TEST_STATUS=$work/status.$1
    wait_for "$1's window" status_written  # a window losing the keyboard stands still
    window=$(xdotool search --sync --all --pid "$1" --name Plumpedal | head -1)
    xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
    xdotool windowfocus --sync "$window"  # no window manager gives it the keyboard
    # Let go once taken (a busy window would stretch a held key).
    xdotool keydown "$2"
    wait_for "$1 to take $2" keys_beyond 0
    xdotool keyup "$2"
}
status_written() { [ -s "$PLUMPEDAL_TEST_STATUS" ]; }
end() { kill -TERM "$1"; wait "$1"; }
# Each window says where it is in a status file named by its process.
game() {
  (export PLUMPEDAL_TEST_STATUS=$work/status.$BASHPID; exec "$@" --nosound --data "$work/data" >/dev/null 2>>"$work/stderr") &
}

# Two windows: A moves the picture to square (F11) and ends first, B turns
# the sound down (F9) and ends after; both changes stay, and so does all
# the player wrote (a typo that drew a warning, comments, a CRLF line).
printf '# my settings\nvolum = 30\r\nscale = sharp   # as I like it\nvolume = 100\n' >"$file"
: >"$work/stderr"
game "$plumpedal"; a=$!
game "$plumpedal"; b=$!
key_to $a F11
key_to $b F9
end $a; end $b
# The typo's warning is written once under it, as a comment in the line's own line end.
expected=$(printf '# my settings\nvolum = 30\r\n# plumpedal: unknown setting "volum"; the line is left out\r\nscale = square   # as I like it\nvolume = 90\n')
[ "$(cat "$file")" = "$expected" ] || { od -c "$file"; cat "$work/stderr"; echo "two windows: not both changes, or lines lost"; exit 1; }

# A link into a dotfiles folder: saved where it leads, the link stays, and
# the file keeps its mode.
mkdir "$work/dotfiles"
printf 'scale = sharp\n' >"$work/dotfiles/plumpedal.ini"
chmod 600 "$work/dotfiles/plumpedal.ini"
rm -f "$file"
ln -s ../../dotfiles/plumpedal.ini "$file"
game "$plumpedal"; a=$!
key_to $a F11
end $a
[ -L "$file" ] || { echo "the link was replaced by a file"; exit 1; }
[ "$(cat "$work/dotfiles/plumpedal.ini")" = "scale = square" ] || { cat "$work/dotfiles/plumpedal.ini"; echo "not saved where the link leads"; exit 1; }
[ "$(stat -c %a "$work/dotfiles/plumpedal.ini")" = 600 ] || { stat -c %a "$work/dotfiles/plumpedal.ini"; echo "the mode changed"; exit 1; }
rm -f "$file"

# Left alone: a file larger than 64 KiB, a link that leads in a loop and
# (as a user the permission holds for) a file that may only be written.
as_player=()
cases="too-large loop"
if [ "$(id -u)" != 0 ]; then
    cases="$cases write-only"
elif command -v setpriv >/dev/null; then
    as_player=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chown -R 65534:65534 "$work"
    cases="$cases write-only"
fi
for how in $cases; do
    rm -f "$file"
    case $how in
        too-large) { echo 'scale = stretch'; head -c 70000 /dev/zero | tr '\0' '#'; echo; } >"$file" ;;
        loop) ln -s settings.ini "$file" ;;
        write-only) printf 'scale = stretch\n' >"$file"; chmod 200 "$file" ;;
    esac
    [ -z "${as_player[*]}" ] || chown -h 65534:65534 "$file"
    before=$(stat -c '%a %s %i %F' "$file")
    cp -P "$file" "$work/before" 2>/dev/null || true
    : >"$work/stderr"
    game "${as_player[@]}" "$plumpedal"; a=$!
    key_to $a F11
    end $a
    [ "$(stat -c '%a %s %i %F' "$file")" = "$before" ] || { stat "$file"; echo "$how: the file was rewritten"; exit 1; }
    [ "$(grep -c 'settings.ini' "$work/stderr")" = 1 ] && grep -q 'left as it is' "$work/stderr" ||
        { cat "$work/stderr"; echo "$how: not named in one warning"; exit 1; }
    if ls -A "$dir" | grep -q '\.new'; then echo "$how: a temporary file was left"; exit 1; fi
done
echo "settings rewrite: only what changed, over the file as it is, a link followed, an unreadable file left alone"
