#!/usr/bin/env bash
# A private PostgreSQL server for one test run: its data folder and Unix socket live in one
# folder under /tmp, it listens on no TCP port, and it is stopped and removed again.
#
#   scripts/pg-server.sh start DIR    initdb into DIR/data, start, create the test role and database
#   scripts/pg-server.sh stop DIR     stop the server (if running) and remove DIR
#
# initdb refuses to run as root, so as root the server runs as the `postgres` user the package
# creates; DIR must then be reachable by it (a folder directly under /tmp is).
# The test role is "kxtest" with the password in KX_TEST_PG_PASSWORD (default below, which
# holds ";" and "}" on purpose) and owns the database "kxtest".
set -euo pipefail

cmd=${1:?start or stop}
dir=${2:?folder}
password=${KX_TEST_PG_PASSWORD:-'kx;pw}1'}

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bindir" ] || { echo "pg-server: PostgreSQL is not installed" >&2; exit 2; }

as=()
if [ "$(id -u)" -eq 0 ]; then
  as=(runuser -u postgres --)
fi

case "$cmd" in
  start)
    mkdir -p "$dir"
    chmod 0755 "$dir"
    [ ${#as[@]} -gt 0 ] && chown postgres:postgres "$dir"
    cd /
    "${as[@]}" "$bindir/initdb" -D "$dir/data" --no-sync -U postgres -E UTF8 --locale=C.UTF-8 \
      --auth-local=trust >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    # The superuser sets up over the socket without a password; the test role must give one.
    printf 'local all postgres trust\nlocal all all scram-sha-256\n' | "${as[@]}" tee "$dir/data/pg_hba.conf" >/dev/null
    "${as[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
      -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off" start >/dev/null ||
      { cat "$dir/server.log" >&2; exit 1; }
    sqlpw=${password//\'/\'\'}
    "${as[@]}" "$bindir/psql" -h "$dir" -U postgres -d postgres -q -v ON_ERROR_STOP=1 \
      -c "CREATE ROLE kxtest LOGIN PASSWORD '$sqlpw'" -c "CREATE DATABASE kxtest OWNER kxtest ENCODING 'UTF8'" >/dev/null
    ;;
  stop)
    if [ -d "$dir/data" ]; then
      (cd / && "${as[@]}" "$bindir/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null 2>&1) || true
    fi
    rm -rf "$dir"
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
