#!/usr/bin/env bash
# Runs docs/deploy.md's Apache site and settings file, the health page it
# quotes (examples/health.php) and a page that counts visits
# (tests/apache/visit.php) in a real Apache (Debian's apache2, prefork, with
# mod_php 8.2) of its own on loopback, against a Redis server of its own,
# and drives the pages with curl. The bodies must be only the pages' JSON
# and the client library's log lines in the site's PHP error log; the
# workers must share one counter that concurrent visits raise to exactly
# their number; and after a graceful restart the old workers and their
# connections must be gone, the data kept and the pages served by new ones.
# Ends with "N passed, M failed".
set -uo pipefail
source "$(dirname "$0")/common.sh"
source "$ROOT/scripts/servers.sh"
source "$ROOT/scripts/deploy-kit.sh"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vynbase-apache.XXXXXX")
APACHE_PID=""
stop_apache() {
  [ -n "$APACHE_PID" ] || return 0
  kill -TERM "$APACHE_PID" 2>/dev/null
  for _ in $(seq 1 100); do
    kill -0 "$APACHE_PID" 2>/dev/null || break
    sleep 0.1
  done
  # Its session is its own: the group holds Apache and its workers only.
  kill -KILL -- "-$APACHE_PID" 2>/dev/null
  wait "$APACHE_PID" 2>/dev/null
  APACHE_PID=""
}
trap 'stop_apache; stop_servers; rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM

start_deploy_check apache
port=$(free_port)
# Apache will not serve as root: its workers then run as www-data, which
# must read the pages and write the logs.
run_user=$(id -un)
run_group=$(id -gn)
[ "$(id -u)" != 0 ] || { run_user=www-data; run_group=www-data; }
chmod 755 "$WORK"
mkdir -p "$WORK/php" "$WORK/run" "$WORK/logs" "$WORK/htdocs" "$WORK/out"
chown "$run_user:$run_group" "$WORK/logs"
cp "$ROOT/examples/health.php" "$ROOT/tests/apache/visit.php" "$WORK/htdocs/"
chmod 644 "$WORK/htdocs/"*

settings_file "$WORK/php/php.ini" "$module"
# The site as documented, on the loopback port, with its pages, cluster and
# PHP error log here.
php_log=$WORK/logs/shop-php.log
snippet apache | sed -e "s|^<VirtualHost [^>]*>|<VirtualHost 127.0.0.1:$port>|" \
  -e "s|^\( *DocumentRoot \).*|\1$WORK/htdocs|" \
  -e "s|^\( *SetEnv VYN_URI \).*|\1$uri|" \
  -e "s|^\( *php_admin_value error_log \).*|\1$php_log|" >"$WORK/site.conf"
for line in "<VirtualHost 127.0.0.1:$port>" "DocumentRoot $WORK/htdocs" "SetEnv VYN_URI $uri" \
  "php_admin_value error_log $php_log" "php_admin_value vynbase.log_destination error_log"; do
  grep -qF "$line" "$WORK/site.conf" || { check "docs/deploy.md's site" 1 "no '$line' in it"; finish; }
done
grep -q '^extension=/' "$WORK/php/php.ini" || { check "docs/deploy.md's settings" 1 "no extension line"; finish; }

# What Debian's apache2.conf and a2enmod give a site, and nothing of
# /etc/apache2's own state: the server's files are all here.
cat >"$WORK/httpd.conf" <<CONF
ServerRoot "$WORK"
DefaultRuntimeDir "$WORK/run"
PidFile "$WORK/run/apache2.pid"
ErrorLog "$WORK/logs/error.log"
LogLevel warn
ServerName 127.0.0.1
Listen 127.0.0.1:$port
User $run_user
Group $run_group
Timeout 20
Include /etc/apache2/mods-available/mpm_prefork.load
Include /etc/apache2/mods-available/authz_core.load
Include /etc/apache2/mods-available/env.load
Include /etc/apache2/mods-available/php8.2.load
Include /etc/apache2/mods-available/php8.2.conf
PHPIniDir "$WORK/php"
# At most 8 workers, and none stopped for being idle.
StartServers 4
MinSpareServers 1
MaxSpareServers 8
MaxRequestWorkers 8
MaxConnectionsPerChild 0
Define APACHE_LOG_DIR "$WORK/logs"
LogFormat "%h %l %u %t \"%r\" %>s %O \"%{Referer}i\" \"%{User-Agent}i\"" combined
<Directory "$WORK/htdocs">
    Require all granted
