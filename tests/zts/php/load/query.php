<?php
/* Queries on a table of the snippet's own: rows inserted come back in time
 * order, filtered and summed; results outlive their cluster. */
return [
    'needs' => ['VynCluster::makeQuery', 'VynQuery::rows', 'VynQueryPoint::value'],
    'calls' => ['vyn_query'],
    'run' => function (Load $load): void {
        $cluster = $load->cluster();
        $table = $load->table('q');
        $cluster->makeQuery("CREATE TABLE $table (v INT64, s STRING)");
        $base = 1766397600 + mt_rand(0, 100000) * 60;
        $rows = [];
        $values = [];
        for ($i = mt_rand(1, 12); $i > 0; $i--) {
            $values[$base + $i * 60] = mt_rand(-50, 50);
        }
        foreach ($values as $time => $v) {
            $rows[] = '(' . gmdate('Y-m-d\TH:i:s\Z', $time) . ", $v, 's$v')";
        }
        $cluster->makeQuery("INSERT INTO $table (\$timestamp, v, s) VALUES " . implode(', ', $rows));
        $all = $cluster->makeQuery("SELECT \$timestamp, v, s FROM $table ORDER BY \$timestamp");
        $threshold = mt_rand(-50, 50);
        $above = $cluster->makeQuery("SELECT v FROM $table WHERE v > $threshold");
        $sums = $cluster->makeQuery("SELECT count(v), sum(v) FROM $table");
        $load->throws('VynException', function () use ($cluster, $table) {
            $cluster->makeQuery("SELECT nope FROM $table");
        }, 'a query naming no column of the table');
        if (mt_rand(0, 1)) {
            $cluster->__destruct();
        }
        unset($cluster);

        ksort($values);
        $load->same(['$timestamp', 'v', 's'], $all->columnNames(), 'column names');
        $got = [];
        foreach ($all->rows() as $row) {
            $got[$row[0]->value()->seconds()] = [$row[1]->value(), $row[2]->value()];
        }
        $expected = [];
        foreach ($values as $time => $v) {
            $expected[$time] = [$v, "s$v"];
        }
        $load->same($expected, $got, 'rows in time order');
        $load->same(count(array_filter($values, function ($v) use ($threshold) {
            return $v > $threshold;
        })), count($above->rows()), 'rows of a where clause');
        $load->same([count($values), array_sum($values)],
            [$sums->rows()[0][0]->value(), $sums->rows()[0][1]->value()], 'count and sum');
        if (mt_rand(0, 1)) {
            $all->__destruct();
            $load->same(count($values), count($all->rows()), 'rows after __destruct');
        } else {
            $load->keep($all);
        }
        $load->cluster()->makeQuery("DROP TABLE $table");
    },
];
