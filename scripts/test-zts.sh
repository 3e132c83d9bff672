#!/usr/bin/env bash
# The threaded-host scenarios (tests/zts) on every ZTS debug PHP: plain, under
# AddressSanitizer and under ThreadSanitizer. One line per scenario and
# flavor, then "N passed, M failed"; exits 0 only when every run passed.
#
#   scripts/test-zts.sh                 # everything
#   ZTS_REQUESTS=500 scripts/test-zts.sh  # a shorter mixed load
set -uo pipefail
source "$(dirname "$0")/common.sh"

VERSIONS=(7.4 8.2 8.4)
VARIANTS=(plain asan tsan)
SCENARIOS=(connections settings identities log load restart)
LOGS=$BUILD/zts-logs
# Requests per thread slot of the mixed load (8 slots); fewer on small
# machines, and half as many under a sanitizer, which runs 3 to 5 times slower.
REQUESTS=${ZTS_REQUESTS:-$((JOBS >= 8 ? 3000 : 1000))}
TIMEOUT=${ZTS_TIMEOUT:-900}
# Runs at once: the mixed load alone keeps 8 threads busy.
PARALLEL=$(((JOBS + 3) / 4))
SCRIPTS=$ROOT/tests/zts/php

passed=0
failed=0

flavor_of() { # variant version
  case "$1" in
    plain) echo "zts-$2" ;;
    *) echo "zts-$1-$2" ;;
  esac
}

sanitize_flags() {
  case "$1" in
    asan) echo "-fsanitize=address -fno-omit-frame-pointer" ;;
    tsan) echo "-fsanitize=thread" ;;
    *) echo "" ;;
  esac
}

# The client library with a sanitizer, staged apart from the plain one.
build_sanitized_client() { # variant
  local flags
  flags=$(sanitize_flags "$1")
  cmake -S "$ROOT/client" -B "$BUILD/zts-$1-client" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVYN_TEST_CONTROL=ON -DVYN_BUILD_TESTS=OFF "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
    "-DCMAKE_SHARED_LINKER_FLAGS=${flags%% *}" >/dev/null &&
    cmake --build "$BUILD/zts-$1-client" -j "$JOBS" >/dev/null &&
    cmake --install "$BUILD/zts-$1-client" --prefix "$BUILD/zts-$1-stage" >/dev/null
}

# Modules and host of one variant for every version; the modules of the plain
# variant are the ones the .phpt suite uses.
build_variant() { # variant
  local variant=$1 flags stage version flavor php_config
  flags=$(sanitize_flags "$variant")
  if [ "$variant" = plain ]; then
    build_client || return 1
    stage=$STAGE
  else
    build_sanitized_client "$variant" || { say "$variant client library did not build"; return 1; }
    stage=$BUILD/zts-$variant-stage
  fi
  for version in "${VERSIONS[@]}"; do
    flavor=$(flavor_of "$variant" "$version")
    php_config=$(flavor_php_config "zts-$version") || return 1
    if [ "$variant" = plain ]; then
      build_flavor "zts-$version" || return 1
    else
      (
        STAGE=$stage
        export CFLAGS="-g -O1 $flags" CXXFLAGS="-g -O1 $flags" LDFLAGS="${flags%% *}"
        build_phpize_ext ext "$php_config" "$BUILD/$flavor/vynbase" "$MATRIX_FLAGS" &&
          build_phpize_ext testkit "$php_config" "$BUILD/$flavor/vyntest" "$MATRIX_FLAGS"
      ) || return 1
    fi
    make -s -C "$ROOT/tests/zts" PHP_CONFIG="$php_config" STAGE="$stage" \
      OUT="$BUILD/$flavor/host" SANITIZE="$flags" -j "$JOBS" >"$BUILD/$flavor/host.log" 2>&1 ||
      { tail -n 30 "$BUILD/$flavor/host.log" >&2; return 1; }
  done
}

