#!/usr/bin/env bash
# Checks the two ways the extension is packaged, on Debian's PHP 8.2:
#  - the PECL package (ext/package.xml): the archive `pecl package` builds
#    carries exactly the files under ext/; `pecl install` of that archive,
#    into a scratch PEAR setup, builds a module that loads cleanly and
#    answers --ri; `pecl uninstall` removes it again;
#  - composer.json for the PHP Installer for Extensions (PIE): its structure,
#    its build path, and its configure options against what configure offers.
# Nothing is installed outside $BUILD/packages: the scratch PEAR setup has its
# own registry, and its php-config answers with a scratch extension dir.
# Prints one line per check and, last, "N passed, M failed".
set -uo pipefail
source "$(dirname "$0")/common.sh"

PHP=php8.2
PHP_CONFIG=/usr/bin/php-config8.2
PHPIZE=/usr/bin/phpize8.2
WORK=$BUILD/packages
ARCHIVE=$WORK/archive
SCRATCH=$WORK/pear
PEAR_CONF=$SCRATCH/pear.conf
# The scratch php, phpize and php-config carry this suffix, so that pecl
# uses them and not the system's.
SUFFIX=.vynscratch

passed=0
failed=0
ok() {
  echo "packages: $1: ok"
  passed=$((passed + 1))
}
bad() {
  echo "packages: $1: FAILED: $2"
  failed=$((failed + 1))
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
  exit
}

version=$(sed -nE 's/^#define VYNBASE_VERSION "(.*)"$/\1/p' "$ROOT/ext/frame/module.h")
name_version=vynbase-$version

rm -rf "$WORK"
mkdir -p "$ARCHIVE" "$SCRATCH/bin"
log=$WORK/log
mkdir -p "$log"

if ! command -v pecl >/dev/null || ! command -v pear >/dev/null || ! command -v "$PHP" >/dev/null ||
  [ ! -x "$PHPIZE" ]; then
  bad "tools" "pecl, pear, $PHP and $PHPIZE are needed (scripts/install-deps.sh installs them)"
  finish
fi
if ! build_client >"$log/client" 2>&1; then
  bad "client library" "did not build: $(tail -n 5 "$log/client")"
  finish
fi

# The files of the extension, as the build scripts copy them.
(cd "$ROOT/ext" && git ls-files -co --exclude-standard | grep -vx package.xml | sort) >"$WORK/files"

# ---- PECL ------------------------------------------------------------------

# The release and API versions, in <version>.
package_versions=$(sed -n '/<version>/,/<\/version>/s|.*<[a-z]*>\(.*\)</[a-z]*>.*|\1|p' "$ROOT/ext/package.xml" | sort -u)
if [ -n "$version" ] && [ "$package_versions" = "$version" ]; then
  ok "package.xml's version is the module's ($version)"
else
  bad "package.xml's version is the module's ($version)" "package.xml says $(echo $package_versions)"
fi

# Roles: sources build (arginfo.php remakes the arginfo headers among them),
# tests go to the test dir, the IDE stub to the docs.
wrong_roles=$(grep -E '<file ' "$ROOT/ext/package.xml" | grep -vE \
  -e 'name="[^"]*\.(cc|h|m4)" role="src"' \
  -e 'name="arginfo\.php" role="src"' \
  -e 'name="[^"]*\.(phpt|inc)" role="test"' \
  -e 'name="vynbase\.stub\.php" role="doc"')
if [ -z "$wrong_roles" ]; then
  ok "package.xml file roles"
else
  bad "package.xml file roles" "$(echo "$wrong_roles" | tr -s ' \n' ' ' | cut -c 1-300)"
fi

# pecl package: the PEAR validator of channel-less packages applies PEAR's
# own naming rule that a major version above 1 needs an <extends> package,
# and warns that a release date is not today on every day after the
# release. Those two warnings are expected (the second only for the date
# package.xml carries), any other one fails the check.
release_date=$(sed -n 's|^ *<date>\(.*\)</date> *$|\1|p' "$ROOT/ext/package.xml")
export PHP_PEAR_PHP_BIN=$SCRATCH/bin/php$SUFFIX
printf '#!/bin/sh\nexec %s "$@"\n' "$(command -v "$PHP")" >"$SCRATCH/bin/php$SUFFIX"
chmod +x "$SCRATCH/bin/php$SUFFIX"
if (cd "$ARCHIVE" && pecl package "$ROOT/ext/package.xml") >"$log/package" 2>&1 &&
  [ -f "$ARCHIVE/$name_version.tgz" ]; then
  other=$(grep -iE 'warning|error' "$log/package" |
    grep -v 'major version x in x.y.z may not be greater than 1' |
    grep -vxF "Warning: Channel validator warning: field \"date\" - Release Date \"$release_date\" is not today")
  if [ -z "$other" ]; then
    ok "pecl package builds $name_version.tgz"
  else
    bad "pecl package builds $name_version.tgz" "$(echo "$other" | head -n 3 | tr '\n' ' ')"
  fi
