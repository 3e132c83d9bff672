# Local Redis servers for the tests: each on a free loopback port, in a
# directory of its own, with AOF on, and stopped when the calling script
# exits. With REDIS_TLS_DIR set (see make_tls_files), the servers started
# speak TLS only. Sourced, not run.

SERVERS_DIR=${SERVERS_DIR:-}
SERVER_PIDS=()
REDIS_TLS_DIR=${REDIS_TLS_DIR:-}

# Makes in DIR, for this run only: a CA (ca.pem), a certificate it signed
# for 127.0.0.1 and no host name (server.pem, server.key), and a second CA
# that signed nothing (other-ca.pem).
make_tls_files() {
  local dir=$1 name
  mkdir -p "$dir"
  for name in ca other-ca; do
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
      -subj "/CN=vynbase test $name" -keyout "$dir/$name.key" -out "$dir/$name.pem" 2>/dev/null ||
      return 1
  done
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -subj "/CN=vynbase test server" -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null &&
    printf '%s\n' "subjectAltName=IP:127.0.0.1" "extendedKeyUsage=serverAuth,clientAuth" \
      >"$dir/server.ext" &&
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
      -CAcreateserial -days 2 -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
}

# The arguments redis-server and redis-cli need for TLS, none without.
tls_server_args() {
  [ -n "$REDIS_TLS_DIR" ] || return 0
  printf '%s\n' --tls-cert-file "$REDIS_TLS_DIR/server.pem" --tls-key-file "$REDIS_TLS_DIR/server.key" \
    --tls-ca-cert-file "$REDIS_TLS_DIR/ca.pem" --tls-auth-clients no
}
tls_cli_args() {
  [ -z "$REDIS_TLS_DIR" ] || printf '%s\n' --tls --cacert "$REDIS_TLS_DIR/ca.pem"
}

# How these scripts log in to their servers: set, e.g. (--user admin --pass
# SECRET), for servers whose default user is off.
SERVERS_LOGIN=(${SERVERS_LOGIN[@]+"${SERVERS_LOGIN[@]}"})
rcli() {
  local cli
  mapfile -t cli < <(tls_cli_args)
  redis-cli --no-auth-warning ${SERVERS_LOGIN[@]+"${SERVERS_LOGIN[@]}"} ${cli[@]+"${cli[@]}"} "$@"
}

