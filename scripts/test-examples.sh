#!/usr/bin/env bash
# Runs every example under examples/ against the embedded cluster, on
# Debian's PHP 8.2 and on the PHP 8.4 ZTS debug build with the built
# extension, and compares its output (stdout and stderr) with
# examples/NAME.expect. In an .expect file, %s stands for any text within a
# line and %d for digits (the times of log lines, a build date). The debug
# build reports leaked request memory on stderr, so a leak fails the example.
#
# Then checks that the documentation quotes the examples as they are: a
# block after <!-- example: examples/NAME.php --> must be that file, a block
# after <!-- output: examples/NAME.expect --> must be output that the .expect
# file accepts, every ```php block in docs/ must be such a quoted example,
# and every example must be quoted somewhere. A block after <!-- ri-output -->
# must be what `php -n -d extension=vynbase.so --ri vynbase` prints (the
# date of the client library's build aside).
#
# Prints "examples: NAME: ok" or "examples: NAME: FAILED: why" per check (an
# example on 8.4 as "NAME on zts-8.4") and, last, "N passed, M failed".
set -uo pipefail
source "$(dirname "$0")/common.sh"

PHP=php8.2
# The PHPs the examples run on besides Debian's: the newest of the matrix.
OTHER_FLAVORS=(zts-8.4)
WORK=$BUILD/examples
rm -rf "$WORK"
mkdir -p "$WORK"

passed=0
failed=0
ok() {
  echo "examples: $1: ok"
  passed=$((passed + 1))
}
bad() {
  echo "examples: $1: FAILED: $2"
  failed=$((failed + 1))
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
  exit
}

# The checks that need PHP itself: matching outputs against .expect files
# and reading the docs.
cat >"$WORK/check.php" <<'PHP'
<?php
/* Lines of a text, without the newline that ends it. */
function text_lines($text)
{
    $text = str_replace("\r\n", "\n", $text);
    if ($text !== '' && substr($text, -1) === "\n") {
        $text = substr($text, 0, -1);
    }
    return explode("\n", $text);
}

/* Null when $actual is output that the pattern text accepts; otherwise
 * what differs first. */
function mismatch($pattern, $actual)
{
    $want = text_lines($pattern);
    $got = text_lines($actual);
    for ($i = 0; $i < max(count($want), count($got)); $i++) {
        if (!isset($want[$i])) {
            return 'line ' . ($i + 1) . ' is extra: ' . var_export($got[$i], true);
        }
        if (!isset($got[$i])) {
            return 'line ' . ($i + 1) . ' is missing: ' . var_export($want[$i], true);
        }
        $regex = strtr(preg_quote($want[$i], '/'), ['%s' => '.+', '%d' => '\d+']);
        if (!preg_match('/^' . $regex . '$/', $got[$i])) {
            return 'line ' . ($i + 1) . ': expected ' . var_export($want[$i], true) . ', got ' . var_export($got[$i], true);
        }
    }
    return null;
}

$mode = $argv[1];
if ($mode === 'match') {
    $problem = mismatch(file_get_contents($argv[2]), file_get_contents($argv[3]));
    if ($problem !== null) {
        echo $problem, "\n";
        exit(1);
    }
    exit(0);
}

/* docs ROOT RI-OUTPUT: one line per page, "ok PAGE" or "bad PAGE why",
 * then "quoted NAME" for every example a page quotes. */