run_one() { # variant flavor scenario
  local variant=$1 flavor=$2 scenario=$3 log=$LOGS/$2-$3
  local launch=(env)
  case "$variant" in
    asan)
      # The engine's allocator hides request memory from ASan: use malloc.
      # Options already in the environment come first, so ours win.
      launch=(env USE_ZEND_ALLOC=0
              "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1:halt_on_error=1:abort_on_error=0"
              "LSAN_OPTIONS=suppressions=$ROOT/tests/zts/lsan.supp:print_suppressions=0")
      ;;
    tsan)
      launch=(env "TSAN_OPTIONS=halt_on_error=0:exitcode=66:second_deadlock_stack=1")
      # ThreadSanitizer's fixed memory layout does not survive every kernel's
      # address randomization; run without it where that is allowed.
      if setarch "$(uname -m)" -R true 2>/dev/null; then
        launch=(setarch "$(uname -m)" -R "${launch[@]}")
      fi
      ;;
  esac
  local requests=$REQUESTS
  [ "$variant" = plain ] || requests=$((REQUESTS / 2))
  "${launch[@]}" timeout "$TIMEOUT" "$BUILD/$flavor/host/vyn-zts-host" \
    --scenario "$scenario" --requests "$requests" \
    --vynbase "$BUILD/$flavor/vynbase/modules/vynbase.so" \
    --vyntest "$BUILD/$flavor/vyntest/modules/vyntest.so" \
    --scripts "$SCRIPTS" >"$log.out" 2>"$log.err"
  echo $? >"$log.rc"
}

# Why a run failed, on one line; empty when it passed.
verdict() { # flavor scenario
  local log=$LOGS/$1-$2 rc last report why=""
  rc=$(cat "$log.rc" 2>/dev/null || echo missing)
  last=$(tail -n 1 "$log.out" 2>/dev/null)
  report=$(grep -m 1 -E 'ERROR: (AddressSanitizer|LeakSanitizer)|WARNING: ThreadSanitizer' "$log.err" 2>/dev/null)
  if [ "$rc" = 0 ] && [ "$last" = ok ]; then
    return 0
  fi
  case "$last" in
    "FAILED: "*) why=${last#FAILED: } ;;
  esac
  if [ "$rc" = 124 ]; then
    why="timed out after ${TIMEOUT}s${why:+; $why}"
  elif [ "$rc" != missing ] && [ "$rc" -gt 128 ]; then
    why="crashed with signal $((rc - 128))${why:+; $why}"
  elif [ -z "$why" ]; then
    why="exit status $rc"
  fi
  if [ -n "$report" ]; then
    local where
    # The first frame with a source line that is not an allocator.
    where=$(grep -A 12 -F -- "$report" "$log.err" | grep -E '^ *#[0-9]+ .*\.(cc|cpp|c|h):[0-9]+' |
      grep -v -E 'libsanitizer|zend_alloc\.c' | head -n 1 | sed -E 's/^ *#[0-9]+ (0x[0-9a-f]+ in )?//')
    why="$why; $report${where:+ at $where}"
  fi
  echo "${why:0:400} (log: $log.err)"
}

mkdir -p "$LOGS"

say "zts: building ${VARIANTS[*]} for PHP ${VERSIONS[*]}"
declare -A built
for variant in "${VARIANTS[@]}"; do
  (build_variant "$variant" >"$LOGS/build-$variant.log" 2>&1) &
  built[$variant]=$!
done
for variant in "${VARIANTS[@]}"; do
  if wait "${built[$variant]}"; then
    built[$variant]=ok
  else
    built[$variant]=failed
    tail -n 20 "$LOGS/build-$variant.log" >&2
  fi
done

say "zts: running ($REQUESTS requests per thread in the mixed load, $((REQUESTS / 2)) under sanitizers; $PARALLEL at once)"
start=$(date +%s)
# The long runs first, so that the short ones fill in around them.
for scenario in load connections settings identities log restart; do
  for variant in "${VARIANTS[@]}"; do
    [ "${built[$variant]}" = ok ] || continue
    for version in "${VERSIONS[@]}"; do
      while [ "$(jobs -rp | wc -l)" -ge "$PARALLEL" ]; do wait -n; done
      rm -f "$LOGS/$(flavor_of "$variant" "$version")-$scenario.rc"
      run_one "$variant" "$(flavor_of "$variant" "$version")" "$scenario" &
    done
  done
done
wait
say "zts: runs took $(($(date +%s) - start)) s"

for variant in "${VARIANTS[@]}"; do
  for version in "${VERSIONS[@]}"; do
    flavor=$(flavor_of "$variant" "$version")
    for scenario in "${SCENARIOS[@]}"; do
      if [ "${built[$variant]}" != ok ]; then
        echo "zts: $flavor $scenario: FAILED: build failed (log: $LOGS/build-$variant.log)"
        failed=$((failed + 1))
        continue
      fi
      why=$(verdict "$flavor" "$scenario")
      if [ -z "$why" ]; then
        echo "zts: $flavor $scenario: ok"
        passed=$((passed + 1))
      else
        echo "zts: $flavor $scenario: FAILED: $why"
        failed=$((failed + 1))
      fi
    done
  done
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
