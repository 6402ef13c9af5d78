#!/usr/bin/env bash
# The player's data folder: without HOME (or with a relative one) the
# password database gives the home, never the current folder; a folder that cannot be made or written
# is one line and exit 73; the data-file refresh replaces an old copy whole
# and never writes through a link the player put in a file's place.
set -euo pipefail
plumpedal=$1
built=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
run() { status=0; "$@" >/dev/null 2>"$work/err" || status=$?; }
expect_refusal() {
    [ "$status" = 73 ] || { cat "$work/err"; echo "$1: exit code $status, not 73"; exit 1; }
    [ "$(wc -l <"$work/err")" = 1 ] || { cat "$work/err"; echo "$1: not one line"; exit 1; }
    grep -q "no data folder" "$work/err" || { cat "$work/err"; echo "$1: no message"; exit 1; }
}

# No HOME, no XDG_DATA_HOME: "nobody"'s home from the password database
# (which does not exist), and nothing copied into the current folder.
mkdir "$work/cwd" && chmod 777 "$work/cwd"
# A HOME that is no place (relative) is passed over in the same way, for
# the settings file too.
if [ "$(id -u)" = 0 ]; then
    home=$(getent passwd 65534 | cut -d: -f6)
    for how in "-u HOME" "HOME=relhome" "HOME=."; do
        run env -C "$work/cwd" -u XDG_DATA_HOME -u XDG_CONFIG_HOME $how \
            setpriv --reuid=65534 --regid=65534 --clear-groups "$plumpedal" --quit-after 1
        expect_refusal "$how"
        grep -qF "$home/.local/share/plumpedal" "$work/err" || { cat "$work/err"; echo "$how: not the passwd home"; exit 1; }
        [ -z "$(ls -A "$work/cwd")" ] || { ls -AR "$work/cwd"; echo "$how: files made in the current folder"; exit 1; }
    done
fi

# A folder that cannot be made.
run env XDG_DATA_HOME=/proc/no-such-place "$plumpedal" --quit-after 1
expect_refusal "a folder that cannot be made"

# A folder on a read-only filesystem (a read-only bind mount where the
# system allows one; otherwise a folder another user owns).
mkdir -p "$work/ro/plumpedal"
if unshare --mount true 2>/dev/null; then
    run unshare --mount sh -c 'mount --bind "$1" "$1" && mount -o remount,ro,bind "$1" &&
        XDG_DATA_HOME="$1" exec "$2" --quit-after 1' sh "$work/ro" "$plumpedal"
    expect_refusal "a read-only filesystem"
fi
if [ "$(id -u)" = 0 ]; then
    # (with a settings folder of its own: root's cannot be read as nobody, and says so)
    run env XDG_DATA_HOME="$work/ro" XDG_CONFIG_HOME="$work/config" setpriv --reuid=65534 --regid=65534 --clear-groups "$plumpedal" --quit-after 1
    expect_refusal "a folder that may not be written"
fi

# The refresh: an old copy is replaced, a link is left as it is (its target
# untouched), the hi-score file is never touched.
xdg=$work/xdg
mkdir -p "$xdg/plumpedal"
printf 'old' >"$xdg/plumpedal/tp2.mod"
touch -d 2000-01-01 "$xdg/plumpedal/tp2.mod"
printf 'my own module' >"$work/mine.mod"
touch -d 2000-01-01 "$work/mine.mod"
ln -s "$work/mine.mod" "$xdg/plumpedal/Game.mod"
printf 'table' >"$xdg/plumpedal/Snurrbas.hi"
run env XDG_DATA_HOME="$xdg" "$plumpedal" --nosound --quit-after 1
[ "$status" = 0 ] || { cat "$work/err"; echo "refresh run: exit code $status"; exit 1; }
cmp -s "$xdg/plumpedal/tp2.mod" "$built/tp2.mod" || { echo "the old tp2.mod was not replaced"; exit 1; }
[ -L "$xdg/plumpedal/Game.mod" ] || { echo "the link was replaced"; exit 1; }
[ "$(cat "$work/mine.mod")" = "my own module" ] || { echo "written through the link"; exit 1; }
[ "$(cat "$xdg/plumpedal/Snurrbas.hi")" = table ] || { echo "the hi-score file was touched"; exit 1; }
cmp -s "$xdg/plumpedal/1.fnt" "$built/1.fnt" || { echo "1.fnt was not copied"; exit 1; }
if ls -A "$xdg/plumpedal" | grep -q '\.new'; then echo "a temporary file was left"; exit 1; fi
echo "data folder: the passwd home, refusals with 73, a refresh that never writes through a link"
