#!/usr/bin/env bash
# The online table's figures: builds in release mode, runs table_bench
# (RUNS runs of about five minutes' play, CLIENTS clients; 2000 and 32 by
# default) and writes its table, with the machine, into the section "The
# online table" at the end of docs/performance.md (bench/run_all.sh keeps
# it there).
#   bench/table_bench.sh [RUNS [CLIENTS]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLUMPEDAL_TESTS=OFF >/dev/null
cmake --build "$build" --target table_bench >/dev/null
runs=${1:-2000}
clients=${2:-32}
# What else the machine was doing, for the figures' sake.
load=$(cut -d' ' -f1-3 /proc/loadavg)
table=$("$build/bench/table_bench" "$build" "$runs" "$clients")
echo "$table"
machine="$(lscpu | awk -F: '/Model name/ { gsub(/^ +/, "", $2); print $2; exit }'), $(nproc) cores, $(uname -sr)"
section=$(mktemp)
trap 'rm -f "$section"' EXIT
{
  echo "## The online table"
  echo
  echo "\`bench/table_bench.sh $runs $clients\` on $(date -u +%Y-%m-%d), $machine, release build,"
  echo "load average $load at the start, loopback only: $runs runs of about five minutes' play"
  echo "(recorded by \`plumpedal-headless --record\`, 23,000 retraces, under clocks the server gave"
  echo "out) posted by $clients clients at once to a server on SQLite, then on PostgreSQL (a"
  echo "throwaway cluster, fsync off), each run twice: on a new connection a post, as a script"
  echo "does, then with new tokens on connections the clients keep, as browsers do, then once"
  echo "more on new connections beside 1,500 slow ones (from 125 loopback addresses, each sending"
  echo "a header line a second and never finishing; those the server cuts come back). Then the"
  echo "SQLite queue cleared by one verifier, and a copy of it by four (bubblewrap sandbox). A"
  echo "verifier works one run at a time, so one verifier's wall time a run is the most a run"
  echo "costs one core."
  echo
  echo "$table"
  echo
} > "$section"
# In place of the old section (the notes after it stay), or at the end.
awk -v file="$section" '
  function put() { while ((getline line < file) > 0) print line; done = 1 }
  /^## The online table$/ { skip = 1; put(); next }
  skip && /^## / { skip = 0 }
  !skip { print }
  END { if (!done) put() }
' docs/performance.md > docs/performance.md.new
mv docs/performance.md.new docs/performance.md
