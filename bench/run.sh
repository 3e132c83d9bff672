#!/usr/bin/env bash
# make bench: installs the peers, builds vynbase for Debian's PHP 8.2 and the
# client-only benchmark, starts a private redis-server on loopback and runs
# bench.php. Timings are printed, never checked: nothing here fails on speed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
source "$ROOT/scripts/servers.sh"

SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo
# The client's build also compiles its tests, hence GoogleTest.
PACKAGES=(php8.2-cli php8.2-dev php8.2-apcu php8.2-redis php8.2-sqlite3 redis-server
  libbenchmark-dev valgrind cmake g++ make pkg-config libgtest-dev libgmock-dev)
missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  say "installing ${missing[*]}"
  $SUDO apt-get update
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

build_client
build_flavor nts-8.2
module=$BUILD/nts-8.2/vynbase/modules/vynbase.so

say "client-only benchmark"
mkdir -p "$BUILD/bench"
g++ -std=c++17 -O2 -g -o "$BUILD/bench/raw" "$ROOT/bench/raw.cc" -I"$STAGE/include" \
  -L"$STAGE/lib" -Wl,-rpath,"$STAGE/lib" -lvyn_api -lbenchmark -lpthread
g++ -std=c++17 -O2 -g -o "$BUILD/bench/calls" "$ROOT/bench/calls.cc" -I"$STAGE/include" \
  -L"$STAGE/lib" -Wl,-rpath,"$STAGE/lib" -lvyn_api

work=$(mktemp -d)
redis_pid=""
cleanup() {
  if [ -n "$redis_pid" ]; then kill "$redis_pid" 2>/dev/null || true; wait "$redis_pid" 2>/dev/null || true; fi
  rm -rf "$work"
  stop_servers
}
trap cleanup EXIT

# A free loopback port: ask the kernel for one.
port=$(php8.2 -r '$s = stream_socket_server("tcp://127.0.0.1:0"); $n = stream_socket_get_name($s, false); echo substr($n, strrpos($n, ":") + 1);')
redis-server --bind 127.0.0.1 --port "$port" --save '' --appendonly no --dir "$work" \
  --daemonize no >"$work/redis.log" 2>&1 &
redis_pid=$!
for _ in $(seq 50); do
  redis-cli -h 127.0.0.1 -p "$port" ping >/dev/null 2>&1 && break
  sleep 0.1
done

say "client alone"
"$BUILD/bench/raw" --benchmark_format=json --benchmark_out="$work/raw.json" \
  --benchmark_out_format=json >/dev/null

# The client's instructions and allocations per networked call ($1: the URI).
calls() {
  local loop collected allocated=""
  for loop in get_loop update_loop; do
    collected=$(valgrind --tool=callgrind --collect-atstart=no --toggle-collect="$loop(int)" \
      --callgrind-out-file=/dev/null "$BUILD/bench/calls" "$1" 2000 2>&1 >"$work/calls.out" |
      sed -nE 's/.*Collected : ([0-9]+).*/\1/p')
    allocated=$(cat "$work/calls.out")
    echo "${loop%_loop}: $((collected / 2000)) instructions per call"
  done
  echo "$allocated"
}
say "the client's work per networked call, under callgrind"
calls "vyn://127.0.0.1:$port"

start_redis_cluster bench
cluster=$(cluster_uri)
say "the same on the cluster"
calls "$cluster"
start_redis_server bench-aof
aof_port=$SERVER_PORT

say "PHP (redis on 127.0.0.1:$port, with AOF on 127.0.0.1:$aof_port, a Redis Cluster on $cluster)"
php8.2 -n -d extension=apcu -d apc.enable_cli=1 -d apc.shm_size=64M -d extension=igbinary -d extension=redis \
  -d extension=sqlite3 -d memory_limit=-1 -d extension="$module" \
  "$ROOT/bench/bench.php" "$port" "$work/raw.json" "$cluster" "$aof_port"

say "time series (the cluster against SQLite3 and a Redis stream)"
php8.2 -n -d extension=igbinary -d extension=redis -d extension=sqlite3 -d memory_limit=-1 \
  -d extension="$module" "$ROOT/bench/series.php" "$port" "$cluster"
