<?php
/*
 * Time series on the local Redis Cluster against SQLite3 (in memory) and a
 * Redis stream, one run on the same rows: 1,000,000 rows of a time, a
 * double and an integer. Figures are printed, never checked.
 *
 * Arguments: the port of a single redis-server (for the stream, and the same
 * rows once more for a fair memory figure) and the URI
 * of the Redis Cluster.
 */

const ROWS = 1000000;
const PUSH_EVERY = 100000;
const BASE = 1797933600; // 2026-12-22T10:00:00Z; a row every 100 ms after it

[$script, $redisPort, $clusterUri] = $argv + [null, 0, ''];

function seconds(callable $run): float
{
    $start = hrtime(true);
    $run();
    return (hrtime(true) - $start) / 1e9;
}

/* used_memory summed over the primaries the URI names, or over one server. */
function used_memory(array $nodes): int
{
    $total = 0;
    foreach ($nodes as [$host, $port]) {
        $redis = new Redis();
        $redis->connect($host, (int) $port, 2.0);
        if ($redis->info('replication')['role'] === 'master') {
            $total += (int) $redis->info('memory')['used_memory'];
        }
        $redis->close();
    }
    return $total;
}

function row_time(int $r): array
{
    return [BASE + intdiv($r, 10), ($r % 10) * 100000000];
}

/* The rows through a batch table into bench_series, pushed every PUSH_EVERY.
 * Asynchronously: a background worker sends each push while the loop fills
 * the next rows, so the network and the servers overlap the script's work
 * instead of stopping it. The closing pushValues() waits for them all and
 * throws if one failed. */
function batch_insert(VynCluster $cluster): void
{
    $table = $cluster->makeBatchTable([
        new VynTsBatchColumnInfo('bench_series', 'd'),
        new VynTsBatchColumnInfo('bench_series', 'i'),
    ]);
    for ($r = 0; $r < ROWS; $r++) {
        [$s, $ns] = row_time($r);
        $table->startRow(new VynTimestamp($s, $ns));
        $table->setDouble(0, $r * 0.25);
        $table->setInt64(1, $r);
        if (($r + 1) % PUSH_EVERY === 0) {
            $table->pushValuesAsync();
        }
    }
    $table->pushValues();
}

$figures = [];
function figure(string $name, float $value, string $unit): void
{
    global $figures;
    $figures[$name] = $value;
    printf("%s: %s %s\n", $name, $unit === 'rows/s' ? number_format($value, 0) : sprintf('%.4f', $value), $unit);
}

$nodes = array_map(fn ($n) => explode(':', $n), explode(',', substr($clusterUri, strlen('vyn://'))));
$cluster = new VynCluster($clusterUri);
$cluster->makeQuery('DROP TABLE IF EXISTS bench_series');
$cluster->makeQuery('CREATE TABLE bench_series (d DOUBLE, i INT64)');
$before = used_memory($nodes);

/* ---- inserts ------------------------------------------------------------- */

$t = seconds(fn () => batch_insert($cluster));
figure('vynbase batch table insert into the cluster', ROWS / $t, 'rows/s');
$vynBytes = (used_memory($nodes) - $before) / ROWS;

$sqlite = new SQLite3(':memory:');
$sqlite->exec('CREATE TABLE bench_series (t INTEGER, d REAL, i INTEGER)');
$t = seconds(function () use ($sqlite) {
    $sqlite->exec('BEGIN');
    $stmt = $sqlite->prepare('INSERT INTO bench_series VALUES (?, ?, ?)');
    for ($r = 0; $r < ROWS; $r++) {
        [$s, $ns] = row_time($r);
        $stmt->bindValue(1, $s * 1000000000 + $ns, SQLITE3_INTEGER);
        $stmt->bindValue(2, $r * 0.25, SQLITE3_FLOAT);
        $stmt->bindValue(3, $r, SQLITE3_INTEGER);
        $stmt->execute();
        $stmt->reset();
    }
    $sqlite->exec('COMMIT');
});
figure('SQLite3 prepared insert in a transaction (in memory)', ROWS / $t, 'rows/s');

$redis = new Redis();
$redis->connect('127.0.0.1', (int) $redisPort, 2.0);
$redis->del('bench_series');
$streamBefore = used_memory([['127.0.0.1', $redisPort]]);
$t = seconds(function () use ($redis) {
    for ($r = 0; $r < ROWS; $r += 1000) {
        $pipe = $redis->pipeline();
        for ($k = $r; $k < min($r + 1000, ROWS); $k++) {
            [$s, $ns] = row_time($k);
            $pipe->xAdd('bench_series', ($s * 1000 + intdiv($ns, 1000000)) . '-0',
                ['d' => $k * 0.25, 'i' => $k]);
        }
        $pipe->exec();
    }
});
figure('phpredis pipelined XADD into a stream (one server)', ROWS / $t, 'rows/s');
$streamBytes = (used_memory([['127.0.0.1', $redisPort]]) - $streamBefore) / ROWS;

/* The cluster's figure carries three primaries' share of the rows each with
 * its own keys, index and replication backlog; the same rows on the stream's
 * server, after its baseline, compare like with like. */
