<?php
/* Batches: results per operation, failures thrown when read, results that
 * outlive the cluster and the batch. */
return [
    'needs' => ['VynCluster::runBatch', 'VynBatch::put', 'VynBatchResult::offsetGet'],
    'calls' => ['vyn_blob_put', 'vyn_init_operations', 'vyn_run_batch'],
    'run' => function (Load $load): void {
        $cluster = $load->cluster();
        $stored = $load->alias('b.get');
        $cluster->blob($stored)->put("got\0it");
        $batch = new VynBatch();
        $batch->get($stored);
        $batch->put($load->alias('b.new'), 'fresh');
        $batch->update($stored, 'replaced');
        $batch->get($load->alias('b.missing'));
        $batch->put($load->alias('b.new'), 'twice');
        $extra = mt_rand(0, 40);
        for ($i = 0; $i < $extra; $i++) {
            $batch->put($load->alias("b.many.$i"), "v$i");
        }
        $result = $cluster->runBatch($batch);
        if (mt_rand(0, 1)) {
            $batch->__destruct();
        }
        if (mt_rand(0, 1)) {
            $cluster->__destruct();
        }
        unset($batch, $cluster);
        $load->same(5 + $extra, count($result), 'result count');
        $load->same("got\0it", $result[0], 'get');
        $load->same(null, $result[1], 'put');
        $load->same(false, $result[2], 'update replacing');
        $load->throws('VynAliasNotFoundException', function () use ($result) {
            return $result[3];
        }, 'get of a missing alias');
        $load->throws('VynAliasAlreadyExistsException', function () use ($result) {
            return $result[4];
        }, 'put of an existing alias');
        for ($i = 0; $i < $extra; $i++) {
            $load->same(null, $result[5 + $i], 'put in a long batch');
        }
        $load->throws('BadFunctionCallException', function () use ($result) {
            $result[0] = 'x';
        }, 'writing a result');
        if (mt_rand(0, 1)) {
            $result->__destruct();
        } else {
            $load->keep($result);
        }
    },
];
