#!/usr/bin/env bash
# Configures and builds the sanitizer build, then runs every test with CTest.
# A private PostgreSQL server (scripts/pg-server.sh) and a three-node MariaDB Galera cluster
# (scripts/galera-cluster.sh) run for the duration; the SQL package's tests find them through
# KX_TEST_PG_* and KX_TEST_MARIA_* variables. Both are stopped on every way out.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${KX_TEST_BUILD_DIR:-build/test}
jobs=${KX_JOBS:-$(nproc)}

# The MariaDB Galera cluster takes a while to start: it comes up while the build runs.
galdir=$(mktemp -d /tmp/kxgal-XXXXXX)
pgdir=$(mktemp -d /tmp/kxpg-XXXXXX)
trap '[ -n "${galpid:-}" ] && kill "$galpid" 2>/dev/null || true; wait; "$root/scripts/pg-server.sh" stop "$pgdir"; "$root/scripts/galera-cluster.sh" stop "$galdir"; rm -f "$galdir.log"' EXIT
"$root/scripts/galera-cluster.sh" start "$galdir" >"$galdir.log" 2>&1 &
galpid=$!

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
      -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DKX_SANITIZE=ON -DKX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

"$root/scripts/pg-server.sh" start "$pgdir"
export KX_TEST_PG_SOCKET=$pgdir
KX_TEST_PG_DRIVER=$(dpkg -L odbc-postgresql 2>/dev/null | grep '/psqlodbca\.so$' | head -n 1 || true)
[ -n "$KX_TEST_PG_DRIVER" ] || { echo "run-tests: psqlodbc's ANSI driver (odbc-postgresql) is missing" >&2; exit 1; }
export KX_TEST_PG_DRIVER

wait "$galpid" || { cat "$galdir.log" >&2; echo "run-tests: the MariaDB Galera cluster did not start" >&2; exit 1; }
KX_TEST_MARIA_DRIVER=$(dpkg -L odbc-mariadb 2>/dev/null | grep '/libmaodbc\.so$' | head -n 1 || true)
[ -n "$KX_TEST_MARIA_DRIVER" ] || { echo "run-tests: MariaDB's ODBC driver (odbc-mariadb) is missing" >&2; exit 1; }
export KX_TEST_MARIA_DIR=$galdir KX_TEST_MARIA_DRIVER KX_TEST_GALERA_SCRIPT=$root/scripts/galera-cluster.sh

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
