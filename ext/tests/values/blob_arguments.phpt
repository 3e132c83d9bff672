--TEST--
VynBlob argument checks in parameter order, count bounds, and the cluster's blob() factory
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
$blob = $cluster->blob('blob.args');
vyntest_record(true);
$cases = [
    fn() => $blob->put(5),
    fn() => $blob->put(null),
    fn() => $blob->put('x', null),
    fn() => $blob->put('x', '60'),
    fn() => $blob->put('x', 1.5),
    fn() => $blob->put(5, 'also wrong'),
    fn() => $blob->update([]),
    fn() => $blob->getAndUpdate(1, 2),
    fn() => $blob->compareAndSwap(1, 2),
    fn() => $blob->compareAndSwap('x', 2),
    fn() => $blob->compareAndSwap('x', 'y', 'z'),
    fn() => $blob->removeIf(3),
    fn() => $blob->compareAndSwap('x'),
    fn() => $blob->removeIf(),
    fn() => $blob->get(1),
    fn() => $blob->getAndRemove(1),
    fn() => $blob->update('a', 1, 2),
    fn() => $blob->compareAndSwap('a', 'b', 1, 2),
    fn() => $cluster->blob(42),
    fn() => $cluster->blob(null),
    fn() => $cluster->blob(),
];
foreach ($cases as $case) {
    attempt($case);
}
echo "client calls: [", client_calls(), "]\n";
$missing = $cluster->blob('blob.never-stored');
echo get_class($missing), ' ', $missing->alias(), ", client calls: [", client_calls(), "]\n";
?>
--EXPECT--
InvalidArgumentException: Argument content must be a string (code 0)
InvalidArgumentException: Argument content must be a string (code 0)
InvalidArgumentException: Argument expiry must be a integer (code 0)
InvalidArgumentException: Argument expiry must be a integer (code 0)
InvalidArgumentException: Argument expiry must be a integer (code 0)
InvalidArgumentException: Argument content must be a string (code 0)
InvalidArgumentException: Argument content must be a string (code 0)
InvalidArgumentException: Argument content must be a string (code 0)
InvalidArgumentException: Argument content must be a string (code 0)
InvalidArgumentException: Argument comparand must be a string (code 0)
InvalidArgumentException: Argument expiry must be a integer (code 0)
InvalidArgumentException: Argument comparand must be a string (code 0)
InvalidArgumentException: Not enough arguments, expected at least 2 (code 0)
InvalidArgumentException: Not enough arguments, expected exactly 1 (code 0)
InvalidArgumentException: Too many arguments, expected exactly 0 (code 0)
InvalidArgumentException: Too many arguments, expected exactly 0 (code 0)
InvalidArgumentException: Too many arguments, expected at most 2 (code 0)
InvalidArgumentException: Too many arguments, expected at most 3 (code 0)
InvalidArgumentException: Argument alias must be a string (code 0)
InvalidArgumentException: Argument alias must be a string (code 0)
InvalidArgumentException: Not enough arguments, expected exactly 1 (code 0)
client calls: []
VynBlob blob.never-stored, client calls: []
