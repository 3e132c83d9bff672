<?php
/*
 * vynbase against its peers on the same data, in one process: every figure
 * is the median of several runs timed with hrtime, printed as ns per
 * operation (per cell, per row), then each vynbase figure over its peer.
 *
 * Arguments: the redis port, the JSON file of bench/raw's figures, and the
 * URI of a local Redis Cluster (3 primaries, 3 replicas) for the networked
 * figures.
 */

const KEYS = 1000;
const VALUE_SIZE = 100;
const ROWS = 100000;
const BATCH = 1000;
const URI = 'vyn+embedded://demo';

[$script, $redisPort, $rawFile, $clusterUri, $aofPort] = $argv + [null, 0, '', '', 0];

$figures = [];
$notes = [];

function median(array $xs): float
{
    sort($xs);
    $n = count($xs);
    return $n % 2 ? $xs[intdiv($n, 2)] : ($xs[$n / 2 - 1] + $xs[$n / 2]) / 2;
}

/* $run(n) does n operations. Figures are taken by group, in rounds: each
 * round runs every figure of the group once, so that a figure and its peer
 * see the same moments of a busy machine. A figure is the median of its
 * $reps runs, in ns per operation, less the cost of an empty loop when $loop
 * is given. */
$group = [];
function measure(string $name, callable $run, int $n, int $reps = 7, float $loop = 0.0): void
{
    global $group;
    $group[] = [$name, $run, $n, $reps, $loop];
}

function run_group(): void
{
    global $group, $figures;
    foreach ($group as [, $run, $n]) {
        $run(min($n, 100)); // warm up
    }
    $times = [];
    $rounds = max(array_column($group, 3));
    for ($r = 0; $r < $rounds; $r++) {
        foreach ($group as $i => [, $run, $n, $reps]) {
            if ($r < $reps) {
                $start = hrtime(true);
                $run($n);
                $times[$i][] = (hrtime(true) - $start) / $n;
            }
        }
    }
    foreach ($group as $i => [$name, , , , $loop]) {
        $figures[$name] = max(median($times[$i]) - $loop, 0.0);
        printf("%s: %.1f ns/op\n", $name, $figures[$name]);
    }
    $group = [];
}

function note(string $name, float $value, string $unit): void
{
    global $notes;
    $notes[$name] = $value;
    printf("%s: %.1f %s\n", $name, $value, $unit);
}

$value = str_repeat('v', VALUE_SIZE);
$keys = [];
for ($i = 0; $i < KEYS; $i++) {
    $keys[] = "bench.key.$i";
}

/* ---- Loop and empty internal method call -------------------------------- */

measure('empty loop', function (int $n) {
    for ($i = 0; $i < $n; $i++) {
    }
}, 1000000);
run_group();
$loop = $figures['empty loop'];
$empty = new ArrayObject();
measure('empty internal method call (ArrayObject::count)', function (int $n) use ($empty) {
    for ($i = 0; $i < $n; $i++) {
        $empty->count();
    }
}, 1000000, 7, $loop);
/* What the engine itself spends on two things every get and every
 * construction include, for comparison with the targets below. */
measure('internal call returning a new 100-byte string (str_repeat)', function (int $n) {
    for ($i = 0; $i < $n; $i++) {
        str_repeat('v', VALUE_SIZE);
    }
}, 1000000, 7, $loop);
measure('new of an internal class with a constructor (new ArrayObject)', function (int $n) {
    for ($i = 0; $i < $n; $i++) {
        new ArrayObject();
    }
}, 1000000, 7, $loop);

/* ---- Persistent construction, beside the engine's own costs -------------- */

$keep = new VynCluster(URI); // the URI is in the table from here on
measure('persistent new VynCluster', function (int $n) {
    for ($i = 0; $i < $n; $i++) {
        new VynCluster(URI);
    }
}, 200000, 7, $loop);
run_group();

/* ---- Single blob calls --------------------------------------------------- */

$cluster = new VynCluster(URI);
$cluster->purgeAll(60);
$blobs = [];
foreach ($keys as $key) {
    $blobs[] = $cluster->blob($key);
    $blobs[count($blobs) - 1]->update($value);
}
foreach ($keys as $key) {
    apcu_store($key, $value);
}
$redis = new Redis();
$redis->connect('127.0.0.1', (int)$redisPort);
foreach ($keys as $key) {
    $redis->set($key, $value);
}

