#!/usr/bin/env bash
# The whole test suite: the client library's tests, then the extension's
# tests on every PHP of the matrix. Ends with one "N passed, M failed" line.
set -uo pipefail
source "$(dirname "$0")/common.sh"

passed=0
failed=0
failures=()

count() { # name passed failed
  passed=$((passed + $2))
  failed=$((failed + $3))
  [ "$3" = 0 ] || failures+=("$1: $3 failed")
}

fatal() {
  failures+=("$1")
  failed=$((failed + 1))
}

"$ROOT/scripts/install-deps.sh" || { echo "0 passed, 1 failed"; exit 1; }

# The suites that touch data run on the embedded engine, on a Redis server
# and on a Redis Cluster (3 primaries, 3 replicas) of this run's own.
source "$ROOT/scripts/servers.sh"
trap stop_servers EXIT
trap 'exit 130' INT TERM
SERVER_URI=
CLUSTER_URI=
if start_redis_server standalone; then
  SERVER_URI=vyn://127.0.0.1:$SERVER_PORT
  say "Redis server on $SERVER_URI"
else
  fatal "no Redis server for the networked runs"
fi
if start_redis_cluster cluster; then
  CLUSTER_URI=$(cluster_uri)
  say "Redis Cluster on $CLUSTER_URI"
else
  fatal "no Redis Cluster for the networked runs"
fi
# The same over TLS, with a CA and certificates made for this run.
TLS_SERVER_URI=
TLS_CLUSTER_URI=
tls_dir=$SERVERS_DIR/tls
if make_tls_files "$tls_dir"; then
  if REDIS_TLS_DIR=$tls_dir start_redis_server tls-standalone; then
    TLS_SERVER_URI="vyns://127.0.0.1:$SERVER_PORT?ca=$tls_dir/ca.pem"
    say "Redis server over TLS on $TLS_SERVER_URI"
  else
    fatal "no Redis server over TLS"
  fi
  if REDIS_TLS_DIR=$tls_dir start_redis_cluster tls-cluster; then
    TLS_CLUSTER_URI=$(REDIS_TLS_DIR=$tls_dir cluster_uri)
    say "Redis Cluster over TLS on $TLS_CLUSTER_URI"
  else
    fatal "no Redis Cluster over TLS"
  fi
else
  fatal "no certificates for the TLS servers"
fi
# The extension's suites on the networked clusters, plain and over TLS:
# those of entries, values, batches, connections, the frame, queries and
# time series.
NETWORKED_TESTS=(batch entries values cluster frame query timeseries)

if build_client; then
  say "client tests (ctest)"
  log=$BUILD/ctest.log
  ctest --test-dir "$BUILD/client" --output-on-failure -j "$JOBS" 2>&1 | tee "$log" | tail -n 3
  total=$(sed -nE 's/.* tests? failed out of ([0-9]+).*/\1/p' "$log" | tail -n 1)
  bad=$(sed -nE 's/.*, ([0-9]+) tests? failed out of.*/\1/p' "$log" | tail -n 1)
  if [ -n "$total" ]; then
    count ctest $((total - bad)) "$bad"
  else
    fatal "ctest did not run"
  fi
else
  fatal "client library did not build"
fi

# run_phpt FLAVOR LABEL TEST...: the .phpt files on one PHP, counted.
run_phpt() {
  local flavor=$1 label=$2 log ok bad n kind
  shift 2
  say "$flavor: extension tests ($label)"
  log=$BUILD/$flavor/run-tests-${label// /-}.log
  NO_INTERACTION=1 TEST_PHP_EXECUTABLE=$php REPORT_EXIT_STATUS=1 \
    "$php" -n "$run_tests" -n -q --show-diff "${modules[@]}" "$@" >"$log" 2>&1
  grep -E '^(FAIL|LEAK|BORK|SKIP|WARN)' "$log" || true
  sed -n '/^Tests /p' "$log"
  ok=$(sed -nE 's/^Tests passed +: +([0-9]+).*/\1/p' "$log")
  bad=0
  for kind in failed skipped warned leaked borked; do
    n=$(sed -nE "s/^Tests $kind +: +([0-9]+).*/\\1/p" "$log")
    bad=$((bad + ${n:-0}))
  done
  # A skip would hide a test that did not run, and is counted as a failure.
  n=$(grep -c '^BORK' "$log")
  bad=$((bad + n))
  if [ -z "$ok" ]; then
    tail -n 30 "$log"
    fatal "$flavor $label: run-tests did not finish"
  else
    count "$flavor $label" "$ok" "$bad"
  fi
}

for flavor in "${FLAVORS[@]}"; do
  if ! build_flavor "$flavor"; then
    fatal "$flavor: build failed"
    continue
  fi
  php_config=$(flavor_php_config "$flavor")
  php=$("$php_config" --php-binary)
  run_tests=$(run_tests_of "$php_config") || { fatal "$flavor: no run-tests.php"; continue; }
  modules=(-d "extension=$BUILD/$flavor/vynbase/modules/vynbase.so"
           -d "extension=$BUILD/$flavor/vyntest/modules/vyntest.so")

  say "$flavor: loading prints nothing"
  noise=$("$php" -n -d display_startup_errors=1 -d error_reporting=-1 "${modules[@]}" -r '' 2>&1)
  if [ -z "$noise" ]; then count "$flavor load" 1 0; else echo "$noise"; count "$flavor load" 0 1; fi

  run_phpt "$flavor" embedded "$ROOT/ext/tests"
  for target in server cluster "TLS server" "TLS cluster"; do
    case $target in
      server) uri=$SERVER_URI ;;
      cluster) uri=$CLUSTER_URI ;;
      "TLS server") uri=$TLS_SERVER_URI ;;
      "TLS cluster") uri=$TLS_CLUSTER_URI ;;
    esac
    [ -n "$uri" ] || continue
    VYN_TEST_URI=$uri run_phpt "$flavor" "Redis $target" \
      "${NETWORKED_TESTS[@]/#/$ROOT/ext/tests/}"
  done
done

# Suites of their own, each ending with an "N passed, M failed" line.
for suite in test-zts.sh test-examples.sh test-packages.sh test-faults.sh test-fpm.sh test-apache.sh test-auth.sh fuzz.sh; do
  [ -x "$ROOT/scripts/$suite" ] || continue
  say "$suite"
  log=$BUILD/${suite%.sh}.log
  "$ROOT/scripts/$suite" 2>&1 | tee "$log" | grep -vE '^[0-9]+ passed, [0-9]+ failed$' | tail -n 40
  status=${PIPESTATUS[0]}
  summary=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1)
  if [ -n "$summary" ]; then
    ok=${summary%% passed*}
    bad=${summary#*passed, }
    bad=${bad%% failed*}
    [ "$status" = 0 ] || [ "$bad" != 0 ] || bad=1
    count "${suite%.sh}" "$ok" "$bad"
  else
    fatal "${suite%.sh}: no summary (exit $status)"
  fi
done

for line in "${failures[@]}"; do echo "failed: $line"; done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
