--TEST--
Re-entry: a method that ends in a fatal error still writes its held log lines, after the engine's message and before the shutdown functions
--INI--
memory_limit=48M
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster('vyn+embedded://reentry-bailout');
$big = $cluster->blob('bail.big');
$content = str_repeat('b', 32 * 1024 * 1024); // kept: a second copy does not fit
$big->put($content);
$cluster->blob('bail.old')->put('o');
$cluster->blob('bail.old')->expiresFromNow(0);
register_shutdown_function(function () { echo "shutdown function\n"; });
ini_set('vynbase.log_level', 'debug');
// Reclaims the expired entry (a line), then cannot make the string. Debug
// builds print the engine's message as the error is raised, Debian's 8.2
// once it has unwound: the held line comes right after the unwinding.
$big->get();
echo "not reached\n";
?>
--EXPECTREGEX--
^(Fatal error: Allowed memory size of \d+ bytes exhausted [^\n]*\nvyn: [^\n]* debug: reclaimed 1 expired entries of [^\n]*|vyn: [^\n]* debug: reclaimed 1 expired entries of [^\n]*\n\nFatal error: Allowed memory size of \d+ bytes exhausted [^\n]*)\nshutdown function$
