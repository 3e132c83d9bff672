--TEST--
VynCluster::entry makes the class of what is stored; unsupported kinds and missing aliases throw
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
$cluster->blob('f.blob')->put('x');
$cluster->integer('f.int')->put(1);
$cluster->blob('f.blob')->attachTag('f.tag');
$cluster->blob('f.odd')->put('x');
vyntest_set_entry_type(URI, 'f.odd', 2);
$cluster->blob('f.far')->put('x');
vyntest_set_entry_type(URI, 'f.far', 99);

vyntest_record(true);
foreach (['f.blob', 'f.int', 'f.tag'] as $alias) {
    $entry = $cluster->entry($alias);
    echo get_class($entry), ' ', $entry->alias(), "\n";
}
echo "client calls: [", client_calls(), "]\n";
attempt(fn() => $cluster->entry('f.odd'));
attempt(fn() => $cluster->entry('f.far'));
attempt(fn() => $cluster->entry('f.missing'));
attempt(fn() => $cluster->entry(42));
attempt(fn() => $cluster->entry(null));
attempt(fn() => $cluster->entry());
attempt(fn() => $cluster->entry("f.blob\0tail"));
?>
--EXPECTF--
VynBlob f.blob
VynInteger f.int
VynTag f.tag
client calls: [vyn_get_metadata vyn_get_metadata vyn_get_metadata]
BadFunctionCallException: Entry type not supported, please update vynbase PHP API. (code 0)
BadFunctionCallException: Entry type not supported, please update vynbase PHP API. (code 0)
VynAliasNotFoundException: %s (code 0)
InvalidArgumentException: Argument alias must be a string (code 0)
InvalidArgumentException: Argument alias must be a string (code 0)
InvalidArgumentException: Not enough arguments, expected exactly 1 (code 0)
InvalidArgumentException: Argument alias must not contain a NUL byte (code 0)
