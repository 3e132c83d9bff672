--TEST--
A cluster without a connection (never constructed, or destroyed) throws BadFunctionCallException and never reaches the client
--INI--
vynbase.persistent=0
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
class Lazy extends VynCluster
{
    public function __construct() {}
}
$destroyed = new VynCluster(URI);
$destroyed->__destruct();
$objects = [
    'reflection' => (new ReflectionClass('VynCluster'))->newInstanceWithoutConstructor(),
    'subclass'   => new Lazy(),
    'destroyed'  => $destroyed,
];
vyntest_record(true);
foreach ($objects as $name => $cluster) {
    echo "-- $name\n";
    attempt(fn() => $cluster->setUserCredentials('user', 'secret'));
    attempt(fn() => $cluster->setClusterPublicKey('key'));
    attempt(fn() => $cluster->purgeAll());
    attempt(fn() => $cluster->lastError());
    attempt(fn() => $cluster->__destruct());
    echo "   arguments are still checked first: ";
    attempt(fn() => $cluster->purgeAll('x'));
}
unset($objects, $destroyed);
echo "client calls: [", client_calls(), "]\n";
?>
--EXPECT--
-- reflection
BadFunctionCallException: VynCluster is not connected (code 0)
BadFunctionCallException: VynCluster is not connected (code 0)
BadFunctionCallException: VynCluster is not connected (code 0)
BadFunctionCallException: VynCluster is not connected (code 0)
no exception
   arguments are still checked first: InvalidArgumentException: Argument timeout must be a integer (code 0)
-- subclass
BadFunctionCallException: VynCluster is not connected (code 0)
BadFunctionCallException: VynCluster is not connected (code 0)
BadFunctionCallException: VynCluster is not connected (code 0)
BadFunctionCallException: VynCluster is not connected (code 0)
no exception
   arguments are still checked first: InvalidArgumentException: Argument timeout must be a integer (code 0)
-- destroyed
BadFunctionCallException: VynCluster is not connected (code 0)
BadFunctionCallException: VynCluster is not connected (code 0)
BadFunctionCallException: VynCluster is not connected (code 0)
BadFunctionCallException: VynCluster is not connected (code 0)
no exception
   arguments are still checked first: InvalidArgumentException: Argument timeout must be a integer (code 0)
client calls: []
