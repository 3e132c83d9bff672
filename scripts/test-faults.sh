#!/usr/bin/env bash
# Fault tests of the networked engine on a Redis Cluster of this run's own
# (3 primaries, 3 replicas, cluster-node-timeout 2000, loopback only): one
# client keeps its handle while nodes are killed, fail over, hang, lose
# their connections, have a slot moved away, and all stop and start again;
# then a primary is killed on a cluster over TLS.
# Each case is bounded in time. Ends with "N passed, M failed".
set -uo pipefail
source "$(dirname "$0")/common.sh"
source "$ROOT/scripts/servers.sh"
trap 'stop_servers; [ -z "${DRIVER_PID:-}" ] || kill "$DRIVER_PID" 2>/dev/null' EXIT
trap 'exit 130' INT TERM

DRIVER=$BUILD/client/tests/vyn_fault_driver
passed=0
failed=0
check() { # name condition-exit-status text
  if [ "$2" = 0 ]; then
    passed=$((passed + 1))
    echo "faults: $1: ok ($3)"
  else
    failed=$((failed + 1))
    echo "faults: $1: FAILED ($3)"
  fi
}

[ -x "$DRIVER" ] || build_client >/dev/null
start_redis_cluster faults || { echo "0 passed, 1 failed"; exit 1; }
URI=$(cluster_uri)

coproc DRIVER_PROC { "$DRIVER"; }
DRIVER_PID=$DRIVER_PROC_PID
ask() { # command -> the driver's one-line answer (bounded by the case's own time)
  echo "$1" >&"${DRIVER_PROC[1]}"
  local answer
  IFS= read -r -t "${2:-30}" answer <&"${DRIVER_PROC[0]}" || answer="no answer within ${2:-30} s"
  echo "$answer"
}
field() { # answer word -> the number after the word
  sed -nE "s/.*\\<$2 ([0-9]+).*/\\1/p" <<<"$1"
}

