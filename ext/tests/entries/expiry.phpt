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
$far = 2000000000;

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
        echo $call['function'], ': ', $call['args']['expiry_ms'], "\n";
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

echo "-- read back\n";
$blob->expiresAt($far);
var_dump($blob->getExpiryTime());
$blob->expiresAt(0);
var_dump($blob->getExpiryTime());
$integer->expiresAt(3000000000); // past January 2038: still positive
var_dump($integer->getExpiryTime());
attempt(fn() => $cluster->blob('expiry.missing')->getExpiryTime());
?>
--EXPECTF--
vyn_expires_at: 2000000000000
vyn_expires_from_now: 60000
vyn_expires_at: 0
vyn_expires_from_now: 10000
vyn_blob_update: 0
vyn_blob_update: 2000000010000
vyn_int_update: 0
vyn_blob_get_and_update: 2000000005000
vyn_blob_compare_and_swap: 2000000007000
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
-- read back
int(2000000000)
int(0)
int(3000000000)
VynAliasNotFoundException: %s (code 0)
