--TEST--
Private connections (persistent off): each construction connects, the last holder closes exactly once
--INI--
vynbase.persistent=0
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
vyntest_record(true);
$a = new VynCluster(URI);
$b = new VynCluster(URI);
echo "two constructions: [", client_calls(), "], open handles: ", vyntest_open_handles(), "\n";

vyntest_record(true);
$a->__destruct();
echo "explicit __destruct: [", client_calls(), "], open handles: ", vyntest_open_handles(), "\n";
$a->__destruct();
unset($a);
echo "second __destruct and release: [", client_calls(), "]\n";

vyntest_record(true);
unset($b); // the engine's own destruction
echo "engine destruction: [", client_calls(), "], open handles: ", vyntest_open_handles(), "\n";

vyntest_record(true);
$c = new VynCluster(URI);
$c->__construct(URI); // a second constructor call replaces the connection
echo "re-construct: [", client_calls(), "], open handles: ", vyntest_open_handles(), "\n";
?>
--EXPECT--
two constructions: [vyn_log_add_callback vyn_open_tcp vyn_connect vyn_log_add_callback vyn_open_tcp vyn_connect], open handles: 2
explicit __destruct: [vyn_close], open handles: 1
second __destruct and release: [vyn_close]
engine destruction: [vyn_close], open handles: 0
re-construct: [vyn_log_add_callback vyn_open_tcp vyn_connect vyn_log_add_callback vyn_open_tcp vyn_connect vyn_close], open handles: 1
