#!/usr/bin/env bash
# The benchmark session's keys, as a headless script on standard output: the
# whole intro, a game of about nine minutes running left and right with Ctrl
# held, a name into the table, then quit. The session benchmark and the
# output comparison play the same one.
echo "2400 tap Enter"   # the menu after the whole intro (from about retrace 2300)
echo "2430 tap Enter"
echo "2700 press LCtrl"
for ((t = 2750, i = 0; t < 42000; t += 400, i++)); do
  key=$([ $((i % 2)) = 0 ] && echo Right || echo Left)
  echo "$t press $key"; echo "$((t + 300)) release $key"
done
echo "42050 release LCtrl"; echo "42100 type Bench"; echo "42200 tap Enter"
echo "42400 tap Esc"; echo "42900 tap Esc"
