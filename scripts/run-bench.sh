#!/usr/bin/env bash
# Builds the optimised build and runs every benchmark program.
# A private PostgreSQL server runs for the duration, started exactly as scripts/run-tests.sh
# does (scripts/pg-server.sh, KX_TEST_PG_SOCKET and KX_TEST_PG_DRIVER); the SQL package's
# benchmarks run their PostgreSQL half on it. It is stopped on every way out.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${KX_BENCH_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_SANITIZE=OFF -DKX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target benches

pgdir=$(mktemp -d /tmp/kxpg-XXXXXX)
trap '"$root/scripts/pg-server.sh" stop "$pgdir"' EXIT
"$root/scripts/pg-server.sh" start "$pgdir"
export KX_TEST_PG_SOCKET=$pgdir
KX_TEST_PG_DRIVER=$(dpkg -L odbc-postgresql 2>/dev/null | grep '/psqlodbca\.so$' | head -n 1 || true)
[ -n "$KX_TEST_PG_DRIVER" ] || { echo "run-bench: psqlodbc's ANSI driver (odbc-postgresql) is missing" >&2; exit 1; }
export KX_TEST_PG_DRIVER

status=0
for b in "$build"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@" || status=1
done
exit $status
