--TEST--
VynBlob result table for codes a cluster gives only on demand; returned buffers are given back on every path
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
$blob = $cluster->blob('blob.codes');
$blob->put('stored');
$calls = [
    'compareAndSwap' => ['vyn_blob_compare_and_swap', fn() => $blob->compareAndSwap('stored', 'stored')],
    'get'            => ['vyn_blob_get', fn() => $blob->get()],
    'getAndUpdate'   => ['vyn_blob_get_and_update', fn() => $blob->getAndUpdate('stored')],
    'put'            => ['vyn_blob_put', fn() => $blob->put('x')],
    'removeIf'       => ['vyn_blob_remove_if', fn() => $blob->removeIf('other')],
    'update'         => ['vyn_blob_update', fn() => $blob->update('stored')],
];
foreach ($calls as $method => [$function, $call]) {
    foreach ([0xB000001E, 0xB0000032, 0xB1000009] as $code) {
        vyntest_inject($function, $code, 1, true);
        try {
            $result = show($call());
        } catch (VynException $e) {
            $result = get_class($e);
        }
        printf("%-15s 0x%08X: %s, live buffers %d\n", $method, $code, $result, vyntest_live_allocations());
    }
}
?>
--EXPECT--
compareAndSwap  0xB000001E: '', live buffers 0
compareAndSwap  0xB0000032: VynOperationException, live buffers 0
compareAndSwap  0xB1000009: VynAliasAlreadyExistsException, live buffers 0
get             0xB000001E: VynOperationException, live buffers 0
get             0xB0000032: VynOperationException, live buffers 0
get             0xB1000009: VynAliasAlreadyExistsException, live buffers 0
getAndUpdate    0xB000001E: VynOperationException, live buffers 0
getAndUpdate    0xB0000032: VynOperationException, live buffers 0
getAndUpdate    0xB1000009: VynAliasAlreadyExistsException, live buffers 0
put             0xB000001E: VynOperationException, live buffers 0
put             0xB0000032: VynOperationException, live buffers 0
put             0xB1000009: VynAliasAlreadyExistsException, live buffers 0
removeIf        0xB000001E: false, live buffers 0
removeIf        0xB0000032: VynOperationException, live buffers 0
removeIf        0xB1000009: VynAliasAlreadyExistsException, live buffers 0
update          0xB000001E: VynOperationException, live buffers 0
update          0xB0000032: true, live buffers 0
update          0xB1000009: VynAliasAlreadyExistsException, live buffers 0