stop_servers() {
  local pid file pids=("${SERVER_PIDS[@]}")
  # Also every server a directory names: restarts replace pids.
  if [ -n "$SERVERS_DIR" ]; then
    for file in "$SERVERS_DIR"/*/pid; do
      [ -f "$file" ] && pids+=("$(cat "$file")")
    done
  fi
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  # Bounded: a server that has not gone after 10 s is killed outright.
  for _ in $(seq 1 100); do
    local alive=0
    for pid in "${pids[@]}"; do
      kill -0 "$pid" 2>/dev/null && alive=1
    done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  SERVER_PIDS=()
  [ -z "$SERVERS_DIR" ] || rm -rf "$SERVERS_DIR"
}

# The pid and port of a server started here, by name.
server_pid() { cat "$SERVERS_DIR/$1/pid"; }
server_port() { cat "$SERVERS_DIR/$1/port"; }

# Starts a stopped server again, as it was started: same port, directory
# and arguments (its AOF and cluster state are in the directory).
restart_server() {
  local name=$1 dir=$SERVERS_DIR/$1 pid
  mapfile -t args <"$dir/args"
  mapfile -t cli <"$dir/cli"
  redis-server "${args[@]}" >/dev/null 2>&1 &
  pid=$!
  SERVER_PIDS+=("$pid")
  echo "$pid" >"$dir/pid"
  for _ in $(seq 1 100); do
    timeout 2 redis-cli --no-auth-warning ${SERVERS_LOGIN[@]+"${SERVERS_LOGIN[@]}"} "${cli[@]}" -p "$(server_port "$name")" PING 2>/dev/null | grep -q PONG && return 0
    sleep 0.1
  done
  echo "servers: $name did not start again" >&2
  return 1
}

# Starts one server (extra arguments go to redis-server) and sets SERVER_PORT (not in a subshell:
# the server must stay this shell's child, for the trap to stop it). The port is tried until a
# server of ours answers on it: a port taken by another process makes our
# server exit, and a reply from that process is told apart by our directory.
start_redis_server() {
  local name=$1 port dir pid tries tls cli
  shift
  [ -n "$SERVERS_DIR" ] || SERVERS_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vynbase-servers.XXXXXX")
  dir=$SERVERS_DIR/$name
  mkdir -p "$dir"
  mapfile -t tls < <(tls_server_args)
  mapfile -t cli < <(tls_cli_args)
  for tries in $(seq 1 20); do
    port=$((20000 + RANDOM % 20000))
    local listen=(--port "$port")
    [ -z "$REDIS_TLS_DIR" ] || listen=(--port 0 --tls-port "$port" "${tls[@]}")
    local args=(--bind 127.0.0.1 "${listen[@]}" --dir "$dir" --appendonly yes --save ''
      --daemonize no --logfile "$dir/server.log" --protected-mode yes "$@")
    redis-server "${args[@]}" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      # Bounded: redis-cli --tls waits for ever on a plain server of another's.
      if [ "$(timeout 2 redis-cli --no-auth-warning ${SERVERS_LOGIN[@]+"${SERVERS_LOGIN[@]}"} "${cli[@]}" -h 127.0.0.1 -p "$port" CONFIG GET dir 2>/dev/null | tail -n 1)" = "$dir" ]; then
        SERVER_PIDS+=("$pid")
        SERVER_PORT=$port
        printf '%s\n' "${args[@]}" >"$dir/args"
        : >"$dir/cli"
        [ "${#cli[@]}" = 0 ] || printf '%s\n' "${cli[@]}" >"$dir/cli"
        echo "$pid" >"$dir/pid"
        echo "$port" >"$dir/port"
        return 0
      fi
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "servers: no Redis server of ours started ($dir/server.log)" >&2
  return 1
}

# Starts a Redis Cluster of 3 primaries with a replica each and sets
# CLUSTER_PORTS (primaries first). A node's bus port is its port + 10000.
# Over TLS, the bus and the replication speak TLS too. Extra arguments go
# to every node's redis-server.
start_redis_cluster() {
  local name=$1 n ports=() port tls=() cli
  shift
  [ -z "$REDIS_TLS_DIR" ] || tls=(--tls-cluster yes --tls-replication yes)
  mapfile -t cli < <(tls_cli_args)
  for n in 1 2 3 4 5 6; do
    # A replica's first full copy would otherwise wait 5 s for more replicas.
    start_redis_server "$name-$n" --cluster-enabled yes --cluster-node-timeout 2000 \
      --cluster-config-file nodes.conf --repl-diskless-sync-delay 0 "${tls[@]}" "$@" || return 1
    ports+=("$SERVER_PORT")
  done
  redis-cli --no-auth-warning ${SERVERS_LOGIN[@]+"${SERVERS_LOGIN[@]}"} "${cli[@]}" --cluster create $(for port in "${ports[@]}"; do echo "127.0.0.1:$port"; done) \
    --cluster-replicas 1 --cluster-yes >"$SERVERS_DIR/$name-create.log" 2>&1 || {
    echo "servers: the cluster was not made ($SERVERS_DIR/$name-create.log)" >&2
    return 1
  }
  CLUSTER_PORTS=("${ports[@]}")
  wait_cluster_ready 6 && return 0
  echo "servers: the cluster did not come up" >&2
  return 1
}

# Waits (up to 15 s) until at least N nodes of CLUSTER_PORTS see the
# cluster whole and, when replicas, have their copy: a replica that never
# synchronised would not take over.
wait_cluster_ready() {
  local want=$1 port ok cli
  mapfile -t cli < <(tls_cli_args)
  for _ in $(seq 1 150); do
    ok=0
    for port in "${CLUSTER_PORTS[@]}"; do
      timeout 2 redis-cli --no-auth-warning ${SERVERS_LOGIN[@]+"${SERVERS_LOGIN[@]}"} "${cli[@]}" -p "$port" CLUSTER INFO 2>/dev/null | grep -q '^cluster_state:ok' || continue
      if timeout 2 redis-cli --no-auth-warning ${SERVERS_LOGIN[@]+"${SERVERS_LOGIN[@]}"} "${cli[@]}" -p "$port" INFO replication 2>/dev/null | grep -q '^role:slave'; then
        timeout 2 redis-cli --no-auth-warning ${SERVERS_LOGIN[@]+"${SERVERS_LOGIN[@]}"} "${cli[@]}" -p "$port" INFO replication | grep -q '^master_link_status:up' || continue
      fi
      ok=$((ok + 1))
    done
    [ "$ok" -ge "$want" ] && return 0
    sleep 0.1
  done
  return 1
}

# A URI naming every node of the cluster; over TLS, trusting the run's CA.
cluster_uri() {
  local port uri=vyn://
  [ -z "$REDIS_TLS_DIR" ] || uri=vyns://
  for port in "${CLUSTER_PORTS[@]}"; do uri+="127.0.0.1:$port,"; done
  uri=${uri%,}
  [ -z "$REDIS_TLS_DIR" ] || uri+="?ca=$REDIS_TLS_DIR/ca.pem"
  echo "$uri"
}
