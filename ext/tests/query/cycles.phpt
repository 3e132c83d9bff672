--TEST--
Queries and points report the values they hold to the cycle collector
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
error_reporting(E_ALL & ~E_DEPRECATED); // dynamic properties on 8.2
$cluster = new VynCluster(URI);
$cluster->makeQuery('CREATE TABLE cycles (t TIMESTAMP)');
$cluster->makeQuery('INSERT INTO cycles ($timestamp, t) VALUES (2026-07-01T00:00:00Z, 2026-07-02T00:00:00Z)');
gc_collect_cycles();
$before = memory_get_usage();
for ($i = 0; $i < 1000; $i++) {
    $q = $cluster->makeQuery('SELECT t FROM cycles');
    $ts = $q->rows()[0][0]->value();
    $ts->link = $q; // query -> rows -> point -> timestamp -> query
    $point = $q->rows()[0][0];
    $point->link = $q; // query -> rows -> point -> query
}
unset($q, $ts, $point);
// 7.4 runs the destructors of garbage in one collection and frees it in the
// next; 8.x does both in one.
$collected = gc_collect_cycles() + gc_collect_cycles();
echo "collected: ", $collected >= 2000 ? 'every cycle' : 'not all', "\n";
// Without the collector seeing the cycles about 1.3 MB stays held.
echo "memory back: ", memory_get_usage() - $before < 100000 ? "yes" : "no", "\n";
?>
--EXPECT--
collected: every cycle
memory back: yes