$root = $argv[2];
$undated = function ($text) {
    return preg_replace('/ built \d{4}-\d{2}-\d{2}$/m', ' built (date)', $text);
};
$ri_output = $undated(file_get_contents($argv[3]));
$quoted = [];
foreach (glob("$root/docs/{*,*/*}.md", GLOB_BRACE) as $page) {
    $name = substr($page, strlen($root) + 1);
    $lines = text_lines(file_get_contents($page));
    $problems = [];
    $marker = null;
    for ($i = 0; $i < count($lines); $i++) {
        $line = trim($lines[$i]);
        if (preg_match('/^<!-- (example|output): (\S+) -->$/', $line, $m)) {
            $marker = [$m[1], $m[2], $i + 1];
            continue;
        }
        if ($line === '<!-- ri-output -->') {
            $marker = ['ri-output', null, $i + 1];
            continue;
        }
        /* A fence, indented or not (in a list); its content loses that
         * indentation. */
        if (!preg_match('/^( *)```(\w*)\s*$/', $lines[$i], $m)) {
            if ($line !== '') {
                $marker = null;
            }
            continue;
        }
        $indent = strlen($m[1]);
        $language = $m[2];
        $start = $i + 1;
        $block = [];
        for ($i++; $i < count($lines) && trim($lines[$i]) !== '```'; $i++) {
            $block[] = substr($lines[$i], 0, $indent) === str_repeat(' ', $indent)
                ? substr($lines[$i], $indent) : ltrim($lines[$i], ' ');
        }
        $block = implode("\n", $block) . "\n";
        if ($marker === null) {
            if ($language === 'php') {
                $problems[] = "line $start: a php block that quotes no file of examples/";
            }
            continue;
        }
        [$kind, $file, $at] = $marker;
        $marker = null;
        if ($kind === 'ri-output') {
            if ($undated($block) !== $ri_output) {
                $problems[] = "line $start: the block is not what --ri prints: \"" . addcslashes($ri_output, "\n") . '"';
            }
            continue;
        }
        if (!is_file("$root/$file")) {
            $problems[] = "line $at: $file does not exist";
            continue;
        }
        if ($kind === 'example') {
            $quoted[$file] = true;
            if ($block !== file_get_contents("$root/$file")) {
                $problems[] = "line $start: the block is not $file as it is";
            }
        } else {
            $problem = mismatch(file_get_contents("$root/$file"), $block);
            if ($problem !== null) {
                $problems[] = "line $start: $file does not accept the output shown ($problem)";
            }
        }
    }
    echo $problems ? "bad $name " . implode('; ', $problems) : "ok $name", "\n";
}
foreach (array_keys($quoted) as $file) {
    echo "quoted $file\n";
}
PHP

if ! build_client >"$WORK/build.log" 2>&1 || ! build_flavor nts-8.2 >>"$WORK/build.log" 2>&1; then
  bad "build" "the extension did not build for nts-8.2: $(tail -n 5 "$WORK/build.log" | tr '\n' ' ')"
  finish
fi
extension=$BUILD/nts-8.2/vynbase/modules/vynbase.so

run_examples() { # php module flavor name-suffix
  local php=$1 module=$2 out=$WORK/$3 suffix=$4 script name expect status problem
  mkdir -p "$out"
  for script in "$ROOT"/examples/*.php; do
    name=$(basename "$script" .php)
    expect=$ROOT/examples/$name.expect
    if [ ! -f "$expect" ]; then
      bad "$name$suffix" "no expected output examples/$name.expect"
      continue
    fi
    (cd "$ROOT" && timeout 120 "$php" -n -d "extension=$module" "examples/$name.php") \
      >"$out/$name.out" 2>&1
    status=$?
    if [ "$status" != 0 ]; then
      bad "$name$suffix" "exit status $status: $(tail -n 3 "$out/$name.out" | tr '\n' ' ')"
    elif problem=$("$PHP" -n "$WORK/check.php" match "$expect" "$out/$name.out"); then
      ok "$name$suffix"
    else
      bad "$name$suffix" "$problem (output: $out/$name.out)"
    fi
  done
}

run_examples "$PHP" "$extension" nts-8.2 ""
for flavor in "${OTHER_FLAVORS[@]}"; do
  if ! build_flavor "$flavor" >>"$WORK/build.log" 2>&1; then
    bad "build" "the extension did not build for $flavor: $(tail -n 5 "$WORK/build.log" | tr '\n' ' ')"
    continue
  fi
  run_examples "$("$(flavor_php_config "$flavor")" --php-binary)" \
    "$BUILD/$flavor/vynbase/modules/vynbase.so" "$flavor" " on $flavor"
done
for expect in "$ROOT"/examples/*.expect; do
  [ -f "${expect%.expect}.php" ] || bad "$(basename "$expect" .expect)" "an .expect file without its example"
done

"$PHP" -n -d "extension=$extension" --ri vynbase >"$WORK/ri" 2>&1
"$PHP" -n "$WORK/check.php" docs "$ROOT" "$WORK/ri" >"$WORK/docs" 2>&1
while read -r verdict page why; do
  case "$verdict" in
    ok) ok "$page quotes its examples as they are" ;;
    bad) bad "$page quotes its examples as they are" "$why" ;;
  esac
done < <(grep -E '^(ok|bad) ' "$WORK/docs")
if ! grep -qE '^(ok|bad) ' "$WORK/docs"; then
  bad "docs" "no page was read: $(head -n 3 "$WORK/docs" | tr '\n' ' ')"
fi
unquoted=
for script in "$ROOT"/examples/*.php; do
  grep -qx "quoted examples/$(basename "$script")" "$WORK/docs" || unquoted+=" examples/$(basename "$script")"
done
if [ -z "$unquoted" ]; then
  ok "the docs quote every example"
else
  bad "the docs quote every example" "not quoted:$unquoted"
fi

finish
