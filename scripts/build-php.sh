#!/usr/bin/env bash
# Builds a ZTS debug PHP (7.4, 8.2 or 8.4) from Debian's own source package
# and installs it under a cache prefix outside the clone, so CI and developers
# can reuse it across clones. Prints the prefix as the last stdout line.
#
#   scripts/build-php.sh 7.4|8.2|8.4
#   VYN_PHP_CACHE=/some/dir scripts/build-php.sh 8.2
set -euo pipefail

log() { echo "build-php: $*" >&2; }
die() { log "error: $*"; exit 1; }

# SUITE is where the source package lives; the deb-src entry for it is
# derived from the machine's own entry for FROM_SUITE on the archive whose
# URI path ends in ARCHIVE. Bullseye and bookworm share the main archive;
# 8.4 is only in trixie's security archive, which bookworm's security entry
# names too.
HOST=bookworm
VERSION=${1:-}
case "$VERSION" in
  7.4) SUITE=bullseye; FROM_SUITE=$HOST; ARCHIVE=debian; ZTS_FLAG=--enable-maintainer-zts ;;
  8.2) SUITE=bookworm; FROM_SUITE=$HOST; ARCHIVE=debian; ZTS_FLAG=--enable-zts ;;
  8.4) SUITE=trixie-security; FROM_SUITE=$HOST-security; ARCHIVE=debian-security; ZTS_FLAG=--enable-zts ;;
  *) die "usage: $0 7.4|8.2|8.4" ;;
esac
SRCPKG=php$VERSION

SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo

CACHE=${VYN_PHP_CACHE:-/var/cache/vynbase/php}
prefix=$CACHE/php$VERSION-zts-debug
stamp=$prefix/.vynbase-stamp

CONFIGURE_FLAGS=(
  --prefix="$prefix"
  --disable-all
  --enable-cli
  --disable-cgi
  --disable-phpdbg
  --enable-embed=shared
  --enable-debug
  "$ZTS_FLAG"
  --with-config-file-path="$prefix/etc"
  --with-config-file-scan-dir="$prefix/etc/conf.d"
)
# Debian patches left out: this one makes php-config ask dpkg which SAPIs
# are installed as Debian packages, so --php-sapis/--php-binary would be
# wrong (or NONE) for a private install.
SKIP_PATCHES=(expose_all_built_and_installed_apis)

# Anything that changes the result belongs in the stamp; bump the revision
# when the recipe below changes.
stamp_text="vynbase-php-build v3
version=$VERSION
flags=${CONFIGURE_FLAGS[*]}
skip-patches=${SKIP_PATCHES[*]}"

if [ -x "$prefix/bin/php-config" ] && [ -f "$stamp" ] &&
   [ "$(cat "$stamp")" = "$stamp_text" ]; then
  log "reusing $prefix"
  echo "$prefix"
  exit 0
fi

if ! mkdir -p "$CACHE" 2>/dev/null; then
  $SUDO mkdir -p "$CACHE"
  $SUDO chown "$(id -u):$(id -g)" "$CACHE"
fi
[ -w "$CACHE" ] || die "$CACHE is not writable: run as its owner or set VYN_PHP_CACHE"

# Serialize concurrent builds of the same version; the second waiter then
# finds the stamp and reuses the result.
exec 9>"$CACHE/.lock-$VERSION"
flock 9
if [ -x "$prefix/bin/php-config" ] && [ -f "$stamp" ] &&
   [ "$(cat "$stamp")" = "$stamp_text" ]; then
  log "reusing $prefix (built by a concurrent run)"
  echo "$prefix"
  exit 0
fi

start=$(date +%s)

# --- private apt configuration for Debian's source packages -----------------
# A separate sources/lists/cache tree keeps the machine's own apt state
# untouched, and deb-src-only entries mean no foreign binaries can be
# installed from it.
aptdir=$CACHE/apt/$SUITE
mkdir -p "$aptdir/sources.list.d" "$aptdir/lists/partial" \
         "$aptdir/cache/archives/partial"
: > "$aptdir/sources.list"

