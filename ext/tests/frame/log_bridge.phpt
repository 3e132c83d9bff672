--TEST--
Log bridge: line format, threshold from the setting, unknown levels, lines from library threads
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI); // registers the bridge
$time = [2026, 1, 2, 3, 4, 5];
$levels = [100, 200, 250, 300, 400, 500, 600];

function emit_all(array $levels, array $time): void
{
    foreach ($levels as $level) {
        vyntest_log($level, "line at $level", $time);
    }
}

foreach (['(default)' => null, 'WARNING' => 'WARNING', 'debug' => 'debug', 'bogus' => 'bogus'] as $name => $value) {
    if ($value !== null) {
        ini_set('vynbase.log_level', $value);
    }
    echo "-- $name: ", ini_get('vynbase.log_level'), "\n";
    emit_all($levels, $time);
}

echo "-- two-digit fields\n";
vyntest_log(400, 'late', [1999, 12, 31, 23, 59, 58]);
echo "-- line from a library thread\n";
vyntest_log(600, 'from elsewhere', $time, true);
echo "-- real time\n";
vyntest_log(600, 'now');
?>
--EXPECTF--
-- (default): panic
vyn: 01/02/2026-03:04:05 panic: line at 600
-- WARNING: WARNING
vyn: 01/02/2026-03:04:05 warning: line at 400
vyn: 01/02/2026-03:04:05 error: line at 500
vyn: 01/02/2026-03:04:05 panic: line at 600
-- debug: debug
vyn: 01/02/2026-03:04:05 debug: line at 200
vyn: 01/02/2026-03:04:05 ???: line at 250
vyn: 01/02/2026-03:04:05 info: line at 300
vyn: 01/02/2026-03:04:05 warning: line at 400
vyn: 01/02/2026-03:04:05 error: line at 500
vyn: 01/02/2026-03:04:05 panic: line at 600
-- bogus: bogus
vyn: 01/02/2026-03:04:05 detailed: line at 100
vyn: 01/02/2026-03:04:05 debug: line at 200
vyn: 01/02/2026-03:04:05 ???: line at 250
vyn: 01/02/2026-03:04:05 info: line at 300
vyn: 01/02/2026-03:04:05 warning: line at 400
vyn: 01/02/2026-03:04:05 error: line at 500
vyn: 01/02/2026-03:04:05 panic: line at 600
-- two-digit fields
vyn: 12/31/1999-23:59:58 warning: late
-- line from a library thread
-- real time
vyn: %d%d/%d%d/%d%d%d%d-%d%d:%d%d:%d%d panic: now
