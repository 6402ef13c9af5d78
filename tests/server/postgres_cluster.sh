#!/usr/bin/env bash
# One throwaway PostgreSQL cluster for a whole test run, which every server
# case shares with a database of its own (tests/server/throwaway_postgres.h):
#   postgres_cluster.sh start STATE   initdb into a new folder, start it on
#                                     127.0.0.1 on a free port, and write
#                                     to STATE its address (or "none"), its
#                                     folder, and why there is none
#   postgres_cluster.sh stop STATE    stop it and remove the folder
# Without Debian's server binaries STATE says why, and the cases skip;
# start never fails, so that the SQLite cases run whatever happens here.
set -uo pipefail
what=$1 state=$2
stop() {
  [ -s "$state" ] || return 0
  local dir
  dir=$(sed -n 2p "$state")
  if [ -d "$dir/data" ]; then
    $as "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1
  fi
  case $dir in /*plumpedal-pg-*) rm -rf "$dir" ;; esac
  rm -f "$state"
}
bin=
for v in 15 16 17 14 13; do
  [ -x "/usr/lib/postgresql/$v/bin/initdb" ] && { bin=/usr/lib/postgresql/$v/bin; break; }
done
as=
[ "$(id -u)" = 0 ] && as="runuser -u nobody --"
case $what in
  stop) [ -n "$bin" ] && stop; rm -f "$state"; exit 0 ;;
  start) ;;
  *) echo "usage: postgres_cluster.sh start|stop STATE" >&2; exit 64 ;;
esac
# What an earlier run that was cut short left behind goes first.
[ -n "$bin" ] && stop
new() { printf '%s\n' "$@" >"$state.new" && mv "$state.new" "$state"; }
[ -n "$bin" ] || { new none "" "PostgreSQL's server binaries (Debian's postgresql) are not installed"; exit 0; }
dir=$(mktemp -d /tmp/plumpedal-pg-XXXXXX) || { new none "" "cannot make a folder for the cluster"; exit 0; }
[ -z "$as" ] || chown nobody: "$dir" || { new none "$dir" "cannot hand the cluster's folder to nobody"; exit 0; }
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
if ! $as "$bin/initdb" -D "$dir/data" -U postgres -A trust --no-sync -E UTF8 --locale=C >"$dir/initdb.log" 2>&1; then
  new none "$dir" "initdb failed (see $dir/initdb.log)"
  exit 0
fi
# Room for every case at once: a server, its verifiers and a test's own
# connections each.
options="-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c max_connections=500"
if ! $as "$bin/pg_ctl" -D "$dir/data" -w -t 60 -l "$dir/server.log" -o "$options" start >/dev/null; then
  new none "$dir" "the cluster did not start (see $dir/server.log)"
  exit 0
fi
new "postgresql://postgres@127.0.0.1:$port/postgres" "$dir" ""
echo "a PostgreSQL cluster for the run on port $port, in $dir"
