# Shared by the build and test scripts: where things are built, and the PHP
# matrix. Sourced, not run.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD:-$ROOT/build}
STAGE=$BUILD/stage
export VYN_PHP_CACHE=${VYN_PHP_CACHE:-/var/cache/vynbase/php}
JOBS=${JOBS:-$(nproc)}

# The matrix: Debian's PHP 8.2 (NTS), and ZTS debug builds of 7.4, 8.2 and 8.4.
FLAVORS=(nts-8.2 zts-7.4 zts-8.2 zts-8.4)

# The warnings the engine compiles its own sources with (Zend/Zend.m4). The
# extension and the test kit build with them too, and on the PHPs of the
# matrix a warning is an error: what differs between versions belongs in
# ext/frame/compat.h, not in a warning on one of them.
ENGINE_WARNINGS="-Wall -Wextra -Wno-unused-parameter -Wno-sign-compare"
MATRIX_FLAGS="$ENGINE_WARNINGS -Werror"

say() { echo "==> $*" >&2; }

# php-config of a flavor; builds the PHP first when the cache lacks it.
flavor_php_config() {
  case "$1" in
    nts-8.2) echo /usr/bin/php-config8.2 ;;
    zts-7.4 | zts-8.2 | zts-8.4)
      local prefix
      prefix=$("$ROOT/scripts/build-php.sh" "${1#zts-}" | tail -n 1)
      echo "$prefix/bin/php-config"
      ;;
    *) echo "unknown flavor $1" >&2; return 1 ;;
  esac
}

# The run-tests.php that belongs to a PHP.
run_tests_of() {
  local php_config=$1 prefix api candidate
  prefix=$("$php_config" --prefix)
  api=$("$php_config" --phpapi)
  for candidate in "$prefix/lib/php/build/run-tests.php" "$prefix/lib/php/$api/build/run-tests.php"; do
    if [ -f "$candidate" ]; then
      echo "$candidate"
      return 0
    fi
  done
  echo "no run-tests.php for $php_config" >&2
  return 1
}

# Configures, builds and stages the client library under $STAGE, with the
# test control the test kit and the client's tests need.
build_client() {
  say "client library"
  # SERVER_URI, CLUSTER_URI, TLS_SERVER_URI, TLS_CLUSTER_URI: what the test
  # script started, for the client tests that run there too.
  cmake -S "$ROOT/client" -B "$BUILD/client" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYN_TEST_CONTROL=ON \
    -DVYN_TEST_URI="${SERVER_URI:-}" -DVYN_TEST_CLUSTER_URI="${CLUSTER_URI:-}" \
    -DVYN_TEST_TLS_URI="${TLS_SERVER_URI:-}" -DVYN_TEST_TLS_CLUSTER_URI="${TLS_CLUSTER_URI:-}" >/dev/null
  cmake --build "$BUILD/client" -j "$JOBS" >/dev/null
  cmake --install "$BUILD/client" --prefix "$STAGE" >/dev/null
}

# Builds one phpize extension (ext or testkit) for one PHP into $3, out of
# tree: the tracked sources are copied so that phpize's files never land in
# the work tree and several PHPs can be built side by side. $4 is the
# compiler flags added to phpize's own (the engine's warnings by default).
build_phpize_ext() {
  local source=$1 php_config=$2 out=$3 flags=${4-$ENGINE_WARNINGS} recipe
  # The engine's headers count as system headers, as in tests/zts: their
  # warnings under C++ (7.4's zend_operators.h casts to a const type) are not
  # ours to fix, while ours in code that uses them still show.
  flags="$(sed 's/-I/-isystem /g' <<<"$("$php_config" --includes)") $flags"
  mkdir -p "$out"
  (cd "$ROOT/$source" && git ls-files -z -co --exclude-standard | tar --null -T - -cf -) |
    tar -xf - -C "$out"
  # make sees changed sources but not another PHP, client or set of flags:
  # a build made with others is cleaned and configured again.
  recipe="$php_config $STAGE | ${CFLAGS-} | ${CXXFLAGS-} | ${LDFLAGS-} | $flags"
  if [ "$(cat "$out/.vyn-recipe" 2>/dev/null)" != "$recipe" ]; then
    [ ! -f "$out/Makefile" ] || make -C "$out" clean >/dev/null 2>&1
    rm -f "$out/Makefile" "$out/.vyn-recipe"
  fi
  if [ ! -f "$out/Makefile" ] || [ "$out/config.m4" -nt "$out/Makefile" ]; then
    (cd "$out" && "$(dirname "$php_config")/phpize${php_config##*/php-config}" &&
      ./configure --with-php-config="$php_config" --with-vyn-api="$STAGE") >"$out/configure.log" 2>&1 ||
      { tail -n 40 "$out/configure.log" >&2; return 1; }
  fi
  printf '%s' "$recipe" >"$out/.vyn-recipe"
  # phpize's Makefile knows no header dependencies: a header changed since
  # the last build rebuilds everything.
  if [ -f "$out/.vyn-built" ] && [ -n "$(find "$out" -name '*.h' -newer "$out/.vyn-built" -print -quit)" ]; then
    make -C "$out" clean >/dev/null 2>&1
  fi
  make -C "$out" -j "$JOBS" EXTRA_CFLAGS="$flags" EXTRA_CXXFLAGS="$flags" >"$out/make.log" 2>&1 ||
    { grep -E ': (error|warning):' "$out/make.log" | head -n 20 >&2; tail -n 20 "$out/make.log" >&2; return 1; }
  touch "$out/.vyn-built"
}

# Builds the extension and the test kit for one flavor.
build_flavor() {
  local flavor=$1 php_config
  php_config=$(flavor_php_config "$flavor")
  say "vynbase and vyntest for $flavor ($("$php_config" --version))"
  build_phpize_ext ext "$php_config" "$BUILD/$flavor/vynbase" "$MATRIX_FLAGS" &&
    build_phpize_ext testkit "$php_config" "$BUILD/$flavor/vyntest" "$MATRIX_FLAGS"
}
