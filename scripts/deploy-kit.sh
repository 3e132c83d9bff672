# Shared by the checks that run docs/deploy.md's snippets in a real server
# (test-fpm.sh, test-apache.sh) and test-auth.sh: the snippets, a free port,
# and the tally.
# Sourced, not run.

passed=0
failed=0
check() { # name status text
  if [ "$2" = 0 ]; then
    passed=$((passed + 1))
    echo "$CHECK_NAME: $1: ok"
  else
    failed=$((failed + 1))
    echo "$CHECK_NAME: $1: FAILED ($3)"
  fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
  exit
}

# Names the check $1 and starts it: the module built for Debian's PHP 8.2
# (in module) and a Redis server of its own (its URI in uri).
start_deploy_check() {
  CHECK_NAME=$1
  module=$BUILD/nts-8.2/vynbase/modules/vynbase.so
  [ -f "$module" ] || build_flavor nts-8.2 >/dev/null || { check build 1 "no module"; finish; }
  start_redis_server "$1" || { check "Redis server" 1 "did not start"; finish; }
  uri=vyn://127.0.0.1:$SERVER_PORT
}

# The block of docs/deploy.md after <!-- deploy: NAME -->.
snippet() {
  awk -v name="<!-- deploy: $1 -->" '
    $0 == name { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$ROOT/docs/deploy.md"
}

# A loopback port nothing listens on now.
free_port() {
  php8.2 -n -r '$s = stream_socket_server("tcp://127.0.0.1:0"); $n = stream_socket_get_name($s, false); echo substr($n, strrpos($n, ":") + 1);'
}

# Waits up to 5 s for something to listen on a loopback port.
wait_for_port() {
  for _ in $(seq 1 50); do
    php8.2 -n -r "exit(@fsockopen('127.0.0.1', $1) ? 0 : 1);" && return 0
    sleep 0.1
  done
  return 1
}

# The settings file as documented, to $1, loading the module $2 by its path;
# with info lines, so that a worker's first request logs its connect.
settings_file() {
  {
    snippet ini | sed "s|^extension=vynbase.so|extension=$2|"
    echo "vynbase.log_level=info"
  } >"$1"
}
