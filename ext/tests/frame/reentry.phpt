--TEST--
Re-entry: output handlers never run inside a method; held log lines come out in order once it returns
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';

/* An output handler flushed at every byte that runs $action on its first
 * call. */
function handler_running(callable $action): void
{
    ob_start(function (string $buffer) use ($action) {
        static $done = false;
        if (!$done) {
            $done = true;
            $action();
        }
        return '';
    }, 1);
}

echo "-- a handler destroys the cluster whose constructor logs\n";
$uri = 'vyn+embedded://reentry';
$c = new VynCluster($uri);
ini_set('vynbase.log_level', 'detailed');
ini_set('vynbase.persistent', '0');
handler_running(function () use (&$c) { $c->__destruct(); });
$c->__construct($uri);
ob_end_clean();
ini_set('vynbase.log_level', 'panic');
ini_set('vynbase.persistent', '1');
(new VynCluster($uri))->blob('reentry.x')->update('y');
echo "a later cluster on the URI works\n";
attempt(fn() => $c->lastError()); // the handler did destroy it

echo "-- a handler destroys the collection whose current() logs\n";
$cluster = new VynCluster(URI);
$tag = $cluster->tag('reentry.tag');
$cluster->blob('reentry.tagged')->put('t');
$tag->attachEntry('reentry.tagged');
$cluster->blob('reentry.expiring')->put('e');
$cluster->blob('reentry.expiring')->expiresFromNow(0);
$entries = $tag->getEntries();
ini_set('vynbase.log_level', 'debug');
handler_running(function () use ($entries) { $entries->__destruct(); });
$entry = $entries->current();
ob_end_clean();
ini_set('vynbase.log_level', 'panic');
echo get_class($entry), ' ', $entry->alias(), "\n";
attempt(fn() => $entries->current());

echo "-- lines come after the method's effects and before the next output\n";
ini_set('vynbase.log_level', 'debug');
$order = [];
ob_start(function (string $buffer) use (&$order) {
    foreach (explode("\n", rtrim($buffer, "\n")) as $line) {
        $order[] = preg_replace('/^vyn: \S+ (\w+): .*$/', 'log line ($1)', $line);
    }
    return '';
}, 1);
$cluster->blob('reentry.gone')->put('g');
$cluster->blob('reentry.gone')->remove();
echo "next output\n";
ob_end_clean();
ini_set('vynbase.log_level', 'panic');
echo implode("\n", array_filter($order, 'strlen')), "\n";

echo "-- a method an output handler calls while lines are written holds its own for the same loop\n";
ini_set('vynbase.log_level', 'debug');
$lines = [];
ob_start(function (string $buffer) use (&$lines, $cluster) {
    static $nested = false;
    if (!$nested && $buffer !== '') {
        $nested = true;
        $cluster->blob('reentry.nested')->put('n');
        $cluster->blob('reentry.nested')->remove(); // logs while the first line is written
    }
    $lines[] = $buffer;
    return '';
}, 1);
$cluster->blob('reentry.first')->put('f');
$cluster->blob('reentry.first')->remove();
ob_end_clean();
ini_set('vynbase.log_level', 'panic');
echo preg_replace('/^vyn: \S+ /m', '', implode('', $lines));
?>
--EXPECTF--
-- a handler destroys the cluster whose constructor logs
a later cluster on the URI works
BadFunctionCallException: VynCluster is not connected (code 0)
-- a handler destroys the collection whose current() logs
VynBlob reentry.tagged
BadFunctionCallException: VynEntryCollection was destroyed: its names were given back (code 0)
-- lines come after the method's effects and before the next output
log line (debug)
next output
-- a method an output handler calls while lines are written holds its own for the same loop
debug: removed entry reentry.first
debug: removed entry reentry.nested
