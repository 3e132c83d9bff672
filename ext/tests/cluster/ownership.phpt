--TEST--
Whether a connection is shared or private is decided when it is made, not when it is destroyed
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$shared = new VynCluster(URI);
ini_set('vynbase.persistent', '0');
vyntest_record(true);
unset($shared);
echo "shared, setting switched off before destruction: [", client_calls(), "], open: ", vyntest_open_handles(), "\n";

$private = new VynCluster('vyn+embedded://private');
ini_set('vynbase.persistent', '1');
vyntest_record(true);
unset($private);
echo "private, setting switched on before destruction: [", client_calls(), "], open: ", vyntest_open_handles(), "\n";

vyntest_record(true);
$again = new VynCluster(URI);
echo "the shared connection is still reused: [", client_calls(), "]\n";
?>
--EXPECT--
shared, setting switched off before destruction: [], open: 1
private, setting switched on before destruction: [vyn_close], open: 1
the shared connection is still reused: []
