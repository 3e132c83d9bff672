<?php
/*
 * Tags: entries that other entries carry, seen from both sides.
 */
$cluster = new VynCluster('vyn+embedded://demo');

$photo = $cluster->blob('tags.photo');
$photo->put('...jpeg bytes...');
$views = $cluster->integer('tags.views');
$views->put(0);

var_dump($photo->attachTag('holiday'));          // true: attached (the tag is created)
var_dump($photo->attachTag('holiday'));          // false: it already carried it
$photo->attachTags(['beach', $cluster->tag('2026')]); // strings or VynTag objects
$views->attachTag('holiday');

echo "tags of the photo:";
foreach ($photo->getTags() as $i => $tag) {      // VynTag objects, sorted
    echo " $i:", $tag->alias();
}
echo "\n";

$holiday = $cluster->tag('holiday');
echo "entries tagged holiday:\n";
foreach ($holiday->getEntries() as $entry) {     // each of the class of what is stored
    echo "  ", get_class($entry), ' ', $entry->alias(), "\n";
}

var_dump($holiday->hasEntry($views), $photo->hasTag('work'));
var_dump($holiday->detachEntry('tags.views'));   // true: detached
var_dump($views->detachTag($holiday));           // false: it was not attached any more

try {
    $photo->attachTags(['beach', 'sea']);        // all or nothing: beach is already there
} catch (VynOperationException $e) {
    echo get_class($e), ': ', $e->getMessage(), "\n";
}
var_dump($photo->hasTag('sea'));
