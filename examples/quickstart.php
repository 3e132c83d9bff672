<?php
/*
 * vynbase quickstart: connect to a cluster and look around.
 *
 * Our client library serves every cluster URI from an embedded in-process
 * cluster, so this runs with no server.
 */

// Show the client library's informational lines (connect, purge, close).
ini_set('vynbase.log_level', 'info');

$uri = 'vyn://127.0.0.1:2836';
echo "Connecting to $uri\n";
$cluster = new VynCluster($uri);

echo "\nWhat phpinfo() says about vynbase:\n";
$extension = new ReflectionExtension('vynbase');
ob_start();
$extension->info();
foreach (explode("\n", trim(ob_get_clean())) as $line) {
    echo "  $line\n";
}

echo "\nLast error before anything went wrong: ", var_export($cluster->lastError(), true), "\n";

echo "\nA URI the client refuses:\n";
try {
    new VynCluster('vyn://no-port-here');
} catch (InvalidArgumentException $e) {
    echo "  ", get_class($e), ": ", $e->getMessage(), "\n";
}

echo "\nPurging the cluster (logged at warning):\n";
$cluster->purgeAll();

echo "\nA second VynCluster on the same URI reuses this thread's connection.\n";
$again = new VynCluster($uri);

echo "Done.\n";
