--TEST--
Log bridge: the client's own lines reach the output at the configured level
--INI--
vynbase.log_level=info
vynbase.persistent=0
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
echo "-- purge\n";
$cluster->purgeAll();
echo "-- destruct\n";
$cluster->__destruct();
ini_set('vynbase.log_level', 'error');
echo "-- quiet at error\n";
$quiet = new VynCluster(URI);
$quiet->purgeAll();
unset($quiet);
echo "done\n";
?>
--EXPECTF--
vyn: %s info: %s
-- purge
vyn: %s warning: %s
-- destruct
vyn: %s info: %s
-- quiet at error
done
