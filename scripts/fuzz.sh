#!/usr/bin/env bash
# Builds the query language's libFuzzer target with clang in $BUILD/fuzz and
# runs it for FUZZ_SECONDS (20) from the seeds in client/fuzz/corpus.
# Exits non-zero when the build fails or an input crashes, leaks or hangs;
# the input is then kept as $BUILD/fuzz/crash-* (or leak-*, timeout-*).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
OUT=$BUILD/fuzz
SECONDS_TO_RUN=${FUZZ_SECONDS:-20}
JOBS=${JOBS:-$(nproc)}

mkdir -p "$OUT/corpus"
if ! { cmake -S "$ROOT/client" -B "$OUT" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
         -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYN_TEST_CONTROL=ON -DVYN_BUILD_TESTS=OFF -DVYN_BUILD_FUZZ=ON &&
       cmake --build "$OUT" --target vyn_query_fuzz -j "$JOBS"; } >"$OUT/build.log" 2>&1; then
  tail -n 40 "$OUT/build.log" >&2
  echo "fuzz: the query fuzz target did not build (see $OUT/build.log)"
  echo "0 passed, 1 failed"
  exit 1
fi

# New inputs go to the working corpus under build/, never to the seeds.
log=$OUT/fuzz.log
status=0
"$OUT/fuzz/vyn_query_fuzz" -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -timeout=10 \
  -print_final_stats=1 -dict="$ROOT/client/fuzz/query.dict" -artifact_prefix="$OUT/" \
  "$OUT/corpus" "$ROOT/client/fuzz/corpus" >"$log" 2>&1 || status=$?

runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -n 1)
if [ "$status" != 0 ]; then
  tail -n 60 "$log" >&2
  echo "fuzz: the query fuzz target stopped with status $status after ${runs:-an unknown number of} inputs (see $log)"
  echo "0 passed, 1 failed"
  exit 1
fi
echo "fuzz: the query language took ${runs:-?} inputs in ${SECONDS_TO_RUN} s without a crash"
echo "1 passed, 0 failed"
