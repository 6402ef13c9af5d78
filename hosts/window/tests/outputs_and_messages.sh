#!/usr/bin/env bash
# What the window program refuses before its window opens, in one line and
# exit 64, said as every program here says it: an output named twice, an
# output that is one of its inputs (the recording shown, the settings file,
# a file of the game's under any case, any file in its data folder), an
# output it cannot make. And outside text in its messages (an option, --data, a key
# name in the settings file) reaches the terminal quoted, control bytes as
# \xNN. No display is needed: all of it is said before there is a window.
set -euo pipefail
plumpedal=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/data" "$work/folder" "$work/config"
cp "$2"/* "$work/data"/
export XDG_CONFIG_HOME=$work/config
mkdir "$work/config/plumpedal"
settings=$work/config/plumpedal/settings.ini
printf 'scale = sharp\n' >"$settings"
# A recording to show: any text will do, it is refused before it is read.
printf 'not read\n' >"$work/shown.rec"
printf 'the player keeps notes here\n' >"$work/data/notes.txt"
cp -r "$work" "$work.before"
trap 'rm -rf "$work" "$work.before"' EXIT
unset DISPLAY WAYLAND_DISPLAY
export SDL_VIDEODRIVER=x11
cd "$work"
while IFS='|' read -r what args said; do
    status=0
    eval "set -- $args"
    "$plumpedal" --nosound --data "$work/data" "$@" >/dev/null 2>"$work.err" || status=$?
    [ "$status" = 64 ] || { cat "$work.err"; echo "$what: exit code $status, not 64"; exit 1; }
    [ "$(cat "$work.err")" = "plumpedal: $said" ] || { cat "$work.err"; echo "$what: not said as: plumpedal: $said"; exit 1; }
    diff -r "$work.before" "$work" >/dev/null || { diff -r "$work.before" "$work" || true; echo "$what: a file changed"; exit 1; }
done <<'CASES'
one file for both|--record out --wav out|--wav: cannot write "out" twice: name each output file once
one file under two names|--record out --wav ./folder/../out|--wav: cannot write "./folder/../out" twice: name each output file once
the recording shown|--play shown.rec --wav shown.rec|--wav: cannot write "shown.rec": it is the recording shown (--play)
the recording shown, by another name|--play shown.rec --wav ./shown.rec|--wav: cannot write "./shown.rec": it is the recording shown (--play)
the settings file|--wav config/plumpedal/settings.ini|--wav: cannot write "config/plumpedal/settings.ini": it is the settings file
one of the game's files|--record data/banana.mod|--record: cannot write "data/banana.mod": it is one of the game's files in its data folder
one of the game's files, in another case|--record data/BANANA.MOD|--record: cannot write "data/BANANA.MOD": it is one of the game's files in its data folder
another file in the data folder|--wav data/notes.txt|--wav: cannot write "data/notes.txt": it is one of the game's files in its data folder
the hi-score file, before it is made|--wav data/snurrbas.HI|--wav: cannot write "data/snurrbas.HI": it is one of the game's files in its data folder
a folder|--record folder|--record: cannot write "folder": it is a directory
a folder that is not there|--wav no/such/folder/out.wav|--wav: cannot write "no/such/folder/out.wav": its folder is missing
CASES

# Outside text quoted: no control byte but the line ends reaches stderr.
esc=$'\e'
quoted() {
    if LC_ALL=C grep -q '[[:cntrl:]]' "$work.err"; then od -c "$work.err" | head; echo "$1: a control byte reached the terminal"; exit 1; fi
    grep -qF '\x1B' "$work.err" || { cat "$work.err"; echo "$1: not shown as \\x1B"; exit 1; }
}
status=0
"$plumpedal" "--bad${esc}]0;title${esc}\\" >/dev/null 2>"$work.err" || status=$?
[ "$status" = 64 ] || { cat "$work.err"; echo "unknown option: exit code $status"; exit 1; }
quoted "an unknown option"
"$plumpedal" --data "$work/no${esc}[2J" >/dev/null 2>"$work.err" || true
quoted "--data"
printf 'key.up = W%s[31m\nvolume = 3%s[0m\n' "$esc" "$esc" >"$settings"
"$plumpedal" --nosound --data "$work/data" >/dev/null 2>"$work.err" || true
quoted "the settings file"
[ "$(grep -c 'settings.ini' "$work.err")" = 2 ] || { cat "$work.err"; echo "the settings file's lines not named"; exit 1; }
echo "outputs and messages: each refusal one line with 64, outside text quoted"
