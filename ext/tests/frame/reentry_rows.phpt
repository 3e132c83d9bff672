--TEST--
Re-entry: the per-row methods of a batch table hold their log lines like every method, outermost or called by an output handler, and a refused call throws after its line
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
$cluster->makeQuery('CREATE TABLE rr (d DOUBLE, i INT64)');
$table = $cluster->makeBatchTable([new VynTsBatchColumnInfo('rr', 'd'), new VynTsBatchColumnInfo('rr', 'i')]);
ini_set('vynbase.log_level', 'debug');

echo "-- outermost: a refusal's line comes out before the catch runs; the row goes on\n";
$table->startRow(new VynTimestamp(10, 0));
try {
    $table->setInt64(0, 1);
} catch (VynException $e) {
    echo get_class($e), "\n";
}
$table->setDouble(0, 0.5);

echo "-- called by an output handler while an outer method's lines are written\n";
$lines = [];
ob_start(function (string $buffer) use (&$lines, $table) {
    static $nested = false;
    if (!$nested && $buffer !== '') {
        $nested = true;
        $table->startRow(new VynTimestamp(11, 0));
        $table->setInt64(1, 7);
        try {
            $table->setInt64(2, 1); // logs while the outer line is written
        } catch (VynException $e) {
            $lines[] = get_class($e) . "\n";
        }
    }
    $lines[] = $buffer;
    return '';
}, 1);
$cluster->blob('rr.first')->put('f');
$cluster->blob('rr.first')->remove();
ob_end_clean();
ini_set('vynbase.log_level', 'panic');
echo preg_replace('/^vyn: \S+ /m', '', implode('', $lines));

$table->pushValues();
foreach ($cluster->makeQuery('SELECT d, i FROM rr')->rows() as $row) {
    echo show($row[0]->value()), ' ', show($row[1]->value()), "\n";
}
?>
--EXPECTF--
-- outermost: a refusal's line comes out before the catch runs; the row goes on
vyn: %s warning: vyn_ts_batch_row_set_int64: The entry has a type incompatible with the operation. (column 0 is DOUBLE, not INT64)
VynIncompatibleTypeException
-- called by an output handler while an outer method's lines are written
VynInputException
debug: removed entry rr.first
warning: vyn_ts_batch_row_set_int64: The column index is out of range. (index 2 of 2 columns)
0.5 NULL
NULL 7
