--TEST--
Persistent connections: one per URI and thread, exact byte comparison of URIs, kept open by __destruct
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
vyntest_record(true);
$a = new VynCluster('vyn+embedded://persist');
$b = new VynCluster('vyn+embedded://persist');
echo "same URI: [", client_calls(), "]\n";

vyntest_record(true);
$c = new VynCluster('vyn+embedded://Persist');
echo "letter case differs: [", client_calls(), "], open handles: ", vyntest_open_handles(), "\n";

vyntest_record(true);
$a->__destruct();
$a->__destruct();
unset($b, $c);
echo "after destruction: [", client_calls(), "], open handles: ", vyntest_open_handles(), "\n";

vyntest_record(true);
$d = new VynCluster('vyn+embedded://persist');
$d->purgeAll(7);
$calls = vyntest_calls();
echo "reused: [", client_calls(), "] timeout ", $calls[0]['args']['timeout'], "\n";
?>
--EXPECT--
same URI: [vyn_log_add_callback vyn_open_tcp vyn_connect]
letter case differs: [vyn_log_add_callback vyn_open_tcp vyn_connect], open handles: 2
after destruction: [], open handles: 2
reused: [vyn_purge_all] timeout 7