else
  bad "pecl package builds $name_version.tgz" "$(tail -n 5 "$log/package" | tr '\n' ' ')"
  finish
fi

tar -tzf "$ARCHIVE/$name_version.tgz" | sed -n "s|^$name_version/||p" | sort >"$WORK/archived"
if diff "$WORK/files" "$WORK/archived" >"$log/contents"; then
  ok "the archive carries every file under ext/ ($(wc -l <"$WORK/files") files)"
else
  bad "the archive carries every file under ext/" \
    "not in the archive: $(sed -n 's/^< //p' "$log/contents" | tr '\n' ' ')extra: $(sed -n 's/^> //p' "$log/contents" | tr '\n' ' ')"
fi

# The scratch PEAR setup: its own registry and directories, and tools that
# build for Debian's PHP 8.2 but install into $SCRATCH/prefix.
printf '#!/bin/sh\nexec %s "$@"\n' "$PHPIZE" >"$SCRATCH/bin/phpize$SUFFIX"
cat >"$SCRATCH/bin/php-config$SUFFIX" <<EOF
#!/bin/sh
case "\$1" in
  --prefix) echo "$SCRATCH/prefix" ;;
  --extension-dir) echo "$SCRATCH/prefix/extensions" ;;
  *) exec "$PHP_CONFIG" "\$@" ;;
esac
EOF
chmod +x "$SCRATCH/bin/"*
setup_scratch() {
  pear config-create "$SCRATCH" "$PEAR_CONF" >/dev/null || return 1
  # The package's channel is __uri, and pecl reads most settings per
  # channel: these for __uri. pecl enables what it installs in the php_ini
  # of pear's default channel: a scratch one.
  pecl -c "$PEAR_CONF" config-set --channel=__uri bin_dir "$SCRATCH/bin" >/dev/null &&
    pecl -c "$PEAR_CONF" config-set --channel=__uri php_bin "$SCRATCH/bin/php$SUFFIX" >/dev/null &&
    pecl -c "$PEAR_CONF" config-set --channel=__uri php_suffix "$SUFFIX" >/dev/null || return 1
  : >"$SCRATCH/php.ini"
  pear -c "$PEAR_CONF" config-set php_ini "$SCRATCH/php.ini" >/dev/null
}
system_ext_dir=$("$PHP_CONFIG" --extension-dir)
system_before=$(ls -l --time-style=full-iso "$system_ext_dir/vynbase.so" 2>/dev/null)
installed=$SCRATCH/prefix/extensions/vynbase.so
if ! setup_scratch >"$log/setup" 2>&1; then
  bad "pecl install" "the scratch PEAR setup failed: $(tail -n 3 "$log/setup" | tr '\n' ' ')"
elif pecl -c "$PEAR_CONF" install -D "with-vyn-api=\"$STAGE\"" "$ARCHIVE/$name_version.tgz" \
  >"$log/install" 2>&1 && [ -f "$installed" ]; then
  noise=$(grep -E '^(WARNING|Warning|ERROR|PHP (Warning|Notice|Deprecated|Fatal))' "$log/install")
  if grep -q -- "--with-vyn-api=$STAGE" "$log/install" && [ -z "$noise" ]; then
    ok "pecl install builds the archive with --with-vyn-api=build/stage"
  else
    bad "pecl install builds the archive with --with-vyn-api=build/stage" \
      "${noise:-configure was not given the option}"
  fi
else
  bad "pecl install builds the archive with --with-vyn-api=build/stage" \
    "$(grep -E 'ERROR|error:' "$log/install" | head -n 3 | tr '\n' ' ')(log: $log/install)"
fi

