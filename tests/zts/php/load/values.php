<?php
/* Value objects that never reach the client. */
return [
    'needs' => ['VynTimestamp::seconds', 'VynTsBatchColumnInfo::column'],
    'calls' => [],
    'run' => function (Load $load): void {
        $seconds = mt_rand(-2000000000, 2000000000);
        $nanoseconds = mt_rand(0, 999999999);
        $t = new VynTimestamp($seconds, $nanoseconds);
        $load->same([$seconds, $nanoseconds], [$t->seconds(), $t->nanoseconds()], 'timestamp');
        $t->__construct($seconds + 1, 0);
        $load->same([$seconds + 1, 0], [$t->seconds(), $t->nanoseconds()], 'timestamp reconstructed');
        $series = $load->alias('series');
        $info = new VynTsBatchColumnInfo($series, "col{$load->slot}");
        $load->same([$series, "col{$load->slot}"], [$info->timeseries(), $info->column()], 'column info');
    },
];
