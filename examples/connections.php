<?php
/*
 * Connections: one per URI and thread, reused; private ones when
 * vynbase.persistent is off; entries keep their connection open.
 *
 * The client library's "info" lines show when a connection is really made
 * or closed.
 */
ini_set('vynbase.log_level', 'info');
$uri = 'vyn+embedded://demo';

echo "-- persistent (the default)\n";
$first = new VynCluster($uri);      // connects
$second = new VynCluster($uri);     // reuses this thread's connection: no line
$first->__destruct();               // a persistent connection stays open
unset($first, $second);
$third = new VynCluster($uri);      // still reused
echo "three clusters, one connection\n";

echo "-- private (vynbase.persistent=0)\n";
ini_set('vynbase.persistent', '0');
$private = new VynCluster($uri);    // a connection of its own
$note = $private->blob('connections.note');
unset($private);                    // the blob still holds the connection
$note->put('written after the cluster object was gone');
echo $note->get(), "\n";
unset($note);                       // the last holder closes it; being no method,
                                    // the line comes with the next method call
ini_set('vynbase.persistent', '1');

echo "-- credentials and the last error\n";
ini_set('vynbase.log_level', 'panic');
$third->setUserCredentials('alice', 'her-secret-key');
var_dump($third->lastError());
try {
    $third->integer('connections.missing')->get();
} catch (VynAliasNotFoundException $e) {
    echo get_class($e), ': ', $e->getMessage(), "\n";
    echo 'lastError(): ', $third->lastError(), "\n";
}
