#!/usr/bin/env bash
# Runs docs/deploy.md's php-fpm pool and settings file, and the health page
# it quotes (examples/health.php), in a
# real php-fpm (Debian's php8.2-fpm) on loopback, with the extension built
# for Debian's PHP 8.2, against a Redis server of its own, and drives the
# page with cgi-fcgi: the body must be only the page's JSON, and the client
# library's log line must be in the pool's error log and not in the body.
# Ends with "N passed, M failed".
set -uo pipefail
source "$(dirname "$0")/common.sh"
source "$ROOT/scripts/servers.sh"
source "$ROOT/scripts/deploy-kit.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vynbase-fpm.XXXXXX")
FPM_PID=""
trap '[ -z "$FPM_PID" ] || { kill "$FPM_PID" 2>/dev/null; wait "$FPM_PID" 2>/dev/null; }
      stop_servers; rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM

start_deploy_check fpm
settings_file "$WORK/php.ini" "$module"
# The pool as documented, on a loopback port, as the user running the test,
# with its error log in the work directory.
port=$(free_port)
snippet fpm-pool | sed -e "s|^listen = .*|listen = 127.0.0.1:$port|" \
  -e "s|^user = .*|user = $(id -un)|" -e "s|^group = .*|group = $(id -gn)|" \
  -e "s|^env\[VYN_URI\] = .*|env[VYN_URI] = $uri|" \
  -e "s|^php_admin_value\[error_log\] = .*|php_admin_value[error_log] = $WORK/pool.log|" >"$WORK/pool.conf"
cat >"$WORK/fpm.conf" <<CONF
[global]
error_log = $WORK/fpm.log
daemonize = no
include = $WORK/pool.conf
CONF
cp "$ROOT/examples/health.php" "$WORK/health.php"
for file in php.ini pool.conf health.php; do
  [ -s "$WORK/$file" ] || { check "docs/deploy.md snippets" 1 "$file is empty"; finish; }
done

# Debian's conf.d is left out: the settings file is the only one.
PHP_INI_SCAN_DIR= php-fpm8.2 --nodaemonize --allow-to-run-as-root -c "$WORK/php.ini" \
  -y "$WORK/fpm.conf" >"$WORK/fpm.out" 2>&1 &
FPM_PID=$!
wait_for_port "$port"

request() { # -> the response, headers and body
  SCRIPT_FILENAME=$WORK/health.php REQUEST_METHOD=GET SERVER_PROTOCOL=HTTP/1.1 \
    timeout 20 cgi-fcgi -bind -connect "127.0.0.1:$port" 2>/dev/null
}
first=$(request)
second=$(request)
body=$(sed '1,/^\r\{0,1\}$/d' <<<"$first")
grep -q '^Content-Type: application/json' <<<"$first"
check "the page answers with its own header" $? "$first"
[ "$body" = '{"vynbase":"3.3.0","ok":true}' ]
check "the body is only the page's JSON" $? "$body"
grep -q '"ok":true' <<<"$second"
check "a second request on the kept connection" $? "$second"
grep -q "vyn: .* info: connected to $uri (Redis " "$WORK/pool.log" 2>/dev/null
check "the log line is in the pool's error log" $? "$(cat "$WORK/pool.log" 2>/dev/null)"
! grep -q 'vyn:' <<<"$first$second"
check "no log line in the responses" $? "$first"
finish
