--TEST--
purgeAll: default timeout 300, exact integer checks, 32-bit range refused instead of narrowed
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
$cases = [
    'none'        => [],
    '1'           => [1],
    '2**31-1'     => [2 ** 31 - 1],
    '0'           => [0],
    '-5'          => [-5],
    '2**31'       => [2 ** 31],
    '2**32+5'     => [2 ** 32 + 5],
    'PHP_INT_MIN' => [PHP_INT_MIN],
    'null'        => [null],
    "'60'"        => ['60'],
    '1.5'         => [1.5],
    'true'        => [true],
];
foreach ($cases as $name => $args) {
    vyntest_record(true);
    echo str_pad($name, 12), ': ';
    try {
        var_dump($cluster->purgeAll(...$args));
    } catch (Throwable $e) {
        echo get_class($e), ': ', $e->getMessage(), "\n";
    }
    foreach (vyntest_calls('vyn_purge_all') as $call) {
        echo "              reached the client with ", $call['args']['timeout'], "\n";
    }
}
?>
--EXPECT--
none        : NULL
              reached the client with 300
1           : NULL
              reached the client with 1
2**31-1     : NULL
              reached the client with 2147483647
0           : InvalidArgumentException: Argument timeout must be a positive (non-zero) integer
-5          : InvalidArgumentException: Argument timeout must be a positive (non-zero) integer
2**31       : InvalidArgumentException: Argument timeout must be a positive (non-zero) integer
2**32+5     : InvalidArgumentException: Argument timeout must be a positive (non-zero) integer
PHP_INT_MIN : InvalidArgumentException: Argument timeout must be a positive (non-zero) integer
null        : InvalidArgumentException: Argument timeout must be a integer
'60'        : InvalidArgumentException: Argument timeout must be a integer
1.5         : InvalidArgumentException: Argument timeout must be a integer
true        : InvalidArgumentException: Argument timeout must be a integer
