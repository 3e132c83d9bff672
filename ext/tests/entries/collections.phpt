--TEST--
Tag and entry collections: iteration, keys, rewinding, typed entries, and giving the names back exactly once
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
$item = $cluster->blob('c.item');
$item->put('x');
$item->attachTags(['c', 'a', 'b']);
$cluster->integer('c.count')->put(3);
$cluster->integer('c.count')->attachTag('a');

$tags = $item->getTags();
echo get_class($tags), "\n";
foreach ($tags as $key => $tag) {
    echo "$key => ", get_class($tag), ' ', $tag->alias(), "\n";
}
var_dump($tags->valid(), $tags->current(), $tags->key());
for ($i = 0; $i < 5; $i++) {
    $tags->next();
}
var_dump($tags->valid());
$tags->rewind();
echo "after rewind: ", $tags->key(), ' ', $tags->current()->alias(), "\n";
$one = $tags->current();
$two = $tags->current();
echo "two current() calls: ", show($one === $two), ' ', show($one->alias() === $two->alias()), "\n";
attempt(fn() => $tags->key(1));
echo "cursor unchanged: ", $tags->key(), "\n";

echo "-- entries of a tag\n";
$entries = $cluster->tag('a')->getEntries();
echo get_class($entries), "\n";
foreach ($entries as $key => $entry) {
    echo "$key => ", get_class($entry), ' ', $entry->alias(), "\n";
}
$entries->rewind();
$cluster->blob('c.count')->remove();
attempt(fn() => $entries->current());
$entries->next();
echo "skipped: ", $entries->current()->alias(), "\n";

echo "-- empty and failing listings\n";
$cluster->tag('lonely')->attachEntry('c.item');
$cluster->tag('lonely')->detachEntry('c.item');
$none = $cluster->tag('lonely')->getEntries();
var_dump($none->valid(), $none->current(), $none->key());
foreach ($none as $entry) {
    echo "never\n";
}
attempt(fn() => $cluster->blob('c.missing')->getTags());
attempt(fn() => $cluster->tag('c.missing-tag')->getEntries());
$live = vyntest_live_allocations();
vyntest_inject('vyn_get_tags', 0xD200000F, 1, true);
attempt(fn() => $item->getTags());
vyntest_inject('vyn_get_tagged', 0xD200000F, 1, true);
attempt(fn() => $cluster->tag('a')->getEntries());
echo "names handed out with a failure are given back: ", vyntest_live_allocations() === $live ? 'yes' : 'no', "\n";

echo "-- destruction\n";
vyntest_record(true);
$tags->__destruct();
$tags->__destruct();
attempt(fn() => $tags->valid());
attempt(fn() => $tags->current());
unset($tags);
echo "releases: ", count_calls('vyn_release'), "\n";
$made = new VynTagCollection();
var_dump($made->valid(), $made->current(), $made->key());
$made->__destruct();
echo "client calls: [", client_calls(), "]\n";
?>
--EXPECTF--
VynTagCollection
0 => VynTag a
1 => VynTag b
2 => VynTag c
bool(false)
NULL
NULL
bool(false)
after rewind: 0 a
two current() calls: false true
InvalidArgumentException: Too many arguments, expected exactly 0 (code 0)
cursor unchanged: 0
-- entries of a tag
VynEntryCollection
0 => VynInteger c.count
1 => VynBlob c.item
VynAliasNotFoundException: %s (code 0)
skipped: c.item
-- empty and failing listings
bool(false)
NULL
NULL
VynAliasNotFoundException: %s (code 0)
VynAliasNotFoundException: %s (code 0)
VynConnectionException: %s (code 0)
VynConnectionException: %s (code 0)
names handed out with a failure are given back: yes
-- destruction
BadFunctionCallException: VynTagCollection was destroyed: its names were given back (code 0)
BadFunctionCallException: VynTagCollection was destroyed: its names were given back (code 0)
releases: 1
bool(false)
NULL
NULL
client calls: [vyn_release]
