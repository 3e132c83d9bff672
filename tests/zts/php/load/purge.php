<?php
/* purgeAll on the thread's own cluster: entries made before are gone, also
 * for an entry object that was made before the purge. */
return [
    'needs' => ['VynCluster::purgeAll', 'VynCluster::blob'],
    'calls' => ['vyn_purge_all', 'vyn_blob_put', 'vyn_blob_get'],
    'run' => function (Load $load): void {
        $cluster = $load->cluster();
        $blob = $cluster->blob($load->alias('purged'));
        $blob->put('x');
        $load->same(null, $cluster->purgeAll(mt_rand(1, 60)), 'purgeAll');
        $load->throws('VynAliasNotFoundException', function () use ($blob) {
            $blob->get();
        }, 'get after purgeAll');
    },
];
