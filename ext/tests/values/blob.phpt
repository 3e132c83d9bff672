--TEST--
VynBlob: what each method returns on a real cluster, NUL bytes and empty contents, the entry in the database
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
$blob = $cluster->blob('blob.a');
echo "blob(): ", get_class($blob), ' ', $blob->alias(), "\n";

$steps = [
    'update (creates)'         => fn() => $blob->update("one"),
    'update (replaces)'        => fn() => $blob->update("two\0bytes"),
    'get'                      => fn() => $blob->get(),
    'put on an existing alias' => fn() => $blob->put('x'),
    'compareAndSwap (matches)' => fn() => $blob->compareAndSwap('three', "two\0bytes"),
    'compareAndSwap (differs)' => fn() => $blob->compareAndSwap('four', 'nope'),
    'getAndUpdate'             => fn() => $blob->getAndUpdate(''),
    'get empty'                => fn() => $blob->get(),
    'removeIf (differs)'       => fn() => $blob->removeIf('nope'),
    'removeIf (matches)'       => fn() => $blob->removeIf(''),
    'get removed'              => fn() => $blob->get(),
    'put'                      => fn() => $blob->put("a\0b"),
    'getAndRemove'             => fn() => $blob->getAndRemove(),
    'getAndRemove again'       => fn() => $blob->getAndRemove(),
    'getAndUpdate missing'     => fn() => $blob->getAndUpdate('x'),
    'compareAndSwap missing'   => fn() => $blob->compareAndSwap('x', 'y'),
    'removeIf missing'         => fn() => $blob->removeIf('x'),
];
foreach ($steps as $name => $step) {
    try {
        $outcome = show($step());
    } catch (VynException $e) {
        $outcome = get_class($e);
    }
    echo str_pad($name, 26), ': ', $outcome, "\n";
}

echo "-- another kind under the alias\n";
$cluster->integer('blob.int')->put(5);
attempt(fn() => $cluster->blob('blob.int')->get());
attempt(fn() => $cluster->blob('blob.int')->update('x'));

echo "-- what reached the client\n";
vyntest_record(true);
$cut = $cluster->blob('blob.cut');
$cut->put("x\0y");
$cut->update('', 0);
$cut->get();
foreach (vyntest_calls() as $call) {
    if (isset($call['args']['alias'])) {
        echo $call['function'], ' ', show(array_slice($call['args'], 1)), "\n";
    }
}
?>
--EXPECTF--
blob(): VynBlob blob.a
update (creates)          : true
update (replaces)         : false
get                       : 'two' . "\0" . 'bytes'
put on an existing alias  : VynAliasAlreadyExistsException
compareAndSwap (matches)  : NULL
compareAndSwap (differs)  : 'three'
getAndUpdate              : 'three'
get empty                 : ''
removeIf (differs)        : false
removeIf (matches)        : true
get removed               : VynAliasNotFoundException
put                       : NULL
getAndRemove              : 'a' . "\0" . 'b'
getAndRemove again        : VynAliasNotFoundException
getAndUpdate missing      : VynAliasNotFoundException
compareAndSwap missing    : VynAliasNotFoundException
removeIf missing          : VynAliasNotFoundException
-- another kind under the alias
VynIncompatibleTypeException: %s
VynIncompatibleTypeException: %s
-- what reached the client
vyn_blob_put ['alias' => 'blob.cut', 'content' => 'x' . "\0" . 'y', 'expiry_ms' => 0]
vyn_blob_update ['alias' => 'blob.cut', 'content' => '', 'expiry_ms' => 0]
vyn_blob_get ['alias' => 'blob.cut', %s]
