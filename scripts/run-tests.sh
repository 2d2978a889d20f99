#!/usr/bin/env bash
# Configures and builds the sanitizer build, then runs every test with CTest.
# A private PostgreSQL server runs for the duration (scripts/pg-server.sh); the SQL package's
# tests find it through KX_TEST_PG_SOCKET and KX_TEST_PG_DRIVER. It is stopped on every way out.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${KX_TEST_BUILD_DIR:-build/test}
jobs=${KX_JOBS:-$(nproc)}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
      -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DKX_SANITIZE=ON -DKX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"

pgdir=$(mktemp -d /tmp/kxpg-XXXXXX)
trap '"$root/scripts/pg-server.sh" stop "$pgdir"' EXIT
"$root/scripts/pg-server.sh" start "$pgdir"
export KX_TEST_PG_SOCKET=$pgdir
KX_TEST_PG_DRIVER=$(dpkg -L odbc-postgresql 2>/dev/null | grep '/psqlodbca\.so$' | head -n 1 || true)
[ -n "$KX_TEST_PG_DRIVER" ] || { echo "run-tests: psqlodbc's ANSI driver (odbc-postgresql) is missing" >&2; exit 1; }
export KX_TEST_PG_DRIVER

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
