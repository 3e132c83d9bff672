<?php
/*
 * Batches: several blob operations carried out in one client call, in
 * order; each result is read by its position.
 */
$cluster = new VynCluster('vyn+embedded://demo');
$cluster->blob('batch.config')->put('colour=blue');
$cluster->blob('batch.counter')->put('7');

$batch = new VynBatch();
$batch->get('batch.config');                       // 0: the content
$batch->put('batch.new', 'fresh');                 // 1: null
$batch->update('batch.config', 'colour=green');    // 2: false (replaced), true when created
$batch->compareAndSwap('batch.counter', '8', '7'); // 3: null when swapped
$batch->compareAndSwap('batch.counter', '9', '7'); // 4: the current content when it differs
$batch->getAndUpdate('batch.counter', '10');       // 5: the previous content
$batch->get('batch.missing');                      // 6: fails, the others still run
$batch->put('batch.new', 'again');                 // 7: fails: the alias exists now

$results = $cluster->runBatch($batch);
echo count($results), " results\n";
for ($i = 0; $i < count($results); $i++) {
    try {
        $outcome = var_export($results[$i], true);
    } catch (VynException $e) {
        $outcome = get_class($e);               // a failure is thrown when it is read
    }
    echo "$i: $outcome\n";
}
var_dump(isset($results[6]), isset($results[8]));

echo "after the run: ", $cluster->blob('batch.config')->get(), ', ',
    $cluster->blob('batch.counter')->get(), "\n";

try {
    $results[0] = 'x';
} catch (BadFunctionCallException $e) {
    echo $e->getMessage(), "\n";
}
