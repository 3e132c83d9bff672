--TEST--
makeQuery: failure test, null results, unknown point types, result given back exactly once, arrays shared
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);

echo "-- success with no result, and a severity-0 code\n";
vyntest_query_result(0, null);
$q = $cluster->makeQuery('create');
var_dump($q->columnNames(), $q->rows(), $q->scannedPointCount());
vyntest_query_result(0xB0000032, ['c'], [[[VynQueryPoint::INT64, 1]]], 3);
echo "severity 0: ", count($cluster->makeQuery('x')->rows()), " row\n";

echo "-- three columns, no rows; two rows of three\n";
vyntest_query_result(0, ['a', 'b', 'c'], []);
$q = $cluster->makeQuery('x');
echo count($q->columnNames()), ' names, ', count($q->rows()), " rows\n";
vyntest_query_result(0, ['a', 'b', 'c'], [
    [[VynQueryPoint::INT64, 1], [VynQueryPoint::INT64, 2], [VynQueryPoint::INT64, 3]],
    [[VynQueryPoint::INT64, 4], [VynQueryPoint::INT64, 5], [VynQueryPoint::INT64, 6]],
]);
$q = $cluster->makeQuery('x');
foreach ($q->rows() as $row) {
    echo implode(' ', array_map(fn($p) => get_class($p) . '=' . $p->value(), $row)), "\n";
}
$names = $q->columnNames();
$names[] = 'changed';
echo "a copy changed, the stored array not: ", count($q->columnNames()), "\n";

unset($q);
echo "-- failures\n";
vyntest_record(true);
vyntest_query_result(0xC2000016, ['x'], [[[VynQueryPoint::INT64, 1]]]);
attempt(fn() => $cluster->makeQuery('bad'));
vyntest_query_result(0, ['a', 'b'], [[[VynQueryPoint::INT64, 1], [7, 1]], [[8, 0]]]);
attempt(fn() => $cluster->makeQuery('odd'));
echo "calls: [", client_calls(), "], live: ", vyntest_live_allocations(), "\n";

echo "-- arguments\n";
attempt(fn() => $cluster->makeQuery(42));
attempt(fn() => $cluster->makeQuery());
vyntest_record(true);
attempt(fn() => $cluster->makeQuery("select\0ignored"));
echo "client calls: [", client_calls(), "]\n";

echo "-- destruction\n";
vyntest_query_result(0, ['n'], [[[VynQueryPoint::STRING, 'kept']]]);
$q = $cluster->makeQuery('x');
vyntest_record(true);
$q->__destruct();
$q->__destruct();
echo "after __destruct: ", $q->rows()[0][0]->value(), ", releases ", count_calls('vyn_release'), "\n";
unset($q);
echo "after the engine's destruction: releases ", count_calls('vyn_release'), "\n";
attempt(fn() => (new VynQuery())->rows());
?>
--EXPECTF--
-- success with no result, and a severity-0 code
array(0) {
}
array(0) {
}
int(0)
severity 0: 1 row
-- three columns, no rows; two rows of three
3 names, 0 rows
VynQueryPoint=1 VynQueryPoint=2 VynQueryPoint=3
VynQueryPoint=4 VynQueryPoint=5 VynQueryPoint=6
a copy changed, the stored array not: 3
-- failures
VynInputException: %s (code 0)
OutOfBoundsException: Wrong point type received from VynBase (code 0)
calls: [vyn_query vyn_release vyn_error vyn_query vyn_release], live: 0
-- arguments
InvalidArgumentException: Argument query must be a string (code 0)
InvalidArgumentException: Not enough arguments, expected exactly 1 (code 0)
InvalidArgumentException: Argument query must not contain a NUL byte (code 0)
client calls: []
-- destruction
after __destruct: kept, releases 1
after the engine's destruction: releases 1
BadFunctionCallException: VynQuery was not made by VynCluster::makeQuery (code 0)