emit_deb822() {
  # Copies every enabled "Types: deb" stanza of the wanted Debian archive (a
  # URI with a /debian or /debian-security path segment) whose Suites list
  # FROM_SUITE exactly (so plain "bookworm" is not "bookworm-updates"), as
  # deb-src for the wanted suite. Signed-By and the other fields are kept
  # verbatim.
  awk -v suite="$SUITE" -v from="$FROM_SUITE" -v archive="$ARCHIVE" '
    function flush(   i, ok) {
      if (n == 0) return
      ok = (types ~ /(^|[ \t])deb([ \t]|$)/) && (suites ~ ("(^|[ \t])" from "([ \t]|$)")) &&
           (uris ~ ("/" archive "(/|[ \t]|$)")) && !disabled
      if (ok) {
        print "Types: deb-src"
        print "Suites: " suite
        for (i = 1; i <= n; i++) print lines[i]
        print ""
      }
      n = 0; types = ""; suites = ""; uris = ""; disabled = 0; cur = ""
    }
    FNR == 1 { flush() }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ { if (cur != "skip") lines[++n] = $0; next }
    {
      field = $0; sub(/:.*/, "", field)
      value = $0; sub(/^[^:]*:[ \t]*/, "", value)
      lf = tolower(field)
      if (lf == "types") { types = value; cur = "skip"; next }
      if (lf == "suites") { suites = value; cur = "skip"; next }
      if (lf == "uris") uris = value
      if (lf == "enabled" && tolower(value) == "no") disabled = 1
      cur = lf
      lines[++n] = $0
    }
    END { flush() }
  ' "$@"
}

emit_oneline() {
  # Same selection for one-line "deb [opts] URI SUITE COMPONENTS" entries.
  awk -v suite="$SUITE" -v from="$FROM_SUITE" -v archive="$ARCHIVE" '
    /^[ \t]*#/ || NF == 0 { next }
    $1 == "deb" {
      i = 2; opts = ""
      if ($2 ~ /^\[/) {
        while (i <= NF) { opts = opts " " $i; if ($i ~ /\]$/) { i++; break }; i++ }
      }
      uri = $i; s = $(i + 1)
      if (s != from || uri !~ ("/" archive "(/|$)")) next
      comps = ""
      for (j = i + 2; j <= NF; j++) comps = comps " " $j
      print "deb-src" opts " " uri " " suite comps
    }
  ' "$@"
}