$ops = 200000;
measure('vynbase blob get', function (int $n) use ($blobs) {
    for ($i = 0; $i < $n; $i++) {
        $blobs[$i % KEYS]->get();
    }
}, $ops, 7, $loop);
measure('apcu_fetch', function (int $n) use ($keys) {
    for ($i = 0; $i < $n; $i++) {
        apcu_fetch($keys[$i % KEYS]);
    }
}, $ops, 7, $loop);
measure('vynbase blob update', function (int $n) use ($blobs, $value) {
    for ($i = 0; $i < $n; $i++) {
        $blobs[$i % KEYS]->update($value);
    }
}, $ops, 7, $loop);
measure('apcu_store', function (int $n) use ($keys, $value) {
    for ($i = 0; $i < $n; $i++) {
        apcu_store($keys[$i % KEYS], $value);
    }
}, $ops, 7, $loop);
measure('phpredis get', function (int $n) use ($redis, $keys) {
    for ($i = 0; $i < $n; $i++) {
        $redis->get($keys[$i % KEYS]);
    }
}, 20000, 5, $loop);
measure('phpredis set', function (int $n) use ($redis, $keys, $value) {
    for ($i = 0; $i < $n; $i++) {
        $redis->set($keys[$i % KEYS], $value);
    }
}, 20000, 5, $loop);

run_group();

/* ---- Batches of 1000 (per operation, results read) ----------------------- */

$batchRuns = 50;
measure('vynbase runBatch get, per op', function (int $n) use ($cluster, $keys) {
    for ($b = 0; $b < $n / BATCH; $b++) {
        $batch = new VynBatch();
        foreach ($keys as $key) {
            $batch->get($key);
        }
        $results = $cluster->runBatch($batch);
        for ($i = 0; $i < BATCH; $i++) {
            $results[$i];
        }
    }
}, $batchRuns * BATCH);
measure('vynbase runBatch update, per op', function (int $n) use ($cluster, $keys, $value) {
    for ($b = 0; $b < $n / BATCH; $b++) {
        $batch = new VynBatch();
        foreach ($keys as $key) {
            $batch->update($key, $value);
        }
        $results = $cluster->runBatch($batch);
        for ($i = 0; $i < BATCH; $i++) {
            $results[$i];
        }
    }
}, $batchRuns * BATCH);
measure('phpredis pipeline get, per op', function (int $n) use ($redis, $keys) {
    for ($b = 0; $b < $n / BATCH; $b++) {
        $pipe = $redis->pipeline();
        foreach ($keys as $key) {
            $pipe->get($key);
        }
        $results = $pipe->exec();
        for ($i = 0; $i < BATCH; $i++) {
            $results[$i];
        }
    }
}, 10 * BATCH, 5);
measure('phpredis pipeline set, per op', function (int $n) use ($redis, $keys, $value) {
    for ($b = 0; $b < $n / BATCH; $b++) {
        $pipe = $redis->pipeline();
        foreach ($keys as $key) {
            $pipe->set($key, $value);
        }
        $results = $pipe->exec();
        for ($i = 0; $i < BATCH; $i++) {
            $results[$i];
        }
    }
}, 10 * BATCH, 5);

run_group();

/* ---- The networked engine, beside phpredis on the same servers ---------- */

/* Single get and update, and batches of 1000, through vynbase on $uri and
 * through phpredis's $peer; $pipelined says whether the peer has pipelines
 * (RedisCluster has none: its batch peer is one mget/mset of 1000). */
