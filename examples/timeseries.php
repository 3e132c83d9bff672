<?php
/*
 * Time-series insertion with a batch table: rows are collected on the
 * client and inserted by a push.
 */
$cluster = new VynCluster('vyn+embedded://demo');
$cluster->makeQuery('CREATE TABLE trades (symbol STRING, price DOUBLE, volume INT64, venue BLOB)');
$cluster->makeQuery('CREATE TABLE quotes (bid DOUBLE)');

function count_rows(VynCluster $cluster, string $table): int
{
    return count($cluster->makeQuery("SELECT \$timestamp FROM $table")->rows());
}

// One column info per column to fill; a column's index is its position.
$table = $cluster->makeBatchTable([
    new VynTsBatchColumnInfo('trades', 'symbol'),   // 0
    new VynTsBatchColumnInfo('trades', 'price'),    // 1
    new VynTsBatchColumnInfo('trades', 'volume'),   // 2
    new VynTsBatchColumnInfo('quotes', 'bid'),      // 3: another table
]);

$start = 1782900000; // 2026-07-01T10:00:00Z
$table->startRow(new VynTimestamp($start, 0));
$table->setString(0, 'VYN');
$table->setDouble(1, 12.5);
$table->setInt64(2, 300);
$table->setDouble(3, 12.4);
$table->startRow(new VynTimestamp($start + 1, 500000000));
$table->setString(0, 'VYN');
$table->setDouble(1, 12.75);                        // volume left out: absent
$table->startRow(new VynTimestamp($start + 2, 0));
$table->setDouble(3, 12.6);                         // only quotes: no row in trades

echo "before the push: ", count_rows($cluster, 'trades'), " trades\n";
$table->pushValues();
echo "after the push: ", count_rows($cluster, 'trades'), " trades, ",
    count_rows($cluster, 'quotes'), " quotes\n";
foreach ($cluster->makeQuery('SELECT $timestamp, symbol, price, volume FROM trades')->rows() as $row) {
    $time = $row[0]->value();
    echo '  ', gmdate('H:i:s', $time->seconds()), sprintf('.%09d ', $time->nanoseconds()),
        $row[1]->value(), ' ', $row[2]->value(), ' ', var_export($row[3]->value(), true), "\n";
}

echo "-- refusals\n";
$attempts = [
    fn() => $table->setDouble(1, 13.0),            // no row started since the push
    fn() => $table->startRow(new VynTimestamp($start + 10, 0)),
    fn() => $table->setInt64(1, 13),               // column 1 is DOUBLE
    fn() => $table->setDouble(9, 13.0),            // there is no column 9
    fn() => $table->setDouble(1, 13),              // a PHP int is not a float
];
foreach ($attempts as $attempt) {
    try {
        $attempt();
        echo "  accepted\n";
    } catch (Exception $e) {
        echo '  ', get_class($e), ': ', $e->getMessage(), "\n";
    }
}

echo "-- asynchronous push\n";
$table = $cluster->makeBatchTable([new VynTsBatchColumnInfo('trades', 'price')]);
for ($i = 0; $i < 100; $i++) {
    $table->startRow(new VynTimestamp($start + 60 + $i, 0));
    $table->setDouble(0, 13.0 + $i / 100);
}
$table->pushValuesAsync();  // returns at once; a background worker inserts
unset($table);              // releasing the table waits for its pushes
echo "trades now: ", count_rows($cluster, 'trades'), "\n";

echo "-- rows never pushed are dropped\n";
$table = $cluster->makeBatchTable([new VynTsBatchColumnInfo('trades', 'price')]);
$table->startRow(new VynTimestamp($start + 3600, 0));
$table->setDouble(0, 99.0);
unset($table);              // released without a push
echo "trades now: ", count_rows($cluster, 'trades'), "\n";
