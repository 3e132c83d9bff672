--TEST--
VynCluster::__construct: argument checks, invalid URI, failed connects close their handle at once
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
vyntest_record(true);
foreach ([[], [42], [null], [['vyn://a:1']]] as $args) {
    attempt(fn() => new VynCluster(...$args));
}
echo "client calls: [", client_calls(), "]\n";

foreach (['', 'vyn://', 'http://127.0.0.1:2836', 'vyn://127.0.0.1:0', "vyn+embedded://demo\0junk"] as $uri) {
    vyntest_record(true);
    attempt(fn() => new VynCluster($uri));
    echo "  client calls: [", client_calls(), "], open handles: ", vyntest_open_handles(), "\n";
}

echo "-- connect refused by the cluster\n";
vyntest_record(true);
vyntest_inject('vyn_connect', 0xD200000B);
try {
    new VynCluster(URI);
} catch (VynConnectionException $e) {
    $calls = client_calls();
    echo "VynConnectionException, client's text: ", show($e->getMessage() === vyntest_error_text(0xD200000B)),
        ", code ", $e->getCode(), "\n";
}
echo "  client calls: [$calls], open handles: ", vyntest_open_handles(), "\n";
echo "-- the failed URI was not kept: the next construction connects\n";
vyntest_record(true);
$cluster = new VynCluster(URI);
echo "  client calls: [", client_calls(), "], open handles: ", vyntest_open_handles(), "\n";
?>
--EXPECT--
InvalidArgumentException: Not enough arguments, expected exactly 1 (code 0)
InvalidArgumentException: Argument uri must be a string (code 0)
InvalidArgumentException: Argument uri must be a string (code 0)
InvalidArgumentException: Argument uri must be a string (code 0)
client calls: []
InvalidArgumentException: Cluster URI is invalid. (code 0)
  client calls: [vyn_log_add_callback vyn_open_tcp vyn_connect vyn_close], open handles: 0
InvalidArgumentException: Cluster URI is invalid. (code 0)
  client calls: [vyn_log_add_callback vyn_open_tcp vyn_connect vyn_close], open handles: 0
InvalidArgumentException: Cluster URI is invalid. (code 0)
  client calls: [vyn_log_add_callback vyn_open_tcp vyn_connect vyn_close], open handles: 0
InvalidArgumentException: Cluster URI is invalid. (code 0)
  client calls: [vyn_log_add_callback vyn_open_tcp vyn_connect vyn_close], open handles: 0
InvalidArgumentException: Argument uri must not contain a NUL byte (code 0)
  client calls: [], open handles: 0
-- connect refused by the cluster
VynConnectionException, client's text: true, code 0
  client calls: [vyn_log_add_callback vyn_open_tcp vyn_connect vyn_close vyn_error], open handles: 0
-- the failed URI was not kept: the next construction connects
  client calls: [vyn_log_add_callback vyn_open_tcp vyn_connect], open handles: 1
