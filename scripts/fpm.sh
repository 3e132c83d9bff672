# What the php-fpm suites share: their checks and the "N passed, M failed"
# line, a free loopback port, and Debian's php-fpm started on one pool.
# Sourced, not run; the caller sets SUITE (the label of its lines) and
# WORK (a directory of its own), and stops FPM_PID in its exit trap.

passed=0
failed=0
FPM_PID=""

check() { # name status text
  if [ "$2" = 0 ]; then
    passed=$((passed + 1))
    echo "$SUITE: $1: ok"
  else
    failed=$((failed + 1))
    echo "$SUITE: $1: FAILED ($3)"
  fi
}

finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
  exit
}

free_port() {
  php8.2 -n -r '$s = stream_socket_server("tcp://127.0.0.1:0"); $n = stream_socket_get_name($s, false); echo substr($n, strrpos($n, ":") + 1);'
}

# Starts php-fpm with $WORK/php.ini and $WORK/fpm.conf, and waits until
# the pool listens on PORT. Debian's conf.d is left out: the settings file
# is the only one.
start_fpm() { # port
  PHP_INI_SCAN_DIR= php-fpm8.2 --nodaemonize --allow-to-run-as-root -c "$WORK/php.ini" \
    -y "$WORK/fpm.conf" >"$WORK/fpm.out" 2>&1 &
  FPM_PID=$!
  for _ in $(seq 1 50); do
    php8.2 -n -r "exit(@fsockopen('127.0.0.1', $1) ? 0 : 1);" && return 0
    sleep 0.1
  done
  return 1
}