function networked(string $label, string $uri, $peer, bool $pipelined, array $keys, string $value): void
{
    global $loop;
    $cluster = new VynCluster($uri);
    $cluster->purgeAll(60);
    $blobs = [];
    foreach ($keys as $key) {
        $blob = $cluster->blob($key);
        $blob->update($value);
        $blobs[] = $blob;
        $peer->set($key, $value);
    }
    $ops = 5000;
    measure("vynbase $label blob get", function (int $n) use ($blobs) {
        for ($i = 0; $i < $n; $i++) {
            $blobs[$i % KEYS]->get();
        }
    }, $ops, 5, $loop);
    measure("vynbase $label blob update", function (int $n) use ($blobs, $value) {
        for ($i = 0; $i < $n; $i++) {
            $blobs[$i % KEYS]->update($value);
        }
    }, $ops, 5, $loop);
    measure("phpredis $label get", function (int $n) use ($peer, $keys) {
        for ($i = 0; $i < $n; $i++) {
            $peer->get($keys[$i % KEYS]);
        }
    }, $ops, 5, $loop);
    measure("phpredis $label set", function (int $n) use ($peer, $keys, $value) {
        for ($i = 0; $i < $n; $i++) {
            $peer->set($keys[$i % KEYS], $value);
        }
    }, $ops, 5, $loop);
    foreach (['get', 'update'] as $kind) {
        measure("vynbase $label runBatch $kind, per op", function (int $n) use ($cluster, $keys, $value, $kind) {
            for ($b = 0; $b < $n / BATCH; $b++) {
                $batch = new VynBatch();
                foreach ($keys as $key) {
                    $kind === 'get' ? $batch->get($key) : $batch->update($key, $value);
                }
                $results = $cluster->runBatch($batch);
                for ($i = 0; $i < BATCH; $i++) {
                    $results[$i];
                }
            }
        }, 10 * BATCH, 5);
    }
    $pairs = array_fill_keys($keys, $value);
    measure("phpredis $label batch get, per op", function (int $n) use ($peer, $keys, $pipelined) {
        for ($b = 0; $b < $n / BATCH; $b++) {
            if ($pipelined) {
                $pipe = $peer->pipeline();
                foreach ($keys as $key) {
                    $pipe->get($key);
                }
                $results = $pipe->exec();
            } else {
                $results = $peer->mget($keys);
            }
            for ($i = 0; $i < BATCH; $i++) {
                $results[$i];
            }
        }
    }, 10 * BATCH, 5);
    measure("phpredis $label batch set, per op", function (int $n) use ($peer, $keys, $value, $pipelined, $pairs) {
        for ($b = 0; $b < $n / BATCH; $b++) {
            if ($pipelined) {
                $pipe = $peer->pipeline();
                foreach ($keys as $key) {
                    $pipe->set($key, $value);
                }
                // Each answer read, as of every batch here.
                $results = $pipe->exec();
                for ($i = 0; $i < BATCH; $i++) {
                    $results[$i];
                }
            } else {
                $peer->mset($pairs);
            }
        }
    }, 10 * BATCH, 5);
    run_group();
    $cluster->purgeAll(60);
}

networked('on one server', "vyn://127.0.0.1:$redisPort", $redis, true, $keys, $value);
/* The same on a server that keeps an append-only file, as the cluster's nodes
 * do: what a write costs where the data is kept. */
if ($aofPort) {
    $redisAof = new Redis();
    $redisAof->connect('127.0.0.1', (int)$aofPort);
    networked('on one server with AOF', "vyn://127.0.0.1:$aofPort", $redisAof, true, $keys, $value);
}
if ($clusterUri !== '') {
    $seeds = explode(',', substr($clusterUri, strlen('vyn://')));
    networked('on a 3+3 cluster', $clusterUri, new RedisCluster(null, $seeds), false, $keys, $value);
}

/* ---- Batch table insertion (per row) ------------------------------------- */

const STR10 = 'abcdefghij';
const BLOB16 = "0123456789abcdef";
$insertRuns = 0;
/* A table of $n rows filled through a batch table. */
function fill_vyn(VynCluster $cluster, string $name, int $n): void
{
    $cluster->makeQuery("CREATE TABLE $name (d DOUBLE, i INT64, s STRING, b BLOB)");
    $table = $cluster->makeBatchTable([
        new VynTsBatchColumnInfo($name, 'd'),
        new VynTsBatchColumnInfo($name, 'i'),
        new VynTsBatchColumnInfo($name, 's'),
        new VynTsBatchColumnInfo($name, 'b'),
    ]);
    for ($r = 0; $r < $n; $r++) {
        $table->startRow(new VynTimestamp(1700000000 + $r, 0));
        $table->setDouble(0, $r * 0.5);
        $table->setInt64(1, $r);
        $table->setString(2, STR10);
        $table->setBlob(3, BLOB16);
    }
    $table->pushValues();
}
measure('vynbase batch table insert, per row', function (int $n) use ($cluster, &$insertRuns) {
    fill_vyn($cluster, 'ins' . $insertRuns++, $n);
}, ROWS, 5);

