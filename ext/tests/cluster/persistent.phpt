--TEST--
Persistent connections: one per URI and thread, exact byte comparison of URIs, kept open by __destruct
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
vyntest_record(true);
$a = new VynCluster('vyn://localhost:2836');
$b = new VynCluster('vyn://localhost:2836');
echo "same URI: [", client_calls(), "]\n";

vyntest_record(true);
$c = new VynCluster('vyn://LocalHost:2836');
echo "letter case differs: [", client_calls(), "], open handles: ", vyntest_open_handles(), "\n";

vyntest_record(true);
$a->__destruct();
$a->__destruct();
unset($b, $c);
echo "after destruction: [", client_calls(), "], open handles: ", vyntest_open_handles(), "\n";

vyntest_record(true);
$d = new VynCluster('vyn://localhost:2836');
$d->purgeAll(7);
$calls = vyntest_calls();
echo "reused: [", client_calls(), "] timeout ", $calls[0]['args']['timeout'], "\n";
?>
--EXPECT--
same URI: [vyn_log_add_callback vyn_open_tcp vyn_connect]
letter case differs: [vyn_log_add_callback vyn_open_tcp vyn_connect], open handles: 2
after destruction: [], open handles: 2
reused: [vyn_purge_all] timeout 7