if [ -f "$installed" ]; then
  # As a user's PHP would load it: from the php.ini pecl wrote, scanning no
  # other ini directory.
  enabled=$(PHP_INI_SCAN_DIR= "$PHP" -c "$SCRATCH/php.ini" -d "extension_dir=$(dirname "$installed")" \
    -r 'echo extension_loaded("vynbase") ? "loaded" : "not loaded";' 2>&1)
  if grep -qx 'extension="*vynbase.so"*' "$SCRATCH/php.ini" && [ "$enabled" = loaded ]; then
    ok "pecl enables the module in php.ini"
  else
    bad "pecl enables the module in php.ini" "php.ini: $(tr '\n' ' ' <"$SCRATCH/php.ini"); PHP: $enabled"
  fi
  noise=$("$PHP" -n -d display_startup_errors=1 -d error_reporting=-1 -d "extension=$installed" -r '' 2>&1)
  if [ -z "$noise" ]; then
    ok "the installed module loads without a word"
  else
    bad "the installed module loads without a word" "$noise"
  fi
  "$PHP" -n -d "extension=$installed" --ri vynbase >"$log/ri" 2>&1
  rows=$(sed -n '/^vynbase php extension version/,/^$/p' "$log/ri" | sed '/^$/d')
  if [ "$(echo "$rows" | wc -l)" = 3 ] &&
    echo "$rows" | sed -n 1p | grep -qx "vynbase php extension version => $version" &&
    echo "$rows" | sed -n 2p | grep -qE '^vynbase client version => [0-9]+\.[0-9]+\.[0-9]+$' &&
    echo "$rows" | sed -n 3p | grep -qE '^vynbase client build => .+'; then
    ok "the installed module answers --ri with its three rows"
  else
    bad "the installed module answers --ri with its three rows" "$(tr '\n' '|' <"$log/ri")"
  fi
  if pecl -c "$PEAR_CONF" uninstall __uri/vynbase >"$log/uninstall" 2>&1 && [ ! -e "$installed" ]; then
    ok "pecl uninstall removes the module"
  else
    bad "pecl uninstall removes the module" "$(tail -n 3 "$log/uninstall" | tr '\n' ' ')"
  fi
fi

if [ "$(ls -l --time-style=full-iso "$system_ext_dir/vynbase.so" 2>/dev/null)" = "$system_before" ]; then
  ok "the system's extension dir is untouched"
else
  bad "the system's extension dir is untouched" "$system_ext_dir/vynbase.so changed"
fi

# ---- configure's own options -------------------------------------------------

# The options config.m4 declares, and the ones configure offers once phpized.
declared=$(sed -nE 's/^ *PHP_ARG_(WITH|ENABLE)\(\[?([a-z0-9-]+).*/\1 \2/p' "$ROOT/ext/config.m4" |
  awk '{ print ($1 == "WITH" ? "with-" : "enable-") $2 }' | sort)
mkdir -p "$WORK/phpized"
while read -r file; do
  mkdir -p "$WORK/phpized/$(dirname "$file")"
  cp "$ROOT/ext/$file" "$WORK/phpized/$file"
done <"$WORK/files"
if (cd "$WORK/phpized" && "$PHPIZE" && ./configure --help) >"$log/configure-help" 2>&1; then
  offered=$(grep -oE -- '--(with|enable)-[a-z0-9-]+' "$log/configure-help" | sed 's/^--//' | sort -u)
else
  offered=
fi
missing=$(comm -23 <(echo "$declared") <(echo "$offered"))
if [ -n "$declared" ] && [ -n "$offered" ] && [ -z "$missing" ]; then
  ok "configure --help offers config.m4's options ($(echo $declared))"
else
  bad "configure --help offers config.m4's options" "declared: $(echo $declared); missing: $(echo $missing)"
fi

pecl_options=$(grep -oE '<configureoption name="[^"]+"' "$ROOT/ext/package.xml" | sed -E 's/.*name="(.*)"/\1/' | sort)
if [ -n "$offered" ] && [ "$pecl_options" = "$declared" ]; then
  ok "package.xml's configure options are config.m4's"
else
  bad "package.xml's configure options are config.m4's" "package.xml: $(echo $pecl_options); config.m4: $(echo $declared)"
fi

# ---- composer.json for PIE ---------------------------------------------------