</Directory>
Include "$WORK/site.conf"
CONF

# Debian's conf.d is left out: the settings file is the only one.
apache() { PHP_INI_SCAN_DIR= timeout 20 apache2 -f "$WORK/httpd.conf" "$@"; }
out=$(apache -t 2>&1)
check "the configuration is valid" $? "$out"
# In a session of its own: stopping, Apache signals its whole process group.
PHP_INI_SCAN_DIR= setsid apache2 -f "$WORK/httpd.conf" -DFOREGROUND >"$WORK/apache.out" 2>&1 &
APACHE_PID=$!
wait_for_port "$port" || { check "Apache starts" 1 "$(cat "$WORK/apache.out" "$WORK/logs/error.log" 2>/dev/null)"; finish; }
[ "$(ps -o sid= -p "$APACHE_PID" | tr -d ' ')" = "$APACHE_PID" ] ||
  { check "Apache runs in a session of its own" 1 "$(ps -o pid,sid,cmd -p "$APACHE_PID")"; finish; }

fetch() { # page file: the body to file, the headers to file.head
  timeout 20 curl -sS --max-time 15 -D "$2.head" -o "$2" "http://127.0.0.1:$port/$1" 2>>"$WORK/curl.err"
}
# Visits $3 times on each of $2 concurrent connections, numbered from $1.
visit() {
  local from=$1 loops=$2 each=$3 loop clients=()
  for loop in $(seq 0 $((loops - 1))); do
    (for n in $(seq 1 "$each"); do fetch visit.php "$WORK/out/visit-$((from + loop * each + n - 1))"; done) &
    clients+=($!)
  done
  wait "${clients[@]}"
}
# Reads the answers of visits $1..$2 into counts, pids, levels and bad.
read_visits() {
  local n file body
  local pattern='^\{"pid":([0-9]+),"count":([0-9]+),"note":"visit ([0-9]+)","level":"([a-z]+)"\}$'
  counts=()
  pids=()
  levels=()
  bad=""
  for n in $(seq "$1" "$2"); do
    file=$WORK/out/visit-$n
    body=$(cat "$file" 2>/dev/null)
    if [[ $body =~ $pattern ]] && [ "${BASH_REMATCH[2]}" = "${BASH_REMATCH[3]}" ] &&
      grep -q '^Content-Type: application/json' "$file.head"; then
      pids+=("${BASH_REMATCH[1]}")
      counts+=("${BASH_REMATCH[2]}")
      levels+=("${BASH_REMATCH[4]}")
    else
      bad="visit $n: $(cat "$file.head" 2>/dev/null) $body"
    fi
  done
}
# The ids of the Redis server's clients, but for the one asking.
redis_clients() {
  timeout 10 redis-cli -h 127.0.0.1 -p "$SERVER_PORT" CLIENT LIST |
    grep -v 'cmd=client|list' | sed -n 's/^id=\([0-9]*\) .*/\1/p' | sort
}
# Whether the counts read are exactly $1..$2, each once.
counted() { [ "$(printf '%s\n' "${counts[@]}" | sort -n | tr '\n' ' ')" = "$(seq "$1" "$2" | tr '\n' ' ')" ]; }
# After visit $1, and after what $2 names: $again more visits on 4
# connections, each answering with only its JSON, the count going on.
again=16
visits_go_on() {
  visit $(($1 + 1)) 4 $((again / 4))
  read_visits $(($1 + 1)) $(($1 + again))
  [ -z "$bad" ]
  check "after $2 every visit answers with only its JSON" $? "$bad"
  counted $(($1 + 1)) $(($1 + again))
  check "the count goes on from $1" $? "${counts[*]}"
}
connects() { grep -c "vyn: .* info: connected to $uri (Redis " "$php_log" 2>/dev/null; }

fetch health.php "$WORK/out/health"
grep -q '^Content-Type: application/json' "$WORK/out/health.head" 2>/dev/null
check "the health page answers with its own header" $? "$(cat "$WORK/out/health.head" "$WORK/curl.err" 2>/dev/null)"
body=$(cat "$WORK/out/health" 2>/dev/null)
[ "$body" = '{"vynbase":"3.3.0","ok":true}' ]
check "its body is only the page's JSON" $? "$body"
grep -q "vyn: .* info: connected to $uri (Redis " "$php_log" 2>/dev/null
check "the log line is in the site's PHP error log" $? "$(cat "$php_log" "$WORK/logs/error.log" 2>/dev/null)"

