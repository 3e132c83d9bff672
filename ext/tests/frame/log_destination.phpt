--TEST--
Log destination: the page by default; error_log sends each line through PHP's error log instead, and nothing of it reaches the page; other values are refused
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$log = tempnam(sys_get_temp_dir(), 'vynlog');
ini_set('error_log', $log);
var_dump(ini_get('vynbase.log_destination'));
var_dump(ini_set('vynbase.log_destination', 'syslog'), ini_get('vynbase.log_destination'));
ini_set('vynbase.log_level', 'info');
$page = new VynCluster('vyn+embedded://logdest-page');
ini_set('vynbase.log_destination', 'ERROR_LOG');
$logged = new VynCluster('vyn+embedded://logdest-log');
$logged->purgeAll(1);
echo "the page ends here\n";
ini_set('vynbase.log_destination', 'output');
foreach (file($log, FILE_IGNORE_NEW_LINES) as $line) {
    echo "error log: ", preg_replace('/^\[[^]]*\] /', '', $line), "\n";
}
unlink($log);
?>
--EXPECTF--
string(6) "output"
bool(false)
string(6) "output"
vyn: %d/%d/%d-%d:%d:%d info: connected to vyn+embedded://logdest-page (embedded, in-process, data private to this process)
the page ends here
error log: vyn: %d/%d/%d-%d:%d:%d info: connected to vyn+embedded://logdest-log (embedded, in-process, data private to this process)
error log: vyn: %d/%d/%d-%d:%d:%d warning: purged all entries of vyn+embedded://logdest-log