$sqlite = new SQLite3(':memory:');
$sqliteRuns = 0;
measure('SQLite3 prepared insert in a transaction, per row', function (int $n) use ($sqlite, &$sqliteRuns) {
    $name = 'ins' . $sqliteRuns++;
    $sqlite->exec("CREATE TABLE $name (t INTEGER, d REAL, i INTEGER, s TEXT, b BLOB)");
    $sqlite->exec('BEGIN');
    $stmt = $sqlite->prepare("INSERT INTO $name VALUES (?, ?, ?, ?, ?)");
    for ($r = 0; $r < $n; $r++) {
        $stmt->bindValue(1, (1700000000 + $r) * 1000000000, SQLITE3_INTEGER);
        $stmt->bindValue(2, $r * 0.5, SQLITE3_FLOAT);
        $stmt->bindValue(3, $r, SQLITE3_INTEGER);
        $stmt->bindValue(4, STR10, SQLITE3_TEXT);
        $stmt->bindValue(5, BLOB16, SQLITE3_BLOB);
        $stmt->execute();
        $stmt->reset();
    }
    $sqlite->exec('COMMIT');
}, ROWS, 5);

run_group();

/* ---- Query of 100,000 rows of five columns (per cell) -------------------- */

/* The tables queried, ROWS rows each. */
fill_vyn($cluster, 'q', ROWS);
$sqlite->exec('CREATE TABLE q AS SELECT * FROM ins' . ($sqliteRuns - 1));
if ($sqlite->querySingle('SELECT count(*) FROM q') !== ROWS) {
    throw new RuntimeException('unexpected SQLite3 table');
}

$cells = ROWS * 5;
$selectVyn = 'SELECT $timestamp, d, i, s, b FROM q';
$memory = [];
measure('vynbase makeQuery + rows(), per cell', function (int $n) use ($cluster, $selectVyn, &$memory) {
    $before = memory_get_usage();
    $rows = $cluster->makeQuery($selectVyn)->rows();
    $memory['vyn'] = (memory_get_usage() - $before) / (count($rows) * 5);
    if (count($rows) !== ROWS || count($rows[0]) !== 5) {
        throw new RuntimeException('unexpected query result');
    }
}, $cells, 5);
measure('SQLite3 query + fetchArray, per cell', function (int $n) use ($sqlite, &$memory) {
    $before = memory_get_usage();
    $result = $sqlite->query('SELECT t, d, i, s, b FROM q');
    $rows = [];
    while (($row = $result->fetchArray(SQLITE3_NUM)) !== false) {
        $rows[] = $row;
    }
    $result->finalize();
    $memory['sqlite'] = (memory_get_usage() - $before) / (count($rows) * 5);
}, $cells, 5);

final class Cell
{
    public function __construct(public int $type, public mixed $value)
    {
    }
}
final class Stamp
{
    public function __construct(public int $seconds, public int $nanoseconds)
    {
    }
}
measure('userland table of small objects, per cell', function (int $n) use (&$memory) {
    $before = memory_get_usage();
    $rows = [];
    for ($r = 0; $r < ROWS; $r++) {
        $rows[] = [
            new Cell(3, new Stamp(1700000000 + $r, 0)),
            new Cell(0, $r * 0.5),
            new Cell(2, $r),
            new Cell(5, STR10),
            new Cell(1, BLOB16),
        ];
    }
    $memory['userland'] = (memory_get_usage() - $before) / (count($rows) * 5);
}, $cells, 5);
run_group();
note('vynbase query memory per cell', $memory['vyn'], 'bytes');
note('SQLite3 fetchArray memory per cell', $memory['sqlite'], 'bytes');
note('userland objects memory per cell', $memory['userland'], 'bytes');


/* ---- The client without PHP (bench/raw) ---------------------------------- */

$raw = [];
if ($rawFile !== '' && is_file($rawFile)) {
    foreach (json_decode(file_get_contents($rawFile), true)['benchmarks'] as $b) {
        $ns = $b['cpu_time'] * ['ns' => 1, 'us' => 1e3, 'ms' => 1e6, 's' => 1e9][$b['time_unit']];
        $per = isset($b['items_per_second']) ? 1e9 / $b['items_per_second'] : $ns;
        $name = explode('/', $b['name'])[0]; // less any "/min_time:..." suffix
        $raw[$name] = $per;
        $label = $name === 'raw_clock' ? 'wall clock read (every write takes one)' : "raw client $name";
        printf("%s: %.1f ns/op\n", $label, $per);
    }
}

/* ---- Ratios ------------------------------------------------------------- */

