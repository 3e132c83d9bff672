--TEST--
lastError: empty before any failure, the client's text after one, severity-0 codes are no failure
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
var_dump($cluster->lastError());

try {
    $cluster->purgeAll(); // refused below by the client
    vyntest_inject('vyn_purge_all', 0xB1000008, 1, true);
    $cluster->purgeAll();
} catch (VynAliasNotFoundException $e) {
    echo "after a failure: ", show($cluster->lastError() !== ''), "\n";
}

vyntest_inject('vyn_get_last_error', 0xB0000032, 1, true);
echo "severity 0 answer: ", gettype($cluster->lastError()), "\n";
vyntest_inject('vyn_get_last_error', 0xC2000002);
try {
    $cluster->lastError();
} catch (VynInputException $e) {
    echo "failing code: VynInputException, client's text: ", show($e->getMessage() === vyntest_error_text(0xC2000002)), "\n";
}
?>
--EXPECT--
string(0) ""
after a failure: true
severity 0 answer: string
failing code: VynInputException, client's text: true
