#!/usr/bin/env bash
# Builds vynbase for Debian's PHP 8.2 and runs the quickstart example.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$ROOT/scripts/install-deps.sh"
build_client
build_flavor nts-8.2
say "examples/quickstart.php"
php8.2 -n -d "extension=$BUILD/nts-8.2/vynbase/modules/vynbase.so" "$ROOT/examples/quickstart.php"
