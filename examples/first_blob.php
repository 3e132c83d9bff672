<?php
/*
 * A first blob: connect, store a value, read it back, change it, remove it.
 *
 * Run: php -d extension=vynbase.so examples/first_blob.php
 */

$cluster = new VynCluster('vyn+embedded://demo');

$greeting = $cluster->blob('greeting');   // an object for the alias; nothing is stored yet
$greeting->put('Hello, vynbase!');        // creates the entry
echo $greeting->alias(), ' = ', $greeting->get(), "\n";

// update() creates or replaces, and tells which it did.
var_dump($greeting->update('Hello again!'));
echo $greeting->alias(), ' = ', $greeting->get(), "\n";

// put() only creates: on an existing alias it throws.
try {
    $greeting->put('too late');
} catch (VynAliasAlreadyExistsException $e) {
    echo 'put refused: ', $e->getMessage(), "\n";
}

$greeting->remove();
try {
    $greeting->get();
} catch (VynAliasNotFoundException $e) {
    echo 'after remove: ', get_class($e), "\n";
}
