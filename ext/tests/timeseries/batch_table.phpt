--TEST--
Batch table: rows pushed come back from a query with their types, times and nulls; async pushes become visible
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
$cluster->makeQuery('CREATE TABLE bt (d DOUBLE, i INT64, s STRING, b BLOB, t TIMESTAMP)');
$cluster->makeQuery('CREATE TABLE other (x INT64)');
$columns = [];
foreach (['d', 'i', 's', 'b', 't'] as $c) {
    $columns[] = new VynTsBatchColumnInfo('bt', $c);
}
$columns['gap'] = new VynTsBatchColumnInfo('other', 'x');
$table = $cluster->makeBatchTable($columns);
echo get_class($table), "\n";
$base = 1766397600; // 2025-12-22T10:00:00Z
$table->startRow(new VynTimestamp($base, 0));
var_dump($table->setDouble(0, 1.25), $table->setInt64(1, -(2 ** 40)), $table->setString(2, "a\0b"),
    $table->setBlob(3, ''), $table->setTimestamp(4, new VynTimestamp(5, 6)), $table->setInt64(5, 9));
$table->startRow(new VynTimestamp($base + 1, 500));
$table->setString(2, 'only a string');
var_dump($table->pushValues());
foreach ($cluster->makeQuery('SELECT * FROM bt')->rows() as $row) {
    echo implode(' | ', array_map(function ($p) {
        $v = $p->value();
        return $p->type() . ':' . ($v instanceof VynTimestamp ? "ts({$v->seconds()},{$v->nanoseconds()})" : show($v));
    }, $row)), "\n";
}
echo "other: ", $cluster->makeQuery('SELECT x FROM other')->rows()[0][0]->value(), "\n";

echo "-- asynchronous push\n";
for ($n = 0; $n < 100; $n++) {
    $table->startRow(new VynTimestamp($base + 100 + $n, 0));
    $table->setInt64(1, $n);
}
$table->pushValuesAsync();
$seen = 0;
for ($tries = 0; $tries < 200 && $seen < 102; $tries++) {
    $seen = count($cluster->makeQuery('SELECT i FROM bt')->rows());
    usleep(10000);
}
echo "rows visible: $seen\n";

echo "-- arguments\n";
vyntest_record(true);
$cases = [
    fn() => $table->setDouble(0, 1),
    fn() => $table->setInt64(1, 1.0),
    fn() => $table->setBlob('3', 5),
    fn() => $table->setString(2, 1),
    fn() => $table->setTimestamp('4', new VynTimestamp(1, 2)),
    fn() => $table->pushValues(1),
    fn() => $table->setBlob(3),
];
foreach ($cases as $case) {
    attempt($case);
}
foreach ([null, new stdClass()] as $bad) {
    try {
        $table->startRow($bad);
    } catch (TypeError $e) {
        echo "TypeError\n";
    }
}
echo "client calls: [", client_calls(), "]\n";

echo "-- what reached the client\n";
$table->startRow(new VynTimestamp(1, 2));
$table->setBlob(3, '');
$table->setString(2, "x\0y");
$table->setTimestamp(4, new VynTimestamp(1, 2));
foreach (vyntest_calls() as $call) {
    echo $call['function'], ' ', show(array_slice($call['args'], 1)), "\n";
}
echo "-- client refusals\n";
attempt(fn() => $table->setInt64(-1, 1));
attempt(fn() => $table->setDouble(1, 1.5));
?>
--EXPECTF--
VynTsBatchTable
NULL
NULL
NULL
NULL
NULL
NULL
NULL
3:ts(1766397600,0) | 5:'bt' | 0:1.25 | 2:-1099511627776 | 5:'a' . "\0" . 'b' | 1:NULL | 3:ts(5,6)
3:ts(1766397601,500) | 5:'bt' | 0:NULL | 2:NULL | 5:'only a string' | 1:NULL | 3:NULL
other: 9
-- asynchronous push
rows visible: 102
-- arguments
InvalidArgumentException: Argument num must be a double (code 0)
InvalidArgumentException: Argument num must be a integer (code 0)
InvalidArgumentException: Argument index must be a integer (code 0)
InvalidArgumentException: Argument string must be a string (code 0)
InvalidArgumentException: Argument index must be a integer (code 0)
InvalidArgumentException: Too many arguments, expected exactly 0 (code 0)
InvalidArgumentException: Not enough arguments, expected exactly 2 (code 0)
TypeError
TypeError
client calls: []
-- what reached the client
vyn_ts_batch_start_row ['timestamp' => ['seconds' => 1, 'nanoseconds' => 2]]
vyn_ts_batch_row_set_blob ['index' => 3, 'content' => '', 'content_length' => 0]
vyn_ts_batch_row_set_string ['index' => 2, 'content' => 'x' . "\0" . 'y', 'content_length' => 3]
vyn_ts_batch_row_set_timestamp ['index' => 4, 'value' => ['seconds' => 1, 'nanoseconds' => 2]]
-- client refusals
VynInputException: %s (code 0)
VynIncompatibleTypeException: %s (code 0)
