<?php
/*
 * The client library's log lines, printed to the output from the level
 * vynbase.log_level names upwards.
 */
echo "log level: ", ini_get('vynbase.log_level'), "\n";   // panic by default: quiet
$cluster = new VynCluster('vyn+embedded://demo');
$cluster->purgeAll();                                      // a warning line, not shown

ini_set('vynbase.log_level', 'warning');
echo "-- warning\n";
$cluster->purgeAll();
try {
    $cluster->blob('logging.missing')->get();              // an ordinary answer: debug
} catch (VynAliasNotFoundException $e) {
}

ini_set('vynbase.log_level', 'debug');
echo "-- debug\n";
$cluster->blob('logging.note')->update('x');
$cluster->blob('logging.note')->remove();
try {
    $cluster->blob('logging.missing')->get();
} catch (VynAliasNotFoundException $e) {
}

ini_set('vynbase.log_level', 'error');
echo "-- error\n";
$cluster->purgeAll();                                      // below error: not shown
echo "done\n";
