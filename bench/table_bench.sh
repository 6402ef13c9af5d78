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
table=$("$build/bench/table_bench" "$build" "$runs" "$clients")
echo "$table"
machine="$(lscpu | awk -F: '/Model name/ { gsub(/^ +/, "", $2); print $2; exit }'), $(nproc) cores, $(uname -sr)"
section=$(mktemp)
trap 'rm -f "$section"' EXIT
{
  echo "## The online table"
  echo
  echo "\`bench/table_bench.sh $runs $clients\` on $(date -u +%Y-%m-%d), $machine, release build,"
  echo "loopback only: $runs runs of about five minutes' play (recorded by \`plumpedal-headless"
  echo "--record\` under clocks the server gave out) posted by $clients clients at once to a"
  echo "server on SQLite, then on PostgreSQL (a throwaway cluster, fsync off); then"
  echo "the SQLite queue cleared by one verifier, and a copy of it by four (bubblewrap"
  echo "sandbox). A verifier works one run at a time, so one verifier's wall time a"
  echo "run is the most a run costs one core."
  echo
  echo "$table"
  echo
} > "$section"
awk -v file="$section" '
  /^## The online table/ { skip = 1; next }
  skip && /^## / { skip = 0 }
  !skip { print }
  END { while ((getline line < file) > 0) print line }
' docs/performance.md > docs/performance.md.new
mv docs/performance.md.new docs/performance.md
