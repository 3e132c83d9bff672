#!/usr/bin/env bash
# Credentials and requests on shared connections, on a Redis server and a
# Redis Cluster whose default user is off (users from an ACL file): one
# php-fpm worker (Debian's php8.2-fpm) serves requests as user a (keys of
# prefix a only), as b (prefix b only), as c (no right to remove keys) and
# as nobody, in turns, on the same persistent connections; no request may
# read, write or learn of another's data or errors. Then a wrong secret, a
# disabled user, a node restarted between requests, and no secret in any
# output or log. Ends with "N passed, M failed".
set -uo pipefail
source "$(dirname "$0")/common.sh"
source "$ROOT/scripts/servers.sh"
source "$ROOT/scripts/deploy-kit.sh"
CHECK_NAME=auth
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vynbase-auth.XXXXXX")
FPM_PID=""
trap '[ -z "$FPM_PID" ] || { kill "$FPM_PID" 2>/dev/null; wait "$FPM_PID" 2>/dev/null; }
      stop_servers; [ -n "${KEEP_WORK:-}" ] || rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM

# Secrets of this run only, so that a grep finds nothing by chance.
secret() { echo "$1-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"; }
ADMIN_SECRET=$(secret admin)
declare -A SECRETS=([a]=$(secret a) [b]=$(secret b) [c]=$(secret c) [d]=$(secret d))
# Rights of a and b: every command but the dangerous ones and function
# loading, on the keys of their prefix only (docs/redis-layout.md).
common='+@all -@dangerous -function +info +cluster|slots'
cat >"$WORK/users.acl" <<ACL
user default off
user admin on >$ADMIN_SECRET ~* &* +@all
user a on >${SECRETS[a]} ~vyn:?:{a.* &* $common
user b on >${SECRETS[b]} ~vyn:?:{b.* &* $common
user c on >${SECRETS[c]} ~vyn:* &* -@all +@read +@connection +fcall +fcall_ro +info +cluster|slots
user d off >${SECRETS[d]} ~* &* +@all
ACL
SERVERS_LOGIN=(--user admin --pass "$ADMIN_SECRET")
login=(--aclfile "$WORK/users.acl" --masteruser admin --masterauth "$ADMIN_SECRET")

module=$BUILD/nts-8.2/vynbase/modules/vynbase.so
[ -f "$module" ] || build_flavor nts-8.2 >/dev/null || { check build 1 "no module"; finish; }
start_redis_server auth "${login[@]}" || { check "Redis server" 1 "did not start"; finish; }
server=vyn://127.0.0.1:$SERVER_PORT
start_redis_cluster authc "${login[@]}" || { check "Redis Cluster" 1 "did not start"; finish; }
cluster=$(cluster_uri)

secrets_json="{\"admin\":\"$ADMIN_SECRET\""
for user in a b c d; do secrets_json+=",\"$user\":\"${SECRETS[$user]}\""; done
secrets_json+="}"
printf '%s\n' "$secrets_json" >"$WORK/secrets.json"

# Every line the client library logs, down to detailed, into the error log.
cat >"$WORK/php.ini" <<INI
extension=$module
vynbase.log_destination=error_log
vynbase.log_level=detailed
vynbase.persistent=1
display_errors=1
INI
port=$(free_port)
cat >"$WORK/fpm.conf" <<CONF
[global]
error_log = $WORK/fpm.log
daemonize = no
[auth]
listen = 127.0.0.1:$port
user = $(id -un)
group = $(id -gn)
pm = static
pm.max_children = 1
clear_env = yes
env[VYN_AUTH_SECRETS] = $WORK/secrets.json
php_admin_value[error_log] = $WORK/pool.log
CONF
cp "$ROOT/tests/auth/request.php" "$WORK/request.php"
PHP_INI_SCAN_DIR= php-fpm8.2 --nodaemonize --allow-to-run-as-root -c "$WORK/php.ini" \
  -y "$WORK/fpm.conf" >"$WORK/fpm.out" 2>&1 &
FPM_PID=$!
wait_for_port "$port" || { check "php-fpm" 1 "$(cat "$WORK/fpm.out")"; finish; }

# request URI AS [DO] [STEP] -> the body; every answer is kept for the grep.
n=0
request() {
  local query body
  n=$((n + 1))
  query="uri=$(php8.2 -n -r 'echo rawurlencode($argv[1]);' "$1")&as=$2&do=${3:-own}&step=${4:-$n}"
  body=$(QUERY_STRING=$query SCRIPT_FILENAME=$WORK/request.php REQUEST_METHOD=GET \
    SERVER_PROTOCOL=HTTP/1.1 timeout 30 cgi-fcgi -bind -connect "127.0.0.1:$port" 2>&1 |
    sed '1,/^\r\{0,1\}$/d')
  printf '%s\n' "$body" >>"$WORK/answers"
  printf '%s\n' "$body"
}
has() { grep -qF -- "$2" <<<"$1"; }
line() { grep -F -- "$2: " <<<"$1" | head -n 1; }

pids_before=$(pgrep -P "$FPM_PID" | sort)
for target in server cluster; do
  uri=$server
  [ "$target" = server ] || uri=$cluster
  # The worker's first request on the URI: nobody logged in. Connecting
  # needs no rights; the first call fails as needing credentials.
  first=$(request "$uri" nobody read)
  has "$first" "read a: VynConnectionException: The cluster requires credentials." &&
    has "$first" "last error at start: ''"
  check "$target: connecting without credentials, then a clear refusal" $? "$first"
  # Functions are loaded by the one user allowed to.
  answer=$(request "$uri" admin read)
  has "$answer" "login: ok" && has "$answer" "read a: VynAliasNotFoundException"
  check "$target: admin sets the server up after its login" $? "$answer"

  bad=""
  for round in 1 2 3; do
    for as in a b nobody a c b nobody; do
      what=own
      [ "$as" != c ] || what=purge
      answer=$(request "$uri" "$as" "$what" "$round$as")
      case "$as" in
        a | b)
          mine=$as other=b
          [ "$as" = a ] || other=a
          for want in "last error at start: ''" "login: ok" "write own: ok" "read own: ok 'same'" \
            "read other: VynOperationException: The user's rights do not allow the operation." \
            "write other: VynOperationException: The user's rights do not allow the operation." \
            "integer other: VynOperationException: The user's rights do not allow the operation." \
            "fail on purpose: VynAliasNotFoundException" "alias $mine.missing.$round$as)'"; do
            has "$answer" "$want" || bad+="$target $as round $round: no \"$want\" in: $answer"$'\n'
          done
          ! has "$answer" "$other-private-data" && ! has "$answer" "$other.missing" ||
            bad+="$target $as round $round learnt of $other: $answer"$'\n'
          ;;
        nobody | c)
          has "$answer" "last error at start: ''" ||
            bad+="$target $as round $round: a last error left over: $answer"$'\n'
          has "$answer" "private-data" && bad+="$target $as round $round read data: $answer"$'\n'
          if [ "$as" = c ]; then
            has "$answer" "purge: VynOperationException: The user's rights do not allow" ||
              bad+="$target c round $round purged: $answer"$'\n'
          else
            [ "$(grep -c ': VynConnectionException: The cluster requires credentials.' <<<"$answer")" = 6 ] ||
              bad+="$target nobody round $round acted as someone: $answer"$'\n'
          fi
          ;;
      esac
    done
  done
  check "$target: requests as a, b, c and nobody on one worker keep to their own" \
    "$([ -z "$bad" ]; echo $?)" "$bad"

  # c reads every entry but may remove none; a only its own: both purges
  # are refused with nothing removed, the admin's removes everything.
  answer=$(request "$uri" c purge)
  has "$answer" "purge: VynOperationException: The user's rights do not allow the operation." &&
    has "$answer" "none was removed"
  check "$target: purgeAll refused to a user without the right to remove" $? "$answer"
  answer=$(request "$uri" a purge)
  has "$answer" "purge: VynOperationException: The user's rights do not allow the operation."
  check "$target: purgeAll refused to a user of one prefix" $? "$answer"
  answer=$(request "$uri" admin read)
  has "$answer" "read a: ok 'a-private-data-3a'" && has "$answer" "read b: ok 'b-private-data-3b'"
  check "$target: the refused purges removed nothing" $? "$answer"

  answer=$(request "$uri" wrong read)
  has "$answer" "login: VynConnectionException: The credentials were refused" &&
    [ "$(grep -c 'VynConnectionException: The credentials were refused' <<<"$answer")" = 3 ]
  check "$target: a wrong secret is refused, and no call acts as anyone" $? "$answer"
  answer=$(request "$uri" d read)
  has "$answer" "login: VynConnectionException: The credentials were refused"
  check "$target: a disabled user is refused" $? "$answer"
  # a disabled between two of its requests, then enabled again.
  for node in ${uri#vyn://}; do :; done
  for node in ${uri//,/ }; do rcli -p "${node##*:}" ACL SETUSER a off >/dev/null; done
  answer=$(request "$uri" a read)
  has "$answer" "login: VynConnectionException: The credentials were refused"
  check "$target: a user disabled since its last request is refused" $? "$answer"
  for node in ${uri//,/ }; do rcli -p "${node##*:}" ACL SETUSER a on >/dev/null; done
  answer=$(request "$uri" a own)
  has "$answer" "login: ok" && has "$answer" "read own: ok 'same'"
  check "$target: and accepted again once enabled" $? "$answer"

  answer=$(request "$uri" a show)
  has "$answer" "VynConnectionException: The credentials were refused" &&
    has "$answer" "Object(SensitiveParameterValue)"
  check "$target: var_dump, print_r, traces and messages of a handle with credentials" $? "$answer"
done

# A node restarted between two requests: the kept connection is gone, and
# the new one logs in again.
answer=$(request "$server" a own)
kill "$(server_pid auth)"
for _ in $(seq 1 50); do kill -0 "$(server_pid auth)" 2>/dev/null || break; sleep 0.1; done
restart_server auth
answer=$(request "$server" a own)
has "$answer" "login: ok" && has "$answer" "write own: ok" && has "$answer" "read own: ok 'same'"
check "server: restarted between requests, the handle logs in again" $? "$answer"
# Within one request: the node drops a's connection (CLIENT KILL), and the
# next call reconnects as a, not as nobody.
cat >"$WORK/reconnect.php" <<'PHP'
<?php
$secrets = json_decode(file_get_contents(getenv('VYN_AUTH_SECRETS')), true);
$c = new VynCluster($argv[1]);
$c->setUserCredentials('a', $secrets['a']);
$c->blob('a.reconnect')->update('before');
exec($argv[2], $out, $status);
echo "killed: ", $status === 0 ? implode(' ', $out) : "failed $status", "\n";
try {
    echo "after: ", $c->blob('a.reconnect')->get(), "\n";
} catch (VynException $e) {
    echo "after: ", get_class($e), ': ', $e->getMessage(), ' ', $c->lastError(), "\n";
}
PHP
kill_a="redis-cli --no-auth-warning --user admin --pass $ADMIN_SECRET -p $(server_port auth) CLIENT KILL USER a"
answer=$(VYN_AUTH_SECRETS=$WORK/secrets.json php8.2 -n -d "extension=$module" "$WORK/reconnect.php" "$server" "$kill_a" 2>&1)
printf '%s\n' "$answer" >>"$WORK/answers"
has "$answer" "killed: " && ! has "$answer" "killed: 0" && has "$answer" "after: before"
check "server: a connection dropped by the node logs in again as the same user" $? "$answer"

pids_after=$(pgrep -P "$FPM_PID" | sort)
[ -n "$pids_before" ] && [ "$pids_before" = "$pids_after" ]
check "one worker served every request" $? "$pids_before / $pids_after"
[ "$(grep -c 'vyn: .*connected to vyn://' "$WORK/pool.log")" = 2 ]
check "the worker connected once per URI, then reused the connections" $? \
  "$(grep 'connected to' "$WORK/pool.log")"

# No secret anywhere: answers, the pool's log (every line of the client
# library, debug ones included), php-fpm's own log and output.
leaks=""
for secret in "$ADMIN_SECRET" "${SECRETS[@]}" not-the-secret-of-a; do
  for file in answers pool.log fpm.log fpm.out; do
    [ -f "$WORK/$file" ] && grep -qF -- "$secret" "$WORK/$file" && leaks+="$file "
  done
done
[ -z "$leaks" ] && grep -q ' debug: user credentials set for user a$' "$WORK/pool.log"
check "no secret in any answer or log line" $? "found in: $leaks"
finish
