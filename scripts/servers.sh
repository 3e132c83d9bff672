# Local Redis servers for the tests: each on a free loopback port, in a
# directory of its own, with AOF on, and stopped when the calling script
# exits. Sourced, not run.

SERVERS_DIR=${SERVERS_DIR:-}
SERVER_PIDS=()

stop_servers() {
  local pid
  for pid in "${SERVER_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${SERVER_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  SERVER_PIDS=()
  [ -z "$SERVERS_DIR" ] || rm -rf "$SERVERS_DIR"
}

# Starts one standalone server and sets SERVER_PORT (not in a subshell:
# the server must stay this shell's child, for the trap to stop it). The port is tried until a
# server of ours answers on it: a port taken by another process makes our
# server exit, and a reply from that process is told apart by our directory.
start_redis_server() {
  local name=$1 port dir pid tries
  [ -n "$SERVERS_DIR" ] || SERVERS_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vynbase-servers.XXXXXX")
  dir=$SERVERS_DIR/$name
  mkdir -p "$dir"
  for tries in $(seq 1 20); do
    port=$((20000 + RANDOM % 20000))
    redis-server --bind 127.0.0.1 --port "$port" --dir "$dir" --appendonly yes --save '' \
      --daemonize no --logfile "$dir/server.log" --protected-mode yes >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      if [ "$(redis-cli -h 127.0.0.1 -p "$port" CONFIG GET dir 2>/dev/null | tail -n 1)" = "$dir" ]; then
        SERVER_PIDS+=("$pid")
        SERVER_PORT=$port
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