$single = new VynCluster("vyn://127.0.0.1:$redisPort");
$single->makeQuery('DROP TABLE IF EXISTS bench_series');
$single->makeQuery('CREATE TABLE bench_series (d DOUBLE, i INT64)');
$singleBefore = used_memory([['127.0.0.1', $redisPort]]);
$t = seconds(fn () => batch_insert($single));
figure('vynbase batch table insert into one server', ROWS / $t, 'rows/s');
$singleBytes = (used_memory([['127.0.0.1', $redisPort]]) - $singleBefore) / ROWS;

/* ---- queries ------------------------------------------------------------- */

$check = $cluster->makeQuery('SELECT count(*), sum(i) FROM bench_series')->rows()[0];
if ($check[0]->value() !== ROWS || $check[1]->value() !== ROWS * (ROWS - 1) / 2) {
    throw new RuntimeException('the cluster does not hold the rows pushed');
}
$best = function (callable $run, int $times = 5): float {
    $all = [];
    for ($n = 0; $n < $times; $n++) {
        $all[] = seconds($run);
    }
    sort($all);
    return $all[intdiv($times, 2)];
};
$groups = 0;
figure('vynbase SELECT avg(d) GROUP BY 1h, all rows', $best(function () use ($cluster, &$groups) {
    $groups = count($cluster->makeQuery('SELECT $timestamp, avg(d) FROM bench_series GROUP BY 1h')->rows());
}), 's');
$sqliteGroups = 0;
figure('SQLite3 avg(d) GROUP BY the hour, all rows', $best(function () use ($sqlite, &$sqliteGroups) {
    $result = $sqlite->query('SELECT t / 3600000000000, avg(d) FROM bench_series GROUP BY 1');
    $sqliteGroups = 0;
    while ($result->fetchArray(SQLITE3_NUM) !== false) {
        $sqliteGroups++;
    }
}), 's');
if ($groups !== $sqliteGroups) {
    throw new RuntimeException("$groups groups against SQLite3's $sqliteGroups");
}
$span = intdiv(ROWS, 10); // seconds the rows cover
$from = gmdate('Y-m-d\TH:i:s\Z', BASE + intdiv($span, 2));
$onePercent = intdiv($span, 100) . 's';
/* Ranges of 0.1 %, 1 % and 10 % of the rows from the middle: the time should grow with the range. */
foreach (['0.1' => 1000, '1' => 100, '10' => 10] as $percent => $part) {
    $length = intdiv($span, $part) . 's';
    figure("vynbase SELECT avg(d) GROUP BY 1h, a range of $percent % of the rows", $best(function () use ($cluster, $from, $length) {
        $cluster->makeQuery("SELECT \$timestamp, avg(d) FROM bench_series IN RANGE ($from, +$length) GROUP BY 1h");
    }), 's');
}
figure('vynbase SELECT d, i of all rows', $best(function () use ($cluster) {
    $cluster->makeQuery('SELECT d, i FROM bench_series');
}, 3), 's');
figure('vynbase SELECT d, i of a range of 1 % of the rows', $best(function () use ($cluster, $from, $onePercent) {
    $cluster->makeQuery("SELECT d, i FROM bench_series IN RANGE ($from, +$onePercent)");
}), 's');

figure('bytes per row on the cluster\'s primaries (INFO memory)', $vynBytes, 'bytes');
figure('bytes per row on the stream\'s server (INFO memory)', $singleBytes, 'bytes');
figure('bytes per stream entry (INFO memory)', $streamBytes, 'bytes');

/* ---- ratios -------------------------------------------------------------- */

echo "\nratios\n";
function ratio(string $label, float $mine, float $peer, string $target): void
{
    printf("%s: %.3f  (target %s)\n", $label, $peer > 0 ? $mine / $peer : INF, $target);
}
$f = $figures;
ratio('batch table insert / SQLite3 insert (rows/s)', $f['vynbase batch table insert into the cluster'],
    $f['SQLite3 prepared insert in a transaction (in memory)'], '>= 4');
ratio('batch table insert / phpredis XADD (rows/s)', $f['vynbase batch table insert into the cluster'],
    $f['phpredis pipelined XADD into a stream (one server)'], '>= 10');
ratio('GROUP BY 1h time / SQLite3', $f['vynbase SELECT avg(d) GROUP BY 1h, all rows'],
    $f['SQLite3 avg(d) GROUP BY the hour, all rows'], '<= 1.0');
foreach (['0.1' => '0.001', '1' => '0.01', '10' => '0.1'] as $percent => $share) {
    ratio("GROUP BY 1h over $percent % / over all rows", $f["vynbase SELECT avg(d) GROUP BY 1h, a range of $percent % of the rows"],
        $f['vynbase SELECT avg(d) GROUP BY 1h, all rows'], "about $share and up");
}
ratio('rows of 1 % / rows of all', $f['vynbase SELECT d, i of a range of 1 % of the rows'],
    $f['vynbase SELECT d, i of all rows'], 'about 0.01 and up');
ratio('bytes per row on the cluster / per stream entry', $vynBytes, $streamBytes, 'report');
ratio('bytes per row on one server / per stream entry', $singleBytes, $streamBytes, 'report');
$cluster->makeQuery('DROP TABLE bench_series');
$single->makeQuery('DROP TABLE bench_series');
$redis->del('bench_series');
