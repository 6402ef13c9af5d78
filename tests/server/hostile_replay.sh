#!/bin/sh
# Stands in for plumpedal-headless in the verifier's tests: says it has
# started (in its scratch folder, the working directory), waits until the
# file PLUMPEDAL_GO names is there (when set), and leaves in place of its
# result what a replay gone wrong might, as PLUMPEDAL_HOSTILE says.
: > started
if [ -n "$PLUMPEDAL_GO" ]; then
    while [ ! -e "$PLUMPEDAL_GO" ]; do sleep 0.05; done
fi
case "$PLUMPEDAL_HOSTILE" in
    fifo-result) mkfifo result.json ;;
    link-result) ln -s /dev/zero result.json ;;
    big-result) head -c 2000000 /dev/zero | tr '\0' ' ' > result.json && echo '{}' >> result.json ;;
    fifo-stderr) rm -f stderr && mkfifo stderr ;;
esac
exit 0
