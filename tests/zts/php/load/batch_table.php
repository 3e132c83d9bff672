<?php
/* Bulk time-series insertion: rows pushed through a batch table (which may
 * outlive its cluster) come back from a query; now and then asynchronously,
 * which the client does on a thread of its own. */
return [
    'needs' => ['VynCluster::makeBatchTable', 'VynTsBatchTable::pushValuesAsync',
                'VynCluster::makeQuery'],
    'calls' => ['vyn_query', 'vyn_ts_batch_table_init', 'vyn_ts_batch_start_row',
                'vyn_ts_batch_row_set_double', 'vyn_ts_batch_row_set_int64',
                'vyn_ts_batch_row_set_string', 'vyn_ts_batch_push', 'vyn_ts_batch_push_async'],
    'run' => function (Load $load): void {
        $cluster = $load->cluster();
        $name = $load->table('ts');
        $cluster->makeQuery("CREATE TABLE $name (d DOUBLE, i INT64, s STRING)");
        $table = $cluster->makeBatchTable([new VynTsBatchColumnInfo($name, 'd'),
            new VynTsBatchColumnInfo($name, 'i'), new VynTsBatchColumnInfo($name, 's')]);
        if (mt_rand(0, 1)) {
            $cluster->__destruct();
        }
        unset($cluster);
        $base = 1766397600 + mt_rand(0, 100000);
        $count = mt_rand(1, 30);
        for ($n = 0; $n < $count; $n++) {
            $table->startRow(new VynTimestamp($base + $n, $n));
            $table->setDouble(0, $n + 0.5);
            $table->setInt64(1, $n * 3);
            if ($n % 3 !== 0) {
                $table->setString(2, "row $n");
            }
        }
        $async = mt_rand(0, 3) === 0;
        if ($async) {
            $table->pushValuesAsync();
        } else {
            $load->same(null, $table->pushValues(), 'pushValues');
        }
        $reader = $load->cluster();
        for ($tries = 0; ; $tries++) {
            $rows = $reader->makeQuery("SELECT \$timestamp, d, i, s FROM $name ORDER BY \$timestamp")->rows();
            if (!$async || count($rows) === $count || $tries === 500) {
                break;
            }
            usleep(2000);
        }
        $load->same($count, count($rows), 'rows pushed');
        foreach ($rows as $n => $row) {
            $time = $row[0]->value();
            $load->same([$base + $n, $n], [$time->seconds(), $time->nanoseconds()], 'row time');
            $load->same([$n + 0.5, $n * 3, $n % 3 !== 0 ? "row $n" : null],
                [$row[1]->value(), $row[2]->value(), $row[3]->value()], 'row values');
        }
        if (mt_rand(0, 1)) {
            $table->__destruct();
            $load->throws('BadFunctionCallException', function () use ($table) {
                $table->pushValues();
            }, 'push after __destruct');
        } else {
            $load->keep($table);
        }
        $reader->makeQuery("DROP TABLE $name");
    },
];
