#!/usr/bin/env bash
# Long runs of one of the fuzz targets of tests/fuzz, built through CMake in the sanitizer
# build (only that target is built), on its seed corpus plus the corpus it has grown so far.
#
#   scripts/fuzz-target.sh rcx                       fuzz librcx until stopped
#   scripts/fuzz-target.sh odbc -runs=10000000       a fixed number of inputs
#   scripts/fuzz-target.sh params -max_total_time=600
#   scripts/fuzz-target.sh odbc crash-1234           re-run one input
#
# Targets: params, rcx, odbc, parser (scripts/fuzz-parser.sh builds the parser on its own).
# Environment: KX_FUZZ_BUILD_DIR (default build/test, configured like `make test` when it does
# not exist), KX_JOBS (compile jobs, default 2). Run it niced on a shared machine.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: $0 params|rcx|odbc|parser [libFuzzer arguments...]" >&2; exit 2; }
short=$1
shift
target=${short}_fuzz
[ -f "tests/fuzz/$target.cpp" ] || { echo "fuzz-target: no target $target" >&2; exit 2; }
build=${KX_FUZZ_BUILD_DIR:-build/test}
jobs=${KX_JOBS:-2}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
        -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DKX_SANITIZE=ON -DKX_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "$jobs" --target "$target"
binary=$build/tests/fuzz/bin/$target
corpus=$build/fuzz-corpus/$short
mkdir -p "$corpus"

# Arguments naming files re-run those inputs; otherwise fuzz the corpora.
for a in "$@"; do
  if [[ "$a" != -* ]]; then exec "$binary" "$@"; fi
done
dict=()
[ -f "tests/fuzz/$short.dict" ] && dict=(-dict="tests/fuzz/$short.dict")
exec "$binary" "${dict[@]}" -timeout=10 -print_final_stats=1 "$corpus" "tests/fuzz/corpus/$short" "$@"
