#!/usr/bin/env bash
# Builds the optimised build and runs every benchmark program.
# A private PostgreSQL server and the three-node MariaDB Galera cluster run for the duration,
# started exactly as scripts/run-tests.sh does (KX_TEST_PG_* and KX_TEST_MARIA_* variables);
# the SQL package's benchmarks run their server halves on them (MariaDB on node 1). Both are
# stopped on every way out.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${KX_BENCH_BUILD_DIR:-build/release}
galdir=$(mktemp -d /tmp/kxgal-XXXXXX)
pgdir=$(mktemp -d /tmp/kxpg-XXXXXX)
trap '[ -n "${galpid:-}" ] && kill "$galpid" 2>/dev/null || true; wait; "$root/scripts/pg-server.sh" stop "$pgdir"; "$root/scripts/galera-cluster.sh" stop "$galdir"; rm -f "$galdir.log"' EXIT
"$root/scripts/galera-cluster.sh" start "$galdir" >"$galdir.log" 2>&1 &
galpid=$!

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_SANITIZE=OFF -DKX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target benches

"$root/scripts/pg-server.sh" start "$pgdir"
export KX_TEST_PG_SOCKET=$pgdir
KX_TEST_PG_DRIVER=$(dpkg -L odbc-postgresql 2>/dev/null | grep '/psqlodbca\.so$' | head -n 1 || true)
[ -n "$KX_TEST_PG_DRIVER" ] || { echo "run-bench: psqlodbc's ANSI driver (odbc-postgresql) is missing" >&2; exit 1; }
export KX_TEST_PG_DRIVER

wait "$galpid" || { cat "$galdir.log" >&2; echo "run-bench: the MariaDB Galera cluster did not start" >&2; exit 1; }
KX_TEST_MARIA_DRIVER=$(dpkg -L odbc-mariadb 2>/dev/null | grep '/libmaodbc\.so$' | head -n 1 || true)
[ -n "$KX_TEST_MARIA_DRIVER" ] || { echo "run-bench: MariaDB's ODBC driver (odbc-mariadb) is missing" >&2; exit 1; }
export KX_TEST_MARIA_DIR=$galdir KX_TEST_MARIA_DRIVER

status=0
for b in "$build"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@" || status=1
done
exit $status
