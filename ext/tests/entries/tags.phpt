--TEST--
Entry tag methods: answers, tag arguments, attachTags, remove; VynTag's mirror methods make the same calls
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
$blob = $cluster->blob('tags.blob');
$blob->put('content');
$red = $cluster->tag('red');

echo "-- answers\n";
var_dump($blob->attachTag('red'), $blob->attachTag($red), $blob->hasTag('red'), $blob->hasTag('blue'));
var_dump($blob->detachTag($red), $blob->detachTag('red'), $blob->hasTag($red));

echo "-- tag arguments\n";
foreach ([42, null, $blob, new stdClass(), ['red']] as $bad) {
    attempt(fn() => $blob->attachTag($bad));
}
attempt(fn() => $blob->hasTag(1.5));
attempt(fn() => $blob->detachTag(false));

echo "-- attachTags\n";
try {
    $blob->attachTags('red');
} catch (TypeError $e) {
    echo "TypeError\n";
}
attempt(fn() => $blob->attachTags([]));
$emptied = ['a', 'b'];
unset($emptied[0], $emptied[1]);
attempt(fn() => $blob->attachTags($emptied));
attempt(fn() => $blob->attachTags(['a', 7]));
var_dump($blob->hasTag('a'));
var_dump($blob->attachTags(['first' => 'a', 'second' => $cluster->tag('b')]));
var_dump($blob->hasTag('a'), $blob->hasTag('b'));
attempt(fn() => $blob->attachTags(['a']));

echo "-- tag side\n";
$green = $cluster->tag('green');
var_dump($green->attachEntry($blob), $green->attachEntry('tags.blob'), $green->hasEntry($blob));
var_dump($green->detachEntry('tags.blob'), $green->hasEntry('tags.blob'), $green->detachEntry($blob));
attempt(fn() => $green->attachEntry(42));
attempt(fn() => $green->hasEntry(null));
attempt(fn() => $green->detachEntry(new stdClass()));

echo "-- both sides reach the client with the same arguments\n";
vyntest_record(true);
$blob->attachTag($green);
$green->detachEntry($blob);
$green->attachEntry($blob);
$blob->detachTag('green');
foreach (vyntest_calls() as $call) {
    echo $call['function'], ' ', show(array_slice($call['args'], 1)), "\n";
}

echo "-- remove\n";
var_dump($blob->remove(), $blob->alias());
attempt(fn() => $blob->remove());
attempt(fn() => $blob->remove(1));
?>
--EXPECTF--
-- answers
bool(true)
bool(false)
bool(true)
bool(false)
bool(true)
bool(false)
bool(false)
-- tag arguments
InvalidArgumentException: Argument tag must be a VynTag or a string (code 0)
InvalidArgumentException: Argument tag must be a VynTag or a string (code 0)
InvalidArgumentException: Argument tag must be a VynTag or a string (code 0)
InvalidArgumentException: Argument tag must be a VynTag or a string (code 0)
InvalidArgumentException: Argument tag must be a VynTag or a string (code 0)
InvalidArgumentException: Argument tag must be a VynTag or a string (code 0)
InvalidArgumentException: Argument tag must be a VynTag or a string (code 0)
-- attachTags
TypeError
InvalidArgumentException: Argument tags cannot be empty (code 0)
InvalidArgumentException: Argument tags cannot be empty (code 0)
InvalidArgumentException: Argument tag must be a VynTag or a string (code 0)
bool(false)
NULL
bool(true)
bool(true)
VynOperationException: %s
-- tag side
bool(true)
bool(false)
bool(true)
bool(true)
bool(false)
bool(false)
InvalidArgumentException: Argument entry must be a VynEntry or a string (code 0)
InvalidArgumentException: Argument entry must be a VynEntry or a string (code 0)
InvalidArgumentException: Argument entry must be a VynEntry or a string (code 0)
-- both sides reach the client with the same arguments
vyn_attach_tag ['alias' => 'tags.blob', 'tag' => 'green']
vyn_detach_tag ['alias' => 'tags.blob', 'tag' => 'green']
vyn_attach_tag ['alias' => 'tags.blob', 'tag' => 'green']
vyn_detach_tag ['alias' => 'tags.blob', 'tag' => 'green']
-- remove
NULL
string(9) "tags.blob"
VynAliasNotFoundException: %s (code 0)
InvalidArgumentException: Too many arguments, expected exactly 0 (code 0)
