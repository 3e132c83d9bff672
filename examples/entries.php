<?php
/*
 * Blobs and integers: every method and what it returns.
 */
$cluster = new VynCluster('vyn+embedded://demo');

echo "-- blob\n";
$doc = $cluster->blob('entries.doc');
var_dump($doc->update("v1"));                     // true: created
var_dump($doc->update("v2\0with a NUL byte"));    // false: replaced; any bytes are kept
echo var_export($doc->get(), true), "\n";
var_dump($doc->compareAndSwap('v3', "v2\0with a NUL byte")); // NULL: swapped
var_dump($doc->compareAndSwap('v4', 'not the content'));     // the current content
var_dump($doc->getAndUpdate('v5'));               // the previous content
var_dump($doc->removeIf('not the content'));      // false: kept
var_dump($doc->removeIf('v5'));                   // true: removed
$doc->put('v6');
var_dump($doc->getAndRemove());

echo "-- integer\n";
$hits = $cluster->integer('entries.hits');
$hits->put(40);
var_dump($hits->add(2));
var_dump($hits->update(-7));                       // false: replaced
var_dump($hits->get());
try {
    $hits->update(PHP_INT_MAX);
    $hits->add(1);
} catch (VynOperationException $e) {
    echo "add beyond 64 bits: ", get_class($e), "; the value is still ", $hits->get(), "\n";
}

echo "-- entry(): the class of what is stored\n";
$cluster->blob('entries.b')->put('x');
$cluster->integer('entries.i')->put(1);
foreach (['entries.b', 'entries.i'] as $alias) {
    echo $alias, ' is a ', get_class($cluster->entry($alias)), "\n";
}
try {
    $cluster->blob('entries.i')->get();
} catch (VynIncompatibleTypeException $e) {
    echo "a blob call on an integer: ", get_class($e), "\n";
}
