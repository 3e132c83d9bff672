--TEST--
The arginfo headers are what ext/arginfo.php makes of the stub, and a change to the stub shows in the header of its class
--FILE--
<?php
$ext = __DIR__ . '/../..';

/* The generator runs where the extension is not loaded: the stub declares
 * the same classes. */
function check_against($ext, $stub)
{
    $command = [PHP_BINARY, '-n', "$ext/arginfo.php", '--check'];
    if ($stub !== null) {
        $command[] = $stub;
    }
    $child = proc_open($command, [1 => ['pipe', 'w'], 2 => ['pipe', 'w']], $pipes);
    $out = stream_get_contents($pipes[1]);
    $err = stream_get_contents($pipes[2]);
    fclose($pipes[1]);
    fclose($pipes[2]);
    $status = proc_close($child);
    echo $out, $err === '' ? '' : "stderr: $err", "exit status $status\n";
}

echo "-- the stub\n";
check_against($ext, null);

echo "-- purgeAll's timeout required, a parameter of VynTag::hasEntry renamed\n";
$changed = tempnam(sys_get_temp_dir(), 'vynstub');
file_put_contents($changed, strtr(file_get_contents("$ext/vynbase.stub.php"), [
    'public function purgeAll($timeout = 300)' => 'public function purgeAll($timeout)',
    'public function hasEntry($entry)' => 'public function hasEntry($other)',
]));
check_against($ext, $changed);
unlink($changed);
?>
--EXPECT--
-- the stub
every header matches the stub
exit status 0
-- purgeAll's timeout required, a parameter of VynTag::hasEntry renamed
cluster/cluster_arginfo.h differs from the stub
entries/tag_arginfo.h differs from the stub
2 differ
exit status 1
