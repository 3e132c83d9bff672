#!/usr/bin/env bash
# Installs everything needed to build and test vynbase on Debian 12 (bookworm),
# including what scripts/build-php.sh needs to build PHP 7.4/8.2/8.4 from source.
# Safe to run repeatedly: apt is only touched when something is missing.
set -euo pipefail

SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo

PACKAGES=(
  # project toolchain and tests
  build-essential g++ cmake pkg-config
  libgtest-dev libgmock-dev googletest clang-format
  # scripts/fuzz.sh: clang with libFuzzer and AddressSanitizer
  clang libclang-rt-14-dev
  # the networked engine: hiredis to speak to Redis, OpenSSL for TLS to
  # it, and the servers the tests start (openssl makes their certificates)
  libhiredis-dev libssl-dev openssl redis-server redis-tools
  # scripts/test-fpm.sh and test-auth.sh: a real php-fpm, driven over
  # FastCGI on loopback
  php8.2-fpm libfcgi-bin
  # scripts/test-apache.sh: docs/deploy.md's site in a real Apache with
  # mod_php, driven over HTTP on loopback
  apache2 libapache2-mod-php8.2 curl
  # Debian's own PHP, the third PHP of the test matrix
  php8.2-cli php8.2-dev
  # scripts/test-packages.sh: pecl packs and installs ext/package.xml
  php-pear
  # make bench: the peers of the time-series figures (bench/series.php)
  php8.2-sqlite3 php8.2-redis
  # make bench: callgrind counts the client's work per call (bench/calls.cc)
  valgrind
  # build-php.sh: apt-get source/dpkg-source, patch to apply Debian's
  # patches, autoconf because they edit configure.ac so buildconf must run;
  # Debian's phpize uses the system libtool and shtool.
  # Nothing else: with --disable-all PHP needs no libxml2 or sqlite, and
  # the tarballs ship generated parsers, so bison/re2c are not needed.
  dpkg-dev patch autoconf libtool shtool
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing: ${missing[*]}" >&2
  $SUDO apt-get update
  $SUDO env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "install-deps: all packages already installed" >&2
fi

# Catch a broken php8.2 install (e.g. a module that fails to load with the
# system ini) now rather than in the middle of a test run.
out=$(php8.2 -r 'echo "php8.2 ", PHP_VERSION, " ok";' 2>&1)
case "$out" in
  "php8.2 "*" ok") echo "install-deps: $out" >&2 ;;
  *) echo "install-deps: php8.2 does not start cleanly:" >&2; echo "$out" >&2; exit 1 ;;
esac
php-config8.2 --version >/dev/null
