--TEST--
Queries end to end: create, insert, select with range, where, group by, aggregates, order, limit; errors
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);

function dump_query(VynQuery $q): void
{
    echo '  ', implode(' | ', $q->columnNames()), "\n";
    foreach ($q->rows() as $row) {
        echo '  ', implode(' | ', array_map(function (VynQueryPoint $p) {
            $v = $p->value();
            if ($v instanceof VynTimestamp) {
                return gmdate('Y-m-d\TH:i:s', $v->seconds()) . ($v->nanoseconds() ? '.' . $v->nanoseconds() : '');
            }
            return show($v);
        }, $row)), "\n";
    }
}

$create = $cluster->makeQuery('CREATE TABLE lang (price DOUBLE, qty INT64, label STRING, raw BLOB, seen TIMESTAMP)');
echo "create: ", count($create->columnNames()), " columns\n";
$cluster->makeQuery("INSERT INTO lang (\$timestamp, price, qty, label) VALUES
    (2026-12-22T10:00:00Z, 1.5, 3, 'first'),
    (2026-12-22T10:30:00Z, 2.5, 4, 'it''s'),
    (2026-12-22T11:15:00Z, 4.0, -1, 'third')");
$cluster->makeQuery("INSERT INTO lang (\$timestamp, seen) VALUES (2026-12-22T09:00:00.5Z, 2026-01-02T03:04:05Z)");

echo "-- everything, in time order\n";
dump_query($cluster->makeQuery('SELECT * FROM lang ORDER BY $timestamp'));
echo "-- range is half-open, where\n";
dump_query($cluster->makeQuery('select $timestamp, qty from lang in range (2026-12-22T10:00:00Z, 2026-12-22T11:15:00Z) where qty > 0'));
dump_query($cluster->makeQuery('SELECT label FROM lang WHERE label IS NOT NULL AND (qty < 0 OR price = 1.5)'));
echo "-- aggregates, per table and per bucket\n";
dump_query($cluster->makeQuery('SELECT count(*), count(qty), sum(qty), min(price), max(price), avg(price), first(label), last(label) FROM lang'));
dump_query($cluster->makeQuery('SELECT $timestamp, count(qty) AS n, sum(price) FROM lang IN RANGE (2026-12-22, +1d) GROUP BY 1h'));
echo "-- order, limit, offset\n";
dump_query($cluster->makeQuery('SELECT qty FROM lang WHERE qty IS NOT NULL ORDER BY $timestamp DESC LIMIT 2 OFFSET 1'));
$q = $cluster->makeQuery('SELECT qty FROM lang');
echo "scanned: ", $q->scannedPointCount(), "\n";

echo "-- errors\n";
$bad = [
    'SELECT FROM lang',
    'SELECT nope FROM lang',
    'SELECT * FROM missing_table',
    'SELECT sum(label) FROM lang',
    'CREATE TABLE lang (a DOUBLE)',
];
foreach ($bad as $text) {
    try {
        $cluster->makeQuery($text);
        echo "no exception\n";
    } catch (VynException $e) {
        echo get_class($e), ', lastError names the place: ', show($cluster->lastError() !== ''), "\n";
    }
}
$cluster->makeQuery('DROP TABLE lang');
attempt(fn() => $cluster->makeQuery('SELECT * FROM lang'));
?>
--EXPECTF--
create: 0 columns
-- everything, in time order
  $timestamp | $table | price | qty | label | raw | seen
  2026-12-22T09:00:00.500000000 | 'lang' | NULL | NULL | NULL | NULL | 2026-01-02T03:04:05
  2026-12-22T10:00:00 | 'lang' | 1.5 | 3 | 'first' | NULL | NULL
  2026-12-22T10:30:00 | 'lang' | 2.5 | 4 | 'it\'s' | NULL | NULL
  2026-12-22T11:15:00 | 'lang' | 4.0 | -1 | 'third' | NULL | NULL
-- range is half-open, where
  $timestamp | qty
  2026-12-22T10:00:00 | 3
  2026-12-22T10:30:00 | 4
  label
  'first'
  'third'
-- aggregates, per table and per bucket
  %s
  4 | 3 | 6 | 1.5 | 4.0 | 2.6666666666666665 | 'first' | 'third'
  $timestamp | n | %s
  2026-12-22T09:00:00 | 0 | NULL
  2026-12-22T10:00:00 | 2 | 4.0
  2026-12-22T11:00:00 | 1 | 4.0
-- order, limit, offset
  qty
  4
  3
scanned: %d
-- errors
VynInputException, lastError names the place: true
VynInputException, lastError names the place: true
VynAliasNotFoundException, lastError names the place: true
VynInputException, lastError names the place: true
VynAliasAlreadyExistsException, lastError names the place: true
VynAliasNotFoundException: %s (code 0)
