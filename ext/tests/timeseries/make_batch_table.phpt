--TEST--
makeBatchTable: limits, element checks before any client call, iteration order, failure test, lifetime
--INI--
vynbase.persistent=0
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
$cluster->makeQuery('CREATE TABLE mbt (a INT64, b INT64, c INT64)');
vyntest_record(true);
attempt(fn() => $cluster->makeBatchTable([]));
attempt(fn() => $cluster->makeBatchTable(array_fill(0, 10001, new VynTsBatchColumnInfo('mbt', 'a'))));
attempt(fn() => $cluster->makeBatchTable([new VynTsBatchColumnInfo('mbt', 'a'), 'b']));
attempt(fn() => $cluster->makeBatchTable([new stdClass()]));
class NeverBuilt extends VynTsBatchColumnInfo
{
    public function __construct() {}
}
attempt(fn() => $cluster->makeBatchTable([new NeverBuilt()]));
try {
    $cluster->makeBatchTable('mbt');
} catch (TypeError $e) {
    echo "TypeError\n";
}
attempt(fn() => $cluster->makeBatchTable());
echo "client calls: [", client_calls(), "]\n";

try {
    $cluster->makeBatchTable(array_fill(0, 10000, new VynTsBatchColumnInfo('mbt', 'a')));
} catch (VynException $e) {
    // the client decides what it makes of 10000 times the same column
}
echo "10000 columns reach the client: ", vyntest_calls('vyn_ts_batch_table_init')[0]['args']['column_count'], "\n";
vyntest_record(true);
$info = new VynTsBatchColumnInfo('mbt', 'b');
$table = $cluster->makeBatchTable([7 => new VynTsBatchColumnInfo('mbt', 'a'), 'x' => $info, 3 => new VynTsBatchColumnInfo('mbt', 'c')]);
echo show(vyntest_calls('vyn_ts_batch_table_init')[0]['args']['columns']), "\n";
attempt(fn() => $cluster->makeBatchTable([new VynTsBatchColumnInfo('mbt', 'nope')]));
attempt(fn() => $cluster->makeBatchTable([new VynTsBatchColumnInfo('nope', 'a')]));
vyntest_inject('vyn_ts_batch_table_init', 0xB0000032, 1, true);
echo "severity-0 code: ", get_class($cluster->makeBatchTable([new VynTsBatchColumnInfo('mbt', 'a')])), "\n";

echo "-- lifetime\n";
vyntest_record(true);
$cluster->__destruct();
$table->startRow(new VynTimestamp(1, 0));
$table->setInt64(0, 1);
$table->pushValues();
$table->__destruct();
$table->__destruct();
attempt(fn() => $table->pushValues());
unset($table);
echo "calls: [", client_calls(), "], open handles: ", vyntest_open_handles(), "\n";
attempt(fn() => (new VynTsBatchTable())->pushValues());
?>
--EXPECTF--
InvalidArgumentException: cluster.make_batch_table(columns_info) must get at least one column info (code 0)
InvalidArgumentException: cluster.make_batch_table(columns_info) cannot use more than 10000 one column info (code 0)
InvalidArgumentException: Argument columns_info must hold only constructed VynTsBatchColumnInfo objects (code 0)
InvalidArgumentException: Argument columns_info must hold only constructed VynTsBatchColumnInfo objects (code 0)
InvalidArgumentException: Argument columns_info must hold only constructed VynTsBatchColumnInfo objects (code 0)
TypeError
InvalidArgumentException: Not enough arguments, expected exactly 1 (code 0)
client calls: []
10000 columns reach the client: 10000
[0 => ['timeseries' => 'mbt', 'column' => 'a'], 1 => ['timeseries' => 'mbt', 'column' => 'b'], 2 => ['timeseries' => 'mbt', 'column' => 'c']]
VynInputException: %s (code 0)
VynAliasNotFoundException: %s (code 0)
severity-0 code: VynTsBatchTable
-- lifetime
BadFunctionCallException: VynTsBatchTable was destroyed: its table was given back (code 0)
calls: [vyn_ts_batch_start_row vyn_ts_batch_row_set_int64 vyn_ts_batch_push vyn_release vyn_close], open handles: 0
BadFunctionCallException: VynTsBatchTable was not made by VynCluster::makeBatchTable (code 0)
