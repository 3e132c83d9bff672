--TEST--
The argument-count check: four messages, InvalidArgumentException with code 0, no client call
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
vyntest_record(true);
$cases = [
    'exactly 1, none given'  => fn() => new VynCluster(),
    'exactly 1, two given'   => fn() => new VynCluster(URI, 2),
    'at most 1, two given'   => fn() => $cluster->purgeAll(1, 2),
    'exactly 2, three given' => fn() => $cluster->setUserCredentials('a', 'b', 'c'),
    'exactly 2, one given'   => fn() => $cluster->setUserCredentials('a'),
    'exactly 0, one given'   => fn() => $cluster->lastError(1),
    'destruct with one'      => fn() => $cluster->__destruct(1),
];
foreach ($cases as $name => $case) {
    echo "$name: ";
    attempt($case);
}
echo "client calls: [", client_calls(), "]\n";
?>
--EXPECT--
exactly 1, none given: InvalidArgumentException: Not enough arguments, expected exactly 1 (code 0)
exactly 1, two given: InvalidArgumentException: Too many arguments, expected exactly 1 (code 0)
at most 1, two given: InvalidArgumentException: Too many arguments, expected at most 1 (code 0)
exactly 2, three given: InvalidArgumentException: Too many arguments, expected exactly 2 (code 0)
exactly 2, one given: InvalidArgumentException: Not enough arguments, expected exactly 2 (code 0)
exactly 0, one given: InvalidArgumentException: Too many arguments, expected exactly 0 (code 0)
destruct with one: InvalidArgumentException: Too many arguments, expected exactly 0 (code 0)
client calls: []