# Workers that share the data: concurrent visits, each adding one.
php8.2 -n -d "extension=$module" -r '(new VynCluster($argv[1]))->integer("apache.visits")->put(0);' "$uri"
first=48
visit 1 8 6
read_visits 1 "$first"
[ -z "$bad" ]
check "every visit answers with only its JSON" $? "$bad"
counted 1 "$first"
check "$first concurrent visits count 1 to $first, each once" $? "${counts[*]}"
[ "$(printf '%s\n' "${levels[@]}" | sort -u)" = info ]
check "the workers run with the settings file" $? "${levels[*]}"
old_pids=$(printf '%s\n' "${pids[@]}" | sort -u)
[ "$(wc -l <<<"$old_pids")" -ge 2 ]
check "visits were served by more than one worker" $? "$old_pids"
total=$(php8.2 -n -d "extension=$module" -r 'echo (new VynCluster($argv[1]))->integer("apache.visits")->get();' "$uri")
[ "$total" = "$first" ]
check "the command line reads the workers' count" $? "$total"
old_connects=$(connects)
[ "$old_connects" -ge 2 ] && [ "$old_connects" -le 8 ]
check "each worker connects once and keeps its connection" $? "$old_connects connects"
old_clients=$(redis_clients)

# A graceful restart: the old workers finish and go with their connections,
# and the new ones read the settings file again.
sed -i 's/^vynbase.log_level=info$/vynbase.log_level=debug/' "$WORK/php/php.ini"
out=$(apache -k graceful 2>&1)
check "a graceful restart is taken" $? "$out"
for _ in $(seq 1 150); do
  alive=""
  for pid in $old_pids; do kill -0 "$pid" 2>/dev/null && alive+=" $pid"; done
  [ -z "$alive" ] && break
  sleep 0.1
done
[ -z "$alive" ]
check "the old workers are gone" $? "still running:$alive"
wait_for_port "$port"
visits_go_on "$first" "the graceful restart"
[ "$(printf '%s\n' "${levels[@]}" | sort -u)" = debug ]
check "the new workers run with the changed settings file" $? "${levels[*]}"
[ -z "$(comm -12 <(printf '%s\n' "${pids[@]}" | sort -u) <(echo "$old_pids"))" ]
check "new workers serve the visits" $? "${pids[*]}"
new_clients=$(redis_clients)
[ -z "$(comm -12 <(echo "$new_clients") <(echo "$old_clients"))" ] && [ -n "$new_clients" ]
check "the old connections are closed and new ones made" $? "before: $old_clients; after: $new_clients"
[ "$(connects)" -gt "$old_connects" ]
check "the new workers' connects are logged" $? "$(connects) connects"
fetch health.php "$WORK/out/health-again"
body=$(cat "$WORK/out/health-again" 2>/dev/null)
[ "$body" = '{"vynbase":"3.3.0","ok":true}' ]
check "the health page after the graceful restart" $? "$body"

! grep -qs 'vyn:' "$WORK/out/"*
check "no log line in any response" $? "$(grep -ls 'vyn:' "$WORK/out/"*)"
faults() { grep -hsE 'exit signal|PHP (Fatal|Warning|Notice)|Segmentation' "$@"; }
found=$(faults "$WORK/logs/"*.log "$WORK/apache.out")
[ -z "$found" ]
check "no worker crashed and PHP reported nothing" $? "$found"

# The Redis server restarts under idle workers holding their connections:
# a visit while it is down fails at once, and then the workers go on.
logged=$(wc -l <"$php_log")
kill "$(server_pid apache)"
for _ in $(seq 1 100); do
  kill -0 "$(server_pid apache)" 2>/dev/null || break
  sleep 0.1
done
fetch visit.php "$WORK/out/down"
grep -q 'Uncaught VynConnectionException' "$WORK/out/down" &&
  tail -n +$((logged + 1)) "$php_log" | grep -q 'Uncaught VynConnectionException'
check "a visit while the server is down fails with a VynConnectionException" $? \
  "$(cat "$WORK/out/down" 2>/dev/null)"
logged=$(wc -l <"$php_log")
restart_server apache
check "the Redis server starts again" $? "$(tail -n 5 "$SERVERS_DIR/apache/server.log")"
visits_go_on $((first + again)) "the server's restart"
found=$(tail -n +$((logged + 1)) "$php_log" | faults; faults "$WORK/logs/error.log" "$WORK/apache.out")
[ -z "$found" ]
check "no worker crashed and PHP reported nothing after the server's restart" $? "$found"
finish
