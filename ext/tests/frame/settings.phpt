--TEST--
Settings: defaults, case-insensitive level names, unknown names kept as text, persistent as a boolean
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
var_dump(ini_get('vynbase.log_level'), ini_get('vynbase.persistent'));
$cluster = new VynCluster(URI);
foreach (['DeBuG', 'nonsense', ''] as $value) {
    var_dump(ini_set('vynbase.log_level', $value) !== false, ini_get('vynbase.log_level'));
    vyntest_log(100, "100 after '$value'", [2026, 1, 1, 0, 0, 0]);
    vyntest_log(200, "200 after '$value'", [2026, 1, 1, 0, 0, 0]);
}
ini_set('vynbase.log_level', 'panic');
foreach (['off', 'on', '0'] as $value) {
    ini_set('vynbase.persistent', $value);
    vyntest_record(true);
    $a = new VynCluster(URI);
    $b = new VynCluster(URI);
    echo "persistent=$value: ", count_calls('vyn_connect'), " connects\n";
    unset($a, $b);
}
?>
--EXPECT--
string(5) "panic"
string(1) "1"
bool(true)
string(5) "DeBuG"
vyn: 01/01/2026-00:00:00 debug: 200 after 'DeBuG'
bool(true)
string(8) "nonsense"
vyn: 01/01/2026-00:00:00 detailed: 100 after 'nonsense'
vyn: 01/01/2026-00:00:00 debug: 200 after 'nonsense'
bool(true)
string(0) ""
vyn: 01/01/2026-00:00:00 detailed: 100 after ''
vyn: 01/01/2026-00:00:00 debug: 200 after ''
persistent=off: 2 connects
persistent=on: 0 connects
persistent=0: 2 connects
