--TEST--
pushValuesAsync: a failed asynchronous push is the exception of the table's next push, once; that push's rows stay for another try
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
$cluster->makeQuery('CREATE TABLE af (x INT64)');
$table = $cluster->makeBatchTable([new VynTsBatchColumnInfo('af', 'x')]);
$base = 1766397600; // 2025-12-22T10:00:00Z
$table->startRow(new VynTimestamp($base, 0));
$table->setInt64(0, 1);
$cluster->makeQuery('DROP TABLE af');
var_dump($table->pushValuesAsync()); // queued: the failure comes later
$table->startRow(new VynTimestamp($base + 1, 0));
$table->setInt64(0, 2);
try {
    $table->pushValues(); // waits for the asynchronous push, and reports it
} catch (VynException $e) {
    echo get_class($e), ': ', $cluster->lastError(), "\n";
}
$cluster->makeQuery('CREATE TABLE af (x INT64)');
var_dump($table->pushValues()); // the rows of the refused push
foreach ($cluster->makeQuery('SELECT x FROM af')->rows() as $row) {
    echo $row[0]->value(), "\n";
}
$cluster->makeQuery('DROP TABLE af');
?>
--EXPECTF--
NULL
VynAliasNotFoundException: An entry matching the provided alias cannot be found. (an asynchronous push of 1 rows failed: An entry matching the provided alias cannot be found. (table 'af'))
NULL
2
