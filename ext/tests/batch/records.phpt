--TEST--
Batch records as the client receives them; argument checks; batches without an operation list
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
$batch = new VynBatch();
var_dump($batch->get('r.alias'));
var_dump($batch->put('r.put', "a\0b"));
$batch->put('r.put', '', 60);
$batch->update('r.upd', 'u', 0);
$batch->compareAndSwap('r.cas', 'new', 'old', 5);
$batch->getAndUpdate('r.gau', 'g');
$batch->get('r.put');
vyntest_record(true);
$result = $cluster->runBatch($batch);
$calls = vyntest_calls();
echo implode(' ', array_column($calls, 'function')), "\n";
foreach ($calls as $call) {
    echo $call['function'], ' ', show(array_slice($call['args'], 1)), "\n";
}

echo "-- argument checks\n";
vyntest_record(true);
$cases = [
    fn() => $batch->get(5),
    fn() => $batch->put('a', null),
    fn() => $batch->put(1, null),
    fn() => $batch->put('a', 'b', '60'),
    fn() => $batch->put('a', 'b', null),
    fn() => $batch->update('a', 1),
    fn() => $batch->getAndUpdate('a', 'b', 1.5),
    fn() => $batch->compareAndSwap('a', 'b'),
    fn() => $batch->compareAndSwap('a', 'b', 'c', 1, 2),
    fn() => $batch->compareAndSwap('a', 'b', 3),
    fn() => $batch->get(),
    fn() => $batch->put('a', 'b', 1, 2),
    fn() => new VynBatch(1),
    fn() => $cluster->runBatch(),
    fn() => $cluster->runBatch(null),
    fn() => $cluster->runBatch([]),
    fn() => $cluster->runBatch($cluster->blob('x')),
];
foreach ($cases as $case) {
    try {
        $case();
        echo "no exception\n";
    } catch (TypeError $e) {
        echo "TypeError\n";
    } catch (Throwable $e) {
        echo get_class($e), ': ', $e->getMessage(), "\n";
    }
}
echo "nothing appended: ", count($cluster->runBatch($batch)), " operations; client calls: [", client_calls(), "]\n";

echo "-- growing keeps order\n";
$many = new VynBatch();
for ($i = 0; $i < 40; $i++) {
    $many->put("r.many.$i", "v$i");
}
for ($i = 0; $i < 40; $i++) {
    $many->get("r.many.$i");
}
$got = $cluster->runBatch($many);
$ok = count($got) === 80;
for ($i = 0; $i < 40; $i++) {
    $ok = $ok && $got[$i] === null && $got[40 + $i] === "v$i";
}
echo "80 in order: ", show($ok), "\n";

echo "-- no operation list\n";
class LazyBatch extends VynBatch
{
    public function __construct() {}
}
$lazy = new LazyBatch();
attempt(fn() => $lazy->get('a'));
attempt(fn() => $cluster->runBatch($lazy));
$gone = new VynBatch();
$gone->put('a', 'b');
$gone->__destruct();
$gone->__destruct();
attempt(fn() => $gone->put('a', 'b'));
attempt(fn() => $cluster->runBatch($gone));
$gone->__construct();
$gone->get('r.put');
echo "constructed again: ", count($cluster->runBatch($gone)), "\n";
class Sub extends VynBatch {}
$sub = new Sub();
$sub->get('r.put');
echo "subclass runs: ", show($cluster->runBatch($sub)[0]), "\n";
?>
--EXPECT--
NULL
NULL
vyn_init_operations vyn_run_batch
vyn_init_operations ['count' => 7]
vyn_run_batch ['operations' => [0 => ['kind' => 0, 'alias' => 'r.alias'], 1 => ['kind' => 1, 'alias' => 'r.put', 'content' => 'a' . "\0" . 'b', 'expiry_ms' => 0], 2 => ['kind' => 1, 'alias' => 'r.put', 'content' => '', 'expiry_ms' => 60000], 3 => ['kind' => 2, 'alias' => 'r.upd', 'content' => 'u', 'expiry_ms' => 0], 4 => ['kind' => 4, 'alias' => 'r.cas', 'content' => 'new', 'comparand' => 'old', 'expiry_ms' => 5000], 5 => ['kind' => 5, 'alias' => 'r.gau', 'content' => 'g', 'expiry_ms' => 0], 6 => ['kind' => 0, 'alias' => 'r.put']], 'count' => 7]
-- argument checks
InvalidArgumentException: Argument alias must be a string
InvalidArgumentException: Argument content must be a string
InvalidArgumentException: Argument alias must be a string
InvalidArgumentException: Argument expiry must be a integer
InvalidArgumentException: Argument expiry must be a integer
InvalidArgumentException: Argument content must be a string
InvalidArgumentException: Argument expiry must be a integer
InvalidArgumentException: Not enough arguments, expected at least 3
InvalidArgumentException: Too many arguments, expected at most 4
InvalidArgumentException: Argument comparand must be a string
InvalidArgumentException: Not enough arguments, expected exactly 1
InvalidArgumentException: Too many arguments, expected at most 3
InvalidArgumentException: Too many arguments, expected exactly 0
InvalidArgumentException: Not enough arguments, expected exactly 1
TypeError
TypeError
TypeError
nothing appended: 7 operations; client calls: [vyn_init_operations vyn_run_batch vyn_release]
-- growing keeps order
80 in order: true
-- no operation list
BadFunctionCallException: VynBatch has no operation list: it was never constructed, or it was destroyed (code 0)
BadFunctionCallException: VynBatch has no operation list: it was never constructed, or it was destroyed (code 0)
BadFunctionCallException: VynBatch has no operation list: it was never constructed, or it was destroyed (code 0)
BadFunctionCallException: VynBatch has no operation list: it was never constructed, or it was destroyed (code 0)
constructed again: 1
subclass runs: 'a' . "\0" . 'b'
