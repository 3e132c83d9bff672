--TEST--
Any value of any type given to any VynCluster method ends in a result or an exception, never a crash or leak
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$values = [null, false, true, 0, -1, PHP_INT_MAX, 1.5, NAN, '', "a\0b", URI, [], [URI], new stdClass(), fopen('php://memory', 'r')];
$reference = URI;
$values[] = &$reference;
$cluster = new VynCluster(URI);
/* The cluster knows the user the string values name. */
if (NETWORKED) {
    redis_user(URI, URI);
}
$methods = ['__construct' => 1, 'setUserCredentials' => 2, 'setClusterPublicKey' => 1, 'purgeAll' => 1, 'lastError' => 0];
$outcomes = [];
foreach ($methods as $method => $arity) {
    foreach ($values as $value) {
        $args = array_fill(0, max($arity, 1), $value);
        try {
            $cluster->$method(...$args);
            $outcome = 'returned';
        } catch (Throwable $e) {
            $outcome = get_class($e) . ': ' . $e->getMessage();
        }
        /* A Redis cluster has no public key: it refuses a key, and takes none. */
        if ($method === 'setClusterPublicKey' && is_string($value) && strpos($value, "\0") === false) {
            $documented = NETWORKED && $value !== ''
                ? 'VynOperationDisabledException: The operation is disabled on this cluster.' : 'returned';
            $outcome = $outcome === $documented ? 'as documented' : "$outcome, not as documented";
        }
        $outcomes[$method][$outcome] = ($outcomes[$method][$outcome] ?? 0) + 1;
    }
}
foreach ($outcomes as $method => $counts) {
    ksort($counts);
    foreach ($counts as $outcome => $n) {
        echo "$method: $outcome x$n\n";
    }
}
?>
--EXPECT--
__construct: InvalidArgumentException: Argument uri must be a string x12
__construct: InvalidArgumentException: Argument uri must not contain a NUL byte x1
__construct: InvalidArgumentException: Cluster URI is invalid. x1
__construct: returned x2
setUserCredentials: InvalidArgumentException: Argument userName must be a string x12
setUserCredentials: InvalidArgumentException: Argument userName must not contain a NUL byte x1
setUserCredentials: returned x3
setClusterPublicKey: InvalidArgumentException: Argument publicKey must be a string x12
setClusterPublicKey: InvalidArgumentException: Argument publicKey must not contain a NUL byte x1
setClusterPublicKey: as documented x3
purgeAll: InvalidArgumentException: Argument timeout must be a integer x13
purgeAll: InvalidArgumentException: Argument timeout must be a positive (non-zero) integer x3
lastError: InvalidArgumentException: Too many arguments, expected exactly 0 x16