# Checks the structure with PHP itself; prints one problem per line, and on
# success the build path and the configure option names.
composer_check=$("$PHP" -n -r '
  $problems = [];
  $text = file_get_contents($argv[1]);
  $c = json_decode($text, true);
  if (!is_array($c)) {
      echo "PROBLEM not a JSON object: ", json_last_error_msg(), "\n";
      exit;
  }
  $string = function ($v) { return is_string($v) && $v !== ""; };
  $want = [
      "name" => function ($v) { return is_string($v) && preg_match("{^[a-z0-9]([_.-]?[a-z0-9]+)*/[a-z0-9](([_.]|-{1,2})?[a-z0-9]+)*$}", $v); },
      "type" => function ($v) { return $v === "php-ext"; },
      "description" => $string,
      "license" => function ($v) use ($string) { return $string($v) || (is_array($v) && $v && count(array_filter($v, $string)) === count($v)); },
      "php-ext" => "is_array",
  ];
  foreach ($want as $key => $test) {
      if (!array_key_exists($key, $c) || !$test($c[$key])) {
          $problems[] = "$key is missing or malformed";
      }
  }
  if (isset($c["require"]) && (!is_array($c["require"]) || !is_string($c["require"]["php"] ?? null))) {
      $problems[] = "require must map php to a version constraint";
  }
  $ext = is_array($c["php-ext"] ?? null) ? $c["php-ext"] : [];
  $known = ["extension-name", "priority", "support-zts", "support-nts", "build-path",
            "download-url-method", "os-families", "os-families-exclude", "configure-options"];
  foreach (array_diff(array_keys($ext), $known) as $key) {
      $problems[] = "php-ext.$key is not a php-ext key";
  }
  if (($ext["extension-name"] ?? null) !== "vynbase") {
      $problems[] = "php-ext.extension-name must be vynbase";
  }
  foreach (["support-zts", "support-nts"] as $key) {
      if (isset($ext[$key]) && !is_bool($ext[$key])) {
          $problems[] = "php-ext.$key must be a boolean";
      }
  }
  if (!$string($ext["build-path"] ?? null)) {
      $problems[] = "php-ext.build-path must be a path";
  }
  $names = [];
  $options = $ext["configure-options"] ?? [];
  if (!is_array($options) || array_values($options) !== $options) {
      $problems[] = "php-ext.configure-options must be a list";
      $options = [];
  }
  foreach ($options as $i => $option) {
      $where = "php-ext.configure-options[$i]";
      if (!is_array($option) || !is_string($option["name"] ?? null) || !preg_match("{^[a-z][a-z0-9-]*$}", $option["name"])) {
          $problems[] = "$where.name must be an option name such as with-foo";
          continue;
      }
      foreach (array_diff(array_keys($option), ["name", "needs-value", "description"]) as $key) {
          $problems[] = "$where.$key is not a configure option key";
      }
      if (isset($option["needs-value"]) && !is_bool($option["needs-value"])) {
          $problems[] = "$where.needs-value must be a boolean";
      }
      if (!$string($option["description"] ?? null)) {
          $problems[] = "$where.description must be a text";
      }
      $names[] = $option["name"];
  }
  foreach ($problems as $problem) {
      echo "PROBLEM $problem\n";
  }
  echo "BUILD-PATH ", $ext["build-path"] ?? "", "\n";
  foreach ($names as $name) {
      echo "OPTION $name\n";
  }
' "$ROOT/composer.json" 2>&1)
problems=$(echo "$composer_check" | sed -n 's/^PROBLEM //p')
if [ -z "$problems" ] && echo "$composer_check" | grep -q '^BUILD-PATH '; then
  ok "composer.json has the structure PIE reads"
else
  bad "composer.json has the structure PIE reads" "$(echo "${problems:-$composer_check}" | tr '\n' ';')"
fi

build_path=$(echo "$composer_check" | sed -n 's/^BUILD-PATH //p')
if [ -n "$build_path" ] && [ -f "$ROOT/$build_path/config.m4" ]; then
  ok "composer.json's build-path ($build_path) holds config.m4"
else
  bad "composer.json's build-path holds config.m4" "no config.m4 in '$build_path'"
fi

composer_options=$(echo "$composer_check" | sed -n 's/^OPTION //p' | sort)
unknown=$(comm -23 <(echo "$composer_options") <(echo "$offered"))
if [ -n "$offered" ] && [ -z "$unknown" ] && [ "$composer_options" = "$declared" ]; then
  ok "composer.json's configure options are the ones configure accepts"
else
  bad "composer.json's configure options are the ones configure accepts" \
    "composer.json: $(echo $composer_options); configure: $(echo $declared); not accepted: $(echo $unknown)"
fi

finish
