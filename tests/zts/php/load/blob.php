<?php
/* Blob round trips with NUL bytes, on an entry that outlives its cluster. */
return [
    'needs' => ['VynCluster::blob', 'VynBlob::getAndRemove'],
    'calls' => ['vyn_connect', 'vyn_blob_put', 'vyn_blob_update', 'vyn_blob_get',
                'vyn_blob_compare_and_swap', 'vyn_blob_get_and_update', 'vyn_blob_remove_if',
                'vyn_blob_get_and_remove'],
    'run' => function (Load $load): void {
        $cluster = $load->cluster();
        $blob = $cluster->blob($load->alias('blob'));
        if (mt_rand(0, 1)) {
            $cluster->__destruct();
        }
        unset($cluster);
        $content = "c\0" . str_repeat(chr(mt_rand(0, 255)), mt_rand(0, 100));
        $load->same(true, $blob->update($content), 'update creating');
        $load->same(false, $blob->update($content), 'update replacing');
        $load->same($content, $blob->get(), 'get');
        $load->throws('VynAliasAlreadyExistsException', function () use ($blob) {
            $blob->put('x');
        }, 'put on an existing alias');
        $next = $content . 'n';
        $load->same(null, $blob->compareAndSwap($next, $content), 'compareAndSwap matching');
        $load->same($next, $blob->compareAndSwap('other', 'nope'), 'compareAndSwap differing');
        $load->same($next, $blob->getAndUpdate(''), 'getAndUpdate');
        $load->same(false, $blob->removeIf('nope'), 'removeIf differing');
        $load->same(true, $blob->removeIf(''), 'removeIf matching');
        $load->throws('VynAliasNotFoundException', function () use ($blob) {
            $blob->get();
        }, 'get of a removed blob');
        $load->same(null, $blob->put($content), 'put');
        $load->same($content, $blob->getAndRemove(), 'getAndRemove');
        $load->throws('VynAliasNotFoundException', function () use ($blob) {
            $blob->getAndRemove();
        }, 'getAndRemove again');
        $load->keep($blob);
    },
];