shopt -s nullglob
sources=(/etc/apt/sources.list.d/*.sources)
lists=(/etc/apt/sources.list.d/*.list)
[ -f /etc/apt/sources.list ] && lists=(/etc/apt/sources.list "${lists[@]}")
shopt -u nullglob

: > "$aptdir/sources.list.d/vynbase.sources"
: > "$aptdir/sources.list.d/vynbase.list"
if [ "${#sources[@]}" -gt 0 ]; then
  emit_deb822 "${sources[@]}" > "$aptdir/sources.list.d/vynbase.sources"
fi
if [ "${#lists[@]}" -gt 0 ]; then
  emit_oneline "${lists[@]}" > "$aptdir/sources.list.d/vynbase.list"
fi
if [ ! -s "$aptdir/sources.list.d/vynbase.sources" ] &&
   [ ! -s "$aptdir/sources.list.d/vynbase.list" ]; then
  die "no $FROM_SUITE entry for the /$ARCHIVE archive in /etc/apt sources to derive deb-src from"
fi

APT_OPTS=(
  -o "Dir::Etc::SourceList=$aptdir/sources.list"
  -o "Dir::Etc::SourceParts=$aptdir/sources.list.d"
  -o "Dir::State::Lists=$aptdir/lists"
  -o "Dir::Cache=$aptdir/cache"
  -o "Dir::Cache::pkgcache="
  -o "Dir::Cache::srcpkgcache="
)

log "apt-get update for deb-src $SUITE (private apt state in $aptdir)"
apt-get "${APT_OPTS[@]}" -q update >&2

srcdir=$CACHE/src/$SUITE
mkdir -p "$srcdir"
log "fetching source package $SRCPKG into $srcdir"
# Already downloaded files are verified and reused by apt-get source.
( cd "$srcdir" && apt-get "${APT_OPTS[@]}" -q source --download-only "$SRCPKG" >&2 )
dsc=$(ls -1v "$srcdir/${SRCPKG}"_*.dsc 2>/dev/null | tail -n1 || true)
[ -n "$dsc" ] || die "no .dsc for $SRCPKG in $srcdir"
log "using $(basename "$dsc")"

# --- build in a scratch dir, stage, then swap in ----------------------------
# Under the lock, any earlier scratch dir is a leftover of a killed run.
rm -rf "$CACHE/build-$VERSION".*
work=$(mktemp -d "$CACHE/build-$VERSION.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/src
staging=$work/root

log "unpacking $(basename "$dsc") and applying Debian's patches"
# dpkg-source warns that it cannot check the uploader's signature (that key
# is in debian-keyring, not installed): the files were already verified by
# apt against the signed archive index, which is what matters here.
dpkg-source --skip-patches -x "$dsc" "$tree" >&2
cd "$tree"
skip_re=$(IFS='|'; echo "${SKIP_PATCHES[*]}")
while read -r patch opts; do
  case "$patch" in ''|'#'*) continue ;; esac
  if [[ "$patch" =~ $skip_re ]]; then
    log "  skipping $patch"
    continue
  fi
  patch ${opts:--p1} --no-backup-if-mismatch -s -i "debian/patches/$patch" ||
    die "Debian patch $patch does not apply"
done < debian/patches/series

# Debian's patches edit configure.ac and the m4 macros; regenerate configure.
log "buildconf"
./buildconf --force >"$work/buildconf.log" 2>&1 ||
  { tail -n 40 "$work/buildconf.log" >&2; die "buildconf failed"; }

log "configure ${CONFIGURE_FLAGS[*]}"
./configure "${CONFIGURE_FLAGS[@]}" >"$work/configure.log" 2>&1 ||
  { tail -n 40 "$work/configure.log" >&2; die "configure failed"; }

log "make -j$(nproc)"
make -j"$(nproc)" >"$work/make.log" 2>&1 ||
  { tail -n 60 "$work/make.log" >&2; die "make failed"; }

log "make install into staging"
make install INSTALL_ROOT="$staging" >"$work/install.log" 2>&1 ||
  { tail -n 40 "$work/install.log" >&2; die "make install failed"; }

# Debian's layout puts phpize's build files under lib/php/<api>/build,
# libphp under lib/php, and php-config --ldflags points at lib/php/<api>;
# add links at those places and the upstream ones so every caller finds
# them, whichever layout it expects.
root=$staging$prefix
mkdir -p "$root/etc/conf.d"
api=$("$root/bin/php-config" --phpapi)
[ -d "$root/lib/php/$api/build" ] || die "no phpize build dir $root/lib/php/$api/build"
[ -e "$root/lib/php/build" ] || ln -s "$api/build" "$root/lib/php/build"
for so in "$root"/lib/php/libphp*.so; do
  [ -e "$so" ] || continue
  name=${so##*/}
  [ -e "$root/lib/$name" ] || ln -s "php/$name" "$root/lib/$name"
  [ -e "$root/lib/php/$api/$name" ] || ln -s "../$name" "$root/lib/php/$api/$name"
done
ls "$root"/lib/libphp*.so >/dev/null 2>&1 || die "libphp*.so was not installed"
# Debian's phpize takes libtool's m4 files from $prefix/share/aclocal (that
# is /usr/share/aclocal for Debian's own /usr prefix) and ltmain.sh and
# shtool from the system; point it at the system copies so they match.
[ -f /usr/share/aclocal/libtool.m4 ] && [ -x /usr/bin/shtool ] ||
  die "phpize needs the libtool and shtool packages (scripts/install-deps.sh)"
if [ ! -e "$root/share/aclocal" ]; then
  mkdir -p "$root/share"
  ln -s /usr/share/aclocal "$root/share/aclocal"
fi
# The extension tests run under each PHP's own run-tests.php.
[ -f "$root/lib/php/build/run-tests.php" ] || cp run-tests.php "$root/lib/php/build/run-tests.php"

"$staging$prefix/bin/php" -n -v >/dev/null ||
  die "staged php does not run"

cd /
rm -rf "$prefix"
mv "$staging$prefix" "$prefix"
# Written last: a prefix without a matching stamp is never reused.
printf '%s' "$stamp_text" > "$stamp"

log "installed $prefix in $(( $(date +%s) - start ))s"
"$prefix/bin/php" -n -v >&2
echo "$prefix"
