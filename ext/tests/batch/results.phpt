--TEST--
Batch results: values per kind, failures thrown only when read, offsets, read-only access
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
$cluster->blob('b.get')->put("got\0it");
$cluster->blob('b.cas')->put('old');
$cluster->blob('b.gau')->put('before');

$batch = new VynBatch();
$batch->get('b.get');
$batch->put('b.new', 'fresh');
$batch->update('b.get', 'replaced');
$batch->update('b.created', 'new');
$batch->compareAndSwap('b.cas', 'swapped', 'old');
$batch->compareAndSwap('b.cas', 'again', 'not-it');
$batch->getAndUpdate('b.gau', 'after');
$batch->get('b.missing');
$batch->put('b.new', 'twice');
$result = $cluster->runBatch($batch);
echo get_class($result), ' count ', count($result), ' ', $result->count(), "\n";
for ($i = 0; $i < count($result); $i++) {
    try {
        $outcome = show($result[$i]);
    } catch (VynException $e) {
        $outcome = get_class($e);
    }
    echo "$i: $outcome\n";
}
echo "read again: ", show($result[0]), "\n";
attempt(fn() => $result[7]);
echo "isset of a failed operation: ", show(isset($result[7])), "\n";

echo "-- offsets\n";
foreach ([-1, 9, 2 ** 32, PHP_INT_MIN, '1', '01', 'x', 1.5, null] as $offset) {
    echo str_pad(show($offset), 22), ' exists ', show(isset($result[$offset])), ', ';
    attempt(fn() => $result[$offset]);
}
attempt(fn() => $result->offsetGet());
echo "-- read-only\n";
attempt(function () use ($result) { $result[0] = 'x'; });
attempt(function () use ($result) { $result[] = 'x'; });
attempt(function () use ($result) { unset($result[0]); });
attempt(fn() => $result->offsetSet(1));
attempt(fn() => $result->offsetUnset(1, 2));

echo "-- the database after the run\n";
echo $cluster->blob('b.get')->get(), ' ', $cluster->blob('b.cas')->get(), ' ',
    $cluster->blob('b.gau')->get(), ' ', $cluster->blob('b.new')->get(), "\n";

echo "-- empty batch, and running twice\n";
$empty = $cluster->runBatch(new VynBatch());
echo count($empty), ' ';
attempt(fn() => $empty[0]);
$again = $cluster->runBatch($batch);
echo "second run: ", count($again), ' ', show($again[0]), "\n";
attempt(fn() => $again[1]);
?>
--EXPECTF--
VynBatchResult count 9 9
0: 'got' . "\0" . 'it'
1: NULL
2: false
3: true
4: NULL
5: 'swapped'
6: 'before'
7: VynAliasNotFoundException
8: VynAliasAlreadyExistsException
read again: 'got' . "\0" . 'it'
VynAliasNotFoundException: %s (code 0)
isset of a failed operation: true
-- offsets
-1                     exists false, OutOfRangeException: Offset must be positive of zero (code 0)
9                      exists false, OutOfBoundsException: Offset must be smaller than the number of operations (code 0)
4294967296             exists false, OutOfBoundsException: Offset must be smaller than the number of operations (code 0)
%s exists false, OutOfRangeException: Offset must be positive of zero (code 0)
'1'                    exists true, no exception
'01'                   exists false, InvalidArgumentException: Argument offset must be a integer (code 0)
'x'                    exists false, InvalidArgumentException: Argument offset must be a integer (code 0)
1.5                    exists false, InvalidArgumentException: Argument offset must be a integer (code 0)
NULL                   exists false, InvalidArgumentException: Argument offset must be a integer (code 0)
InvalidArgumentException: Not enough arguments, expected exactly 1 (code 0)
-- read-only
BadFunctionCallException: Batch result is read-only (code 0)
BadFunctionCallException: Batch result is read-only (code 0)
BadFunctionCallException: Batch result is read-only (code 0)
InvalidArgumentException: Not enough arguments, expected exactly 2 (code 0)
InvalidArgumentException: Too many arguments, expected exactly 1 (code 0)
-- the database after the run
replaced swapped after fresh
-- empty batch, and running twice
0 OutOfBoundsException: Offset must be smaller than the number of operations (code 0)
second run: 9 'replaced'
VynAliasAlreadyExistsException: %s (code 0)
