<?php
/*
 * vynbase quickstart: connect to a cluster and look around.
 *
 * vyn+embedded://demo is a cluster held inside this PHP process: it needs
 * no server, and its data is private to the process and gone when it ends.
 */

// Show the client library's informational lines (connect, purge, close).
ini_set('vynbase.log_level', 'info');

$uri = 'vyn+embedded://demo';
echo "Connecting to $uri\n";
$cluster = new VynCluster($uri);

echo "\nWhat phpinfo() says about vynbase:\n";
$extension = new ReflectionExtension('vynbase');
ob_start();
$extension->info();
foreach (explode("\n", trim(ob_get_clean())) as $line) {
    echo "  $line\n";
}

echo "\nLast error before anything went wrong: ", var_export($cluster->lastError(), true), "\n";

echo "\nA URI the client refuses:\n";
try {
    new VynCluster('vyn://no-port-here');
} catch (InvalidArgumentException $e) {
    echo "  ", get_class($e), ": ", $e->getMessage(), "\n";
}

echo "\nPurging the cluster (logged at warning):\n";
$cluster->purgeAll();

echo "\nA second VynCluster on the same URI reuses this thread's connection.\n";
$again = new VynCluster($uri);
ini_set('vynbase.log_level', 'panic');

echo "\nA blob that expires in an hour, tagged 'greetings':\n";
$blob = $cluster->blob('quickstart.hello');
$blob->put('Hello, vynbase!', time() + 3600);
$blob->attachTag('greetings');
echo "  get(): ", $blob->get(), "\n";
echo "  expires in about ", round(($blob->getExpiryTime() - time()) / 60), " minutes\n";

echo "\nAn integer counter, also tagged:\n";
$counter = $cluster->integer('quickstart.visits');
$counter->update(41);
$counter->attachTags(['greetings', 'counters']);
echo "  add(1): ", $counter->add(1), "\n";
echo "  its tags:";
foreach ($counter->getTags() as $tag) {
    echo ' ', $tag->alias();
}
echo "\n";

echo "\nWhat carries the tag 'greetings':\n";
foreach ($cluster->tag('greetings')->getEntries() as $entry) {
    echo "  ", get_class($entry), ' ', $entry->alias(), "\n";
}

echo "\nA batch: three operations in one client call:\n";
$batch = new VynBatch();
$batch->get('quickstart.hello');
$batch->update('quickstart.second', 'written by a batch');
$batch->get('quickstart.missing');
$results = $cluster->runBatch($batch);
echo "  ", count($results), " results\n";
echo "  [0] ", var_export($results[0], true), "\n";
echo "  [1] ", var_export($results[1], true), " (true: the update created the entry)\n";
try {
    $results[2];
} catch (VynAliasNotFoundException $e) {
    echo "  [2] ", get_class($e), ": ", $e->getMessage(), "\n";
}

echo "\nA time series, written with a query and read back:\n";
$cluster->makeQuery('CREATE TABLE quickstart.weather (temperature DOUBLE, station STRING)');
$cluster->makeQuery("INSERT INTO quickstart.weather (\$timestamp, temperature, station) VALUES
    (2026-12-22T06:00:00Z, -1.5, 'north'), (2026-12-22T12:00:00Z, 4.25, 'north')");
$query = $cluster->makeQuery('SELECT $timestamp, temperature FROM quickstart.weather');
echo "  ", implode(' | ', $query->columnNames()), "\n";
foreach ($query->rows() as [$time, $temperature]) {
    echo "  ", gmdate('Y-m-d H:i', $time->value()->seconds()), ' | ', $temperature->value(), "\n";
}

echo "\nMore rows through a batch table, then an aggregate:\n";
$table = $cluster->makeBatchTable([
    new VynTsBatchColumnInfo('quickstart.weather', 'temperature'),
    new VynTsBatchColumnInfo('quickstart.weather', 'station'),
]);
foreach ([18 => 2.0, 21 => 0.5] as $hour => $celsius) {
    $table->startRow(new VynTimestamp(gmmktime($hour, 0, 0, 12, 22, 2026), 0));
    $table->setDouble(0, $celsius);
    $table->setString(1, 'north');
}
$table->pushValues();
$row = $cluster->makeQuery('SELECT count(temperature), avg(temperature) FROM quickstart.weather')->rows()[0];
echo "  ", $row[0]->value(), " readings, average ", $row[1]->value(), "\n";

$blob->remove();
$counter->remove();
$cluster->blob('quickstart.second')->remove();
$cluster->makeQuery('DROP TABLE quickstart.weather');
echo "\nDone.\n";
