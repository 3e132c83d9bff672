--TEST--
Entry objects keep their cluster's connection open; objects made with new never reach the client
--INI--
vynbase.persistent=0
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
$blob = $cluster->blob('life.blob');
$tag = $cluster->tag('life.tag');
$blob->put('kept');
$tags = (function () use ($cluster, $blob) {
    $blob->attachTag('life.tag');
    return $blob->getTags();
})();
vyntest_record(true);
$cluster->__destruct();
unset($cluster);
echo "cluster gone: [", client_calls(), "], open handles: ", vyntest_open_handles(), "\n";
echo "blob still works: ", $blob->get(), ", tags: ", $tags->current()->alias(), "\n";
unset($blob, $tag);
echo "entries gone, collection left: [", client_calls(), "], open handles: ", vyntest_open_handles(), "\n";
unset($tags);
echo "all gone: [", client_calls(), "], open handles: ", vyntest_open_handles(), "\n";

echo "-- made with new or by reflection\n";
vyntest_record(true);
$objects = [new VynBlob(), new VynInteger(), new VynTag(),
            (new ReflectionClass('VynExpirableEntry'))->newInstanceWithoutConstructor()];
foreach ($objects as $object) {
    attempt(fn() => $object->alias());
    attempt(fn() => $object->attachTag('t'));
}
attempt(fn() => $objects[0]->put('x'));
attempt(fn() => $objects[1]->add(1));
attempt(fn() => $objects[2]->getEntries());
attempt(fn() => $objects[3]->getExpiryTime());
$real = (new VynCluster(URI))->blob('life.other');
vyntest_record(true);
attempt(fn() => $real->attachTag($objects[2]));
echo "client calls: [", client_calls(), "]\n";
?>
--EXPECT--
cluster gone: [], open handles: 1
blob still works: kept, tags: life.tag
entries gone, collection left: [vyn_blob_get vyn_release], open handles: 1
all gone: [vyn_blob_get vyn_release vyn_release vyn_close], open handles: 0
-- made with new or by reflection
BadFunctionCallException: VynBlob has no alias: entries are made by VynCluster (code 0)
BadFunctionCallException: VynBlob has no alias: entries are made by VynCluster (code 0)
BadFunctionCallException: VynInteger has no alias: entries are made by VynCluster (code 0)
BadFunctionCallException: VynInteger has no alias: entries are made by VynCluster (code 0)
BadFunctionCallException: VynTag has no alias: entries are made by VynCluster (code 0)
BadFunctionCallException: VynTag has no alias: entries are made by VynCluster (code 0)
BadFunctionCallException: VynExpirableEntry has no alias: entries are made by VynCluster (code 0)
BadFunctionCallException: VynExpirableEntry has no alias: entries are made by VynCluster (code 0)
BadFunctionCallException: VynBlob has no alias: entries are made by VynCluster (code 0)
BadFunctionCallException: VynInteger has no alias: entries are made by VynCluster (code 0)
BadFunctionCallException: VynTag has no alias: entries are made by VynCluster (code 0)
BadFunctionCallException: VynExpirableEntry has no alias: entries are made by VynCluster (code 0)
BadFunctionCallException: VynTag has no alias: entries are made by VynCluster (code 0)
client calls: []
