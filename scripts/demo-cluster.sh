#!/usr/bin/env bash
# Starts a local Redis Cluster (3 primaries, 3 replicas, loopback, its own
# directory, stopped at the end), then runs examples/shared.php on it from
# two separate PHP processes: the second sees what the first wrote.
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$ROOT/scripts/servers.sh"
trap stop_servers EXIT
trap 'exit 130' INT TERM
"$ROOT/scripts/install-deps.sh"
build_client
build_flavor nts-8.2
start_redis_cluster demo
uri=$(cluster_uri)
for run in first second; do
  say "examples/shared.php, $run process, on $uri"
  VYN_URI=$uri php8.2 -n -d "extension=$BUILD/nts-8.2/vynbase/modules/vynbase.so" \
    -d vynbase.log_level=info "$ROOT/examples/shared.php"
done
