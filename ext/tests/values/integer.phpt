--TEST--
VynInteger: results on a real cluster, 64-bit values whole, overflow refused, argument checks, answer codes
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
$n = $cluster->integer('int.a');
echo get_class($n), ' ', $n->alias(), "\n";
$steps = [
    'update (creates)'  => fn() => $n->update(2 ** 40),
    'get'               => fn() => $n->get(),
    'add -2**41'        => fn() => $n->add(-(2 ** 41)),
    'add 0'             => fn() => $n->add(0),
    'update (replaces)' => fn() => $n->update(PHP_INT_MAX),
    'add 1 (overflow)'  => fn() => $n->add(1),
    'get unchanged'     => fn() => $n->get(),
    'put existing'      => fn() => $n->put(1),
    'remove'            => fn() => $n->remove(),
    'get missing'       => fn() => $n->get(),
    'add missing'       => fn() => $n->add(1),
    'put'               => fn() => $n->put(PHP_INT_MIN),
    'add -1 (overflow)' => fn() => $n->add(-1),
];
foreach ($steps as $name => $step) {
    try {
        $outcome = show($step());
    } catch (VynException $e) {
        $outcome = get_class($e);
    }
    echo str_pad($name, 18), ': ', $outcome, "\n";
}
$cluster->blob('int.blob')->put('x');
attempt(fn() => $cluster->integer('int.blob')->get());

echo "-- arguments\n";
vyntest_record(true);
foreach ([1.0, '1', true, null] as $bad) {
    attempt(fn() => $n->add($bad));
    attempt(fn() => $n->put($bad));
}
attempt(fn() => $n->put(1, null));
attempt(fn() => $n->put('1', '60'));
attempt(fn() => $n->get(1));
attempt(fn() => $n->add());
attempt(fn() => $n->put(1, 2, 3));
attempt(fn() => $cluster->integer(42));
echo "client calls: [", client_calls(), "]\n";

echo "-- what reached the client\n";
$n->update(-(2 ** 40), 2000000000);
vyntest_inject('vyn_int_update', 0xB0000032, 1, true);
var_dump($n->update(7));
vyntest_inject('vyn_int_put', 0xB0000032);
attempt(fn() => $n->put(7));
foreach (vyntest_calls() as $call) {
    if (isset($call['args']['alias'])) {
        echo $call['function'], ' ', show(array_slice($call['args'], 1)), "\n";
    }
}
?>
--EXPECTF--
VynInteger int.a
update (creates)  : true
get               : 1099511627776
add -2**41        : -1099511627776
add 0             : -1099511627776
update (replaces) : false
add 1 (overflow)  : VynOperationException
get unchanged     : 9223372036854775807
put existing      : VynAliasAlreadyExistsException
remove            : NULL
get missing       : VynAliasNotFoundException
add missing       : VynAliasNotFoundException
put               : NULL
add -1 (overflow) : VynOperationException
VynIncompatibleTypeException: %s (code 0)
-- arguments
InvalidArgumentException: Argument value must be a integer (code 0)
InvalidArgumentException: Argument value must be a integer (code 0)
InvalidArgumentException: Argument value must be a integer (code 0)
InvalidArgumentException: Argument value must be a integer (code 0)
InvalidArgumentException: Argument value must be a integer (code 0)
InvalidArgumentException: Argument value must be a integer (code 0)
InvalidArgumentException: Argument value must be a integer (code 0)
InvalidArgumentException: Argument value must be a integer (code 0)
InvalidArgumentException: Argument expiry must be a integer (code 0)
InvalidArgumentException: Argument value must be a integer (code 0)
InvalidArgumentException: Too many arguments, expected exactly 0 (code 0)
InvalidArgumentException: Not enough arguments, expected exactly 1 (code 0)
InvalidArgumentException: Too many arguments, expected at most 2 (code 0)
InvalidArgumentException: Argument alias must be a string (code 0)
client calls: []
-- what reached the client
bool(true)
VynOperationException: %s (code 0)
vyn_int_update ['alias' => 'int.a', 'value' => -1099511627776, 'expiry_ms' => 2000000000000]
vyn_int_update ['alias' => 'int.a', 'value' => 7, 'expiry_ms' => 0]
vyn_int_put ['alias' => 'int.a', 'value' => 7, 'expiry_ms' => 0]