# The name of the node (NAME-N, faults-N unless the cluster is another)
# holding a key's slot, and of a primary. CLI: redis-cli's TLS arguments.
NAME=faults
CLI=()
node_of_key() {
  local slot port n
  slot=$(redis-cli "${CLI[@]}" -p "${CLUSTER_PORTS[0]}" CLUSTER KEYSLOT "$1")
  port=$(redis-cli "${CLI[@]}" -p "${CLUSTER_PORTS[0]}" CLUSTER SLOTS | awk -v s="$slot" '
    NR % 1 == 0 { lines[NR] = $0 } END {
      for (i = 1; i <= NR; i++) if (lines[i] ~ /^[0-9]+$/ && lines[i+1] ~ /^[0-9]+$/ &&
          lines[i] + 0 <= s && s <= lines[i+1] + 0) { print lines[i+3]; exit } }')
  for n in 1 2 3 4 5 6; do
    [ "$(server_port "$NAME-$n")" = "$port" ] && { echo "$NAME-$n"; return; }
  done
}

# 1. A seed down at connect: the others are tried.
answer=$(ask "connect vyn://127.0.0.1:1,${URI#vyn://}")
grep -q '^connected' <<<"$answer"
check "a seed down at connect" $? "$answer"

# 2. A primary killed during a stream of writes: recovery after the
# replica is promoted; acknowledged writes lost, if any, are counted.
# kill_during_writes PREFIX LABEL: the writes' aliases, the checks' names;
# the node killed is left in $victim.
kill_during_writes() {
  local prefix=$1 label=$2 helper gap last_ok answer
  victim=$(node_of_key "vyn:e:{$prefix-0}")
  (sleep 1.5 && kill -9 "$(server_pid "$victim")") &
  helper=$!
  answer=$(ask "stream $prefix 9000" 40)
  wait "$helper"
  gap=$(field "$answer" longest_gap_ms)
  last_ok=$(field "$answer" last_ok_ms)
  check "$label during writes: the stream recovers" \
    $([ -n "$gap" ] && [ "$last_ok" -gt 8000 ] && echo 0 || echo 1) "$answer"
  wait_cluster_ready 5  # the killed node may still be down
  answer=$(ask "check $prefix" 60)
  echo "faults: writes acknowledged before, during and after the kill, read back: $answer"
  check "$label: every acknowledged write read back or counted" \
    $([ "$(field "$answer" wrong)" = 0 ] && echo 0 || echo 1) "$answer"
}
kill_during_writes kill "a primary killed"
restart_server "$victim" && wait_cluster_ready 6

# 2b. A primary killed during pushes of a batch table: the table's own node
# (every push reads its columns and notes its buckets there). A push lands
# in one bucket, one chunk: pushes go on once the replica is promoted (the
# ones that failed reported with their codes), and after it every
# acknowledged push is there whole (lost ones, if any, are counted), none
# torn.
victim=$(node_of_key 'vyn:e:{pushkill}')
(sleep 1.5 && kill -9 "$(server_pid "$victim")") &
helper=$!
answer=$(ask "pushes pushkill 9000" 40)
wait "$helper"
last_ok=$(field "$answer" last_ok_ms)
check "a primary killed during pushes: pushes go on after the promotion" \
  $([ -n "$last_ok" ] && [ "$last_ok" -gt 8000 ] && echo 0 || echo 1) "$answer"
wait_cluster_ready 5
answer=$(ask "checkpushes pushkill" 60)
echo "faults: pushes acknowledged before, during and after the kill, read back: $answer"
check "a primary killed during pushes: every acknowledged push whole or counted, none torn" \
  $([ "$(field "$answer" torn)" = 0 ] && [ "$(field "$answer" present)" -gt 0 ] && echo 0 || echo 1) "$answer"
restart_server "$victim" && wait_cluster_ready 6

# 3. A manual failover during writes: nothing fails.
replica=""
for n in 1 2 3 4 5 6; do
  if redis-cli -p "$(server_port "faults-$n")" ROLE | head -n 1 | grep -q slave; then
    replica=faults-$n
    break
  fi
done
(sleep 1 && redis-cli -p "$(server_port "$replica")" CLUSTER FAILOVER >/dev/null) &
helper=$!
answer=$(ask "stream failover 5000" 30)
wait "$helper"
check "a manual CLUSTER FAILOVER during writes" \
  $([ "$(field "$answer" failed)" = 0 ] && echo 0 || echo 1) "$answer"
wait_cluster_ready 6

# 4. A slot moved while the handle holds the old map: one MOVED, no loop.
ask "put moved-0 before" >/dev/null
# Starts moving the slot of key $1 to another primary and moves its keys,
# leaving the slot MIGRATING and IMPORTING; finish_migration ends it.
migrate_slot_of() {
  local key=$1 source_node target_node="" candidate n k
  MIGRATING_SLOT=$(redis-cli -p "${CLUSTER_PORTS[0]}" CLUSTER KEYSLOT "$key")
  source_node=$(node_of_key "$key")
  for n in 1 2 3 4 5 6; do
    candidate=faults-$n
    [ "$candidate" = "$source_node" ] && continue
    redis-cli -p "$(server_port "$candidate")" ROLE | head -n 1 | grep -q master && { target_node=$candidate; break; }
  done
  local source_port target_port source_id
  source_port=$(server_port "$source_node")
  target_port=$(server_port "$target_node")
  source_id=$(redis-cli -p "$source_port" CLUSTER MYID)
  MIGRATING_TO=$(redis-cli -p "$target_port" CLUSTER MYID)
  redis-cli -p "$target_port" CLUSTER SETSLOT "$MIGRATING_SLOT" IMPORTING "$source_id" >/dev/null
  redis-cli -p "$source_port" CLUSTER SETSLOT "$MIGRATING_SLOT" MIGRATING "$MIGRATING_TO" >/dev/null
  for k in $(redis-cli -p "$source_port" CLUSTER GETKEYSINSLOT "$MIGRATING_SLOT" 100); do
    redis-cli -p "$source_port" MIGRATE 127.0.0.1 "$target_port" "$k" 0 5000 >/dev/null
  done
}
# Tells every node that the slot is the target's now.
finish_migration() {
  local port
  for port in "${CLUSTER_PORTS[@]}"; do
    redis-cli -p "$port" CLUSTER SETSLOT "$MIGRATING_SLOT" NODE "$MIGRATING_TO" >/dev/null 2>&1
  done
}
# Moves the slot of key $1 to another primary, keys and all, and tells
# every node; the handle is not told.
move_slot_of() {
  migrate_slot_of "$1"
  finish_migration
}
ask "put movedbatch-0 before" >/dev/null
move_slot_of 'vyn:e:{moved-0}'
answer=$(ask "get moved-0" 20)
answer2=$(ask "put moved-0 after" 20)
answer3=$(ask "get moved-0" 20)
[ "${answer%% in*}" = "value before" ] && [ "${answer2%% in*}" = ok ] && [ "${answer3%% in*}" = "value after" ]
check "a slot moved under a held slot map" $? "$answer; $answer2; $answer3"
# A batch's write sent with the old map to the node that held the slot:
# that node runs none of it, and it goes where the slot went.
move_slot_of 'vyn:e:{movedbatch-0}'
answer=$(ask "batch movedbatch 1" 20)
grep -q '^succeeded 1 of 1 .* missing 0, without a code 0$' <<<"$answer"
check "a batch's write whose slot moved under a held slot map" $? "$answer"

# A slot half way through a migration, its keys moved: the old node
# answers ASK, and a read goes to the new one. A write of the entry's keys
# is refused there (TRYAGAIN: some of its keys are not there yet), waited
# out, and goes through once the migration ends.
ask "put asked-0 before" >/dev/null
migrate_slot_of 'vyn:e:{asked-0}'
answer=$(ask "get asked-0" 20)
echo "put asked-0 after" >&"${DRIVER_PROC[1]}"
sleep 1
finish_migration
IFS= read -r -t 20 answer2 <&"${DRIVER_PROC[0]}" || answer2="no answer within 20 s"
answer3=$(ask "get asked-0" 20)
[ "${answer%% in*}" = "value before" ] && [ "${answer2%% in*}" = ok ] && [ "${answer3%% in*}" = "value after" ]
check "a slot in the middle of a migration" $? "$answer; $answer2; $answer3"

# 5. A node that accepts and never answers: a timeout, no hang. The node's
# clients are paused for 4 s; the call gives up after its 2 s.
ask "put sleepy x" >/dev/null
sleepy=$(node_of_key 'vyn:e:{sleepy}')
redis-cli -p "$(server_port "$sleepy")" CLIENT PAUSE 4000 ALL >/dev/null
answer=$(ask "get sleepy" 20)
took=$(sed -nE 's/.* in ([0-9]+) ms.*/\1/p' <<<"$answer")
grep -q '^error 0xD200000F' <<<"$answer" && [ "$took" -lt 3000 ]
check "a node that never answers times out" $? "$answer"
sleep 2.5
answer=$(ask "get sleepy" 20)
check "the same handle works once the node answers again" \
  $([ "${answer%% in*}" = "value x" ] && echo 0 || echo 1) "$answer"

# 6. Connections dropped in the middle of batches: every record gets a
# code, and each reported success was applied. Batches go one after the
# other while connections are dropped now and then, so that some are cut
# part way.
(for _ in $(seq 1 12); do
   sleep 0.15
   for port in "${CLUSTER_PORTS[@]}"; do redis-cli -p "$port" CLIENT KILL TYPE normal >/dev/null 2>&1; done
 done) &
helper=$!
answers=""
for round in 1 2 3 4 5 6; do
  answers+="$(ask "batch dropped$round 20000" 60); "
done
wait "$helper"
[ "$(grep -o 'reported but missing 0, without a code 0' <<<"$answers" | wc -l)" = 6 ]
check "connections dropped during batches" $? "$answers"

# 7. Every node stopped and started again: what was written is there (AOF).
ask "stream durable 1000" >/dev/null
sleep 1.1 # appendfsync everysec
for n in 1 2 3 4 5 6; do kill "$(server_pid "faults-$n")"; done
for n in 1 2 3 4 5 6; do
  while kill -0 "$(server_pid "faults-$n")" 2>/dev/null; do sleep 0.1; done
done
for n in 1 2 3 4 5 6; do restart_server "faults-$n"; done
wait_cluster_ready 6
answer=$(ask "check durable" 60)
[ "$(field "$answer" missing)" = 0 ] && [ "$(field "$answer" wrong)" = 0 ]
check "every node stopped and started again" $? "$answer"

# 8. The same kill under persistent connections in a host that serves many
# requests: the threaded host's requests on four threads reuse their
# thread's connection while a primary dies; none may crash or end with
# anything but a connection failure, and they recover.
host=$BUILD/zts-8.2/host/vyn-zts-host
if [ ! -x "$host" ]; then
  build_flavor zts-8.2 >/dev/null &&
    make -s -C "$ROOT/tests/zts" PHP_CONFIG="$(flavor_php_config zts-8.2)" STAGE="$STAGE" \
      OUT="$BUILD/zts-8.2/host" -j "$JOBS" >/dev/null
fi
victim=$(node_of_key 'vyn:e:{zts.networked.0.0}')
(sleep 3 && kill -9 "$(server_pid "$victim")") &
helper=$!
answer=$(VYN_ZTS_URI=$URI timeout 60 "$host" --scenario networked --cycles 10 --threads 4 \
  --vynbase "$BUILD/zts-8.2/vynbase/modules/vynbase.so" \
  --vyntest "$BUILD/zts-8.2/vyntest/modules/vyntest.so" --scripts "$ROOT/tests/zts/php" 2>&1)
status=$?
wait "$helper"
[ "$status" = 0 ] && [ "$(tail -n 1 <<<"$answer")" = ok ]
check "a primary killed under the threaded host's persistent connections" $? \
  "$(tail -n 2 <<<"$answer" | head -n 1)"
restart_server "$victim" && wait_cluster_ready 6

# 9. Over TLS, a primary killed during writes: the connections made again,
# to the replica that takes over too, are TLS (the cluster speaks nothing
# else), and the stream recovers. A second driver, on a TLS cluster.
ask quit >/dev/null 2>&1 || true
wait "$DRIVER_PID" 2>/dev/null
DRIVER_PID=""
export REDIS_TLS_DIR=$SERVERS_DIR/tls
NAME=tls-faults
mapfile -t CLI < <(tls_cli_args)
if make_tls_files "$REDIS_TLS_DIR" && start_redis_cluster "$NAME"; then
  coproc DRIVER_PROC { "$DRIVER"; }
  DRIVER_PID=$DRIVER_PROC_PID
  answer=$(ask "connect $(cluster_uri)")
  grep -q '^connected' <<<"$answer"
  check "a TLS cluster: connected" $? "$answer"
  kill_during_writes tlskill "over TLS, a primary killed"
  ask quit >/dev/null 2>&1 || true
else
  check "a TLS cluster" 1 "did not start"
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
