--TEST--
Expirable entries: seconds become milliseconds, omitted expiry is 0, exact integer checks, expiry read back
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
$blob = $cluster->blob('expiry.blob');
$blob->put('x');
$integer = $cluster->integer('expiry.int');
$integer->put(1);
// Ten years from now: a fixed time would one day be in the past, which the
// cluster refuses. Milliseconds are shown relative to it.
$far = time() + 10 * 366 * 86400;
$shown = fn(int $ms) => $ms >= $far * 1000 ? 'far + ' . ($ms - $far * 1000) : $ms;

vyntest_record(true);
$blob->expiresAt($far);
$blob->expiresFromNow(60);
$blob->expiresAt(0);
$integer->expiresFromNow(10);
$blob->update('y');
$blob->update('y', $far + 10);
$integer->update(2, 0);
$blob->getAndUpdate('z', $far + 5);
$blob->compareAndSwap('z', 'nope', $far + 7);
foreach (vyntest_calls() as $call) {
    if (isset($call['args']['expiry_ms'])) {
        echo $call['function'], ': ', $shown($call['args']['expiry_ms']), "\n";
    }
}
try {
    $blob->expiresAt(-3);
} catch (VynException $e) {
}
echo "negative: ", vyntest_calls('vyn_expires_at')[2]['args']['expiry_ms'] ?? 'none', "\n";

echo "-- argument checks\n";
foreach ([1.5, '60', null, true] as $bad) {
    attempt(fn() => $blob->expiresAt($bad));
    attempt(fn() => $integer->expiresFromNow($bad));
    attempt(fn() => $blob->put('a', $bad));
}
attempt(fn() => $blob->expiresAt());
attempt(fn() => $blob->getExpiryTime(1));

echo "-- milliseconds that do not fit in 64 bits are refused before the client\n";
$batch = new VynBatch();
vyntest_record(true);
foreach ([PHP_INT_MAX, PHP_INT_MIN, 18446745871745669, intdiv(PHP_INT_MAX, 1000) + 1,
          intdiv(PHP_INT_MIN, 1000) - 1] as $bad) {
    attempt(fn() => $blob->expiresAt($bad));
    attempt(fn() => $integer->expiresFromNow($bad));
    attempt(fn() => $blob->update('a', $bad));
    attempt(fn() => $batch->put('a', 'b', $bad));
}
echo "client calls: [", client_calls(), "]\n";
try {
    $blob->expiresAt(intdiv(PHP_INT_MIN, 1000)); // the last that fits: the client decides
} catch (VynException $e) {
}
echo "at the bound: ", vyntest_calls('vyn_expires_at')[0]['args']['expiry_ms'] === intdiv(PHP_INT_MIN, 1000) * 1000 ? 'passed on' : 'changed', "\n";

echo "-- read back\n";
$blob->expiresAt($far);
var_dump($blob->getExpiryTime() - $far);
$blob->expiresAt(0);
var_dump($blob->getExpiryTime());
$beyond_2038 = max(3000000000, $far); // past 2^31 seconds: still positive
$integer->expiresAt($beyond_2038);
var_dump($integer->getExpiryTime() === $beyond_2038);
attempt(fn() => $cluster->blob('expiry.missing')->getExpiryTime());
?>
--EXPECTF--
vyn_expires_at: far + 0
vyn_expires_from_now: 60000
vyn_expires_at: 0
vyn_expires_from_now: 10000
vyn_blob_update: 0
vyn_blob_update: far + 10000
vyn_int_update: 0
vyn_blob_get_and_update: far + 5000
vyn_blob_compare_and_swap: far + 7000
negative: -3000
-- argument checks
InvalidArgumentException: Argument expiry must be a integer (code 0)
InvalidArgumentException: Argument expiry must be a integer (code 0)
InvalidArgumentException: Argument expiry must be a integer (code 0)
InvalidArgumentException: Argument expiry must be a integer (code 0)
InvalidArgumentException: Argument expiry must be a integer (code 0)
InvalidArgumentException: Argument expiry must be a integer (code 0)
InvalidArgumentException: Argument expiry must be a integer (code 0)
InvalidArgumentException: Argument expiry must be a integer (code 0)
InvalidArgumentException: Argument expiry must be a integer (code 0)
InvalidArgumentException: Argument expiry must be a integer (code 0)
InvalidArgumentException: Argument expiry must be a integer (code 0)
InvalidArgumentException: Argument expiry must be a integer (code 0)
InvalidArgumentException: Not enough arguments, expected exactly 1 (code 0)
InvalidArgumentException: Too many arguments, expected exactly 0 (code 0)
-- milliseconds that do not fit in 64 bits are refused before the client
InvalidArgumentException: Argument expiry is out of range: its milliseconds must fit in 64 bits (code 0)
InvalidArgumentException: Argument expiry is out of range: its milliseconds must fit in 64 bits (code 0)
InvalidArgumentException: Argument expiry is out of range: its milliseconds must fit in 64 bits (code 0)
InvalidArgumentException: Argument expiry is out of range: its milliseconds must fit in 64 bits (code 0)
InvalidArgumentException: Argument expiry is out of range: its milliseconds must fit in 64 bits (code 0)
InvalidArgumentException: Argument expiry is out of range: its milliseconds must fit in 64 bits (code 0)
InvalidArgumentException: Argument expiry is out of range: its milliseconds must fit in 64 bits (code 0)
InvalidArgumentException: Argument expiry is out of range: its milliseconds must fit in 64 bits (code 0)
InvalidArgumentException: Argument expiry is out of range: its milliseconds must fit in 64 bits (code 0)
InvalidArgumentException: Argument expiry is out of range: its milliseconds must fit in 64 bits (code 0)
InvalidArgumentException: Argument expiry is out of range: its milliseconds must fit in 64 bits (code 0)
InvalidArgumentException: Argument expiry is out of range: its milliseconds must fit in 64 bits (code 0)
InvalidArgumentException: Argument expiry is out of range: its milliseconds must fit in 64 bits (code 0)
InvalidArgumentException: Argument expiry is out of range: its milliseconds must fit in 64 bits (code 0)
InvalidArgumentException: Argument expiry is out of range: its milliseconds must fit in 64 bits (code 0)
InvalidArgumentException: Argument expiry is out of range: its milliseconds must fit in 64 bits (code 0)
InvalidArgumentException: Argument expiry is out of range: its milliseconds must fit in 64 bits (code 0)
InvalidArgumentException: Argument expiry is out of range: its milliseconds must fit in 64 bits (code 0)
InvalidArgumentException: Argument expiry is out of range: its milliseconds must fit in 64 bits (code 0)
InvalidArgumentException: Argument expiry is out of range: its milliseconds must fit in 64 bits (code 0)
client calls: []
at the bound: passed on
-- read back
int(0)
int(0)
bool(true)
VynAliasNotFoundException: %s (code 0)