echo "\nratios\n";
function ratio(string $label, float $mine, float $peer, ?float $target = null): void
{
    $r = $peer > 0 ? $mine / $peer : INF;
    $verdict = $target === null ? '' : sprintf('  (target <= %.2f: %s)', $target, $r <= $target ? 'MET' : 'MISSED');
    printf("%s: %.3f%s\n", $label, $r, $verdict);
}
$f = $figures;
$emptyCall = $f['empty internal method call (ArrayObject::count)'];
ratio('blob get / apcu_fetch', $f['vynbase blob get'], $f['apcu_fetch'], 0.5);
ratio('blob update / apcu_store', $f['vynbase blob update'], $f['apcu_store'], 0.5);
ratio('blob get / phpredis get', $f['vynbase blob get'], $f['phpredis get']);
ratio('blob update / phpredis set', $f['vynbase blob update'], $f['phpredis set']);
ratio('runBatch get per op / phpredis pipeline get per op', $f['vynbase runBatch get, per op'], $f['phpredis pipeline get, per op']);
ratio('runBatch update per op / phpredis pipeline set per op', $f['vynbase runBatch update, per op'], $f['phpredis pipeline set, per op']);
ratio('runBatch get per op / blob get', $f['vynbase runBatch get, per op'], $f['vynbase blob get'], 0.5);
ratio('runBatch update per op / blob update', $f['vynbase runBatch update, per op'], $f['vynbase blob update'], 0.5);
ratio('query per cell / SQLite3 fetchArray per cell', $f['vynbase makeQuery + rows(), per cell'], $f['SQLite3 query + fetchArray, per cell'], 0.5);
ratio('query per cell / userland objects per cell', $f['vynbase makeQuery + rows(), per cell'], $f['userland table of small objects, per cell']);
ratio('query memory per cell / SQLite3', $notes['vynbase query memory per cell'], $notes['SQLite3 fetchArray memory per cell']);
ratio('query memory per cell / userland objects', $notes['vynbase query memory per cell'], $notes['userland objects memory per cell']);
ratio('batch table insert per row / SQLite3 prepared insert per row', $f['vynbase batch table insert, per row'], $f['SQLite3 prepared insert in a transaction, per row'], 0.1);
ratio('persistent new VynCluster / empty internal method call', $f['persistent new VynCluster'], $emptyCall, 3.0);
ratio('  for comparison: new ArrayObject / empty internal method call', $f['new of an internal class with a constructor (new ArrayObject)'], $emptyCall);
ratio('  for comparison: a new 100-byte string (str_repeat) / empty internal method call', $f['internal call returning a new 100-byte string (str_repeat)'], $emptyCall);
foreach (['on one server', 'on one server with AOF', 'on a 3+3 cluster'] as $where) {
    if (!isset($f["vynbase $where blob get"])) {
        continue;
    }
    ratio("$where: blob get / phpredis get", $f["vynbase $where blob get"], $f["phpredis $where get"], 1.0);
    ratio("$where: blob update / phpredis set", $f["vynbase $where blob update"], $f["phpredis $where set"], 1.25);
    $peerBatch = $where === 'on a 3+3 cluster' ? 'mget/mset of 1000' : 'pipeline of 1000';
    ratio("$where: runBatch get per op / phpredis $peerBatch per op", $f["vynbase $where runBatch get, per op"], $f["phpredis $where batch get, per op"], 1.0);
    ratio("$where: runBatch update per op / phpredis $peerBatch per op", $f["vynbase $where runBatch update, per op"], $f["phpredis $where batch set, per op"], 1.0);
    ratio("$where: runBatch get per op / blob get", $f["vynbase $where runBatch get, per op"], $f["vynbase $where blob get"], 0.1);
    ratio("$where: runBatch update per op / blob update", $f["vynbase $where runBatch update, per op"], $f["vynbase $where blob update"], 0.1);
}
$pairs = [
    'get' => ['vynbase blob get', 'raw_get'],
    'update' => ['vynbase blob update', 'raw_update'],
    'batch get per op' => ['vynbase runBatch get, per op', 'raw_batch_get'],
    'batch update per op' => ['vynbase runBatch update, per op', 'raw_batch_update'],
    'query per cell' => ['vynbase makeQuery + rows(), per cell', 'raw_query'],
];
foreach ($pairs as $label => [$php, $client]) {
    if (!isset($raw[$client])) {
        continue;
    }
    $overhead = $f[$php] - $raw[$client];
    printf("binding overhead, %s: %.1f ns/op\n", $label, $overhead);
    if ($label === 'get' || $label === 'update') {
        ratio("binding overhead $label / empty internal method call", $overhead, $emptyCall, 2.0);
    }
}
