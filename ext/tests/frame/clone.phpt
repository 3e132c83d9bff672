--TEST--
The engine refuses to clone any object of the module
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$objects = [new VynCluster(URI)];
foreach (['VynEntry', 'VynBlob', 'VynTag', 'VynQueryPoint', 'VynTsBatchTable'] as $class) {
    $objects[] = (new ReflectionClass($class))->newInstanceWithoutConstructor();
}
foreach ($objects as $object) {
    attempt(fn() => clone $object);
}
?>
--EXPECT--
Error: Trying to clone an uncloneable object of class VynCluster (code 0)
Error: Trying to clone an uncloneable object of class VynEntry (code 0)
Error: Trying to clone an uncloneable object of class VynBlob (code 0)
Error: Trying to clone an uncloneable object of class VynTag (code 0)
Error: Trying to clone an uncloneable object of class VynQueryPoint (code 0)
Error: Trying to clone an uncloneable object of class VynTsBatchTable (code 0)
