--TEST--
The IDE stub ext/vynbase.stub.php declares what the loaded extension declares: classes, parents, interfaces, constants, methods, parameters, types
--FILE--
<?php
require __DIR__ . '/../inc/reflection.inc';
$stub_file = __DIR__ . '/../../vynbase.stub.php';

$names = (new ReflectionExtension('vynbase'))->getClassNames();
$extension = vyn_reflection_dump($names);

/* The stub cannot be included here, next to the extension's own classes: a
 * child PHP without any extension (-n) describes it. */
$code = 'require $argv[1]; echo serialize(vyn_reflection_of_file($argv[2]));';
$child = proc_open(
    [PHP_BINARY, '-n', '-d', 'error_reporting=-1', '-d', 'display_errors=stderr', '-r', $code,
     __DIR__ . '/../inc/reflection.inc', $stub_file],
    [1 => ['pipe', 'w'], 2 => ['pipe', 'w']],
    $pipes
);
$out = stream_get_contents($pipes[1]);
$err = stream_get_contents($pipes[2]);
fclose($pipes[1]);
fclose($pipes[2]);
$status = proc_close($child);
echo "child: exit status $status, ", $err === '' ? 'nothing on stderr' : "stderr:\n$err", "\n";
$stub = @unserialize($out);
if (!is_array($stub)) {
    echo "child output is no description:\n$out\n";
    $stub = [];
}

$exceptions = array_filter(array_keys($extension), function ($name) {
    return is_subclass_of($name, 'Exception');
});
$methods = 0;
$parameters = 0;
foreach ($extension as $class) {
    $methods += count($class['methods']);
    foreach ($class['methods'] as $method) {
        $parameters += count($method['parameters']);
    }
}
printf("extension: %d classes, %d of them exceptions; %d methods, %d parameters\n",
    count($extension), count($exceptions), $methods, $parameters);
echo "stub: ", count($stub), " classes\n";

$differences = [];
vyn_reflection_diff($extension, $stub, '', 'extension', 'stub', $differences);
if (PHP_VERSION_ID < 80100) {
    /* No tentative types before 8.1: the extension must declare no return
     * type at all there, or the stub would have to say so. */
    foreach (vyn_reflection_return_types($names) as $method) {
        $differences[] = "$method: a return type in the extension before PHP 8.1";
    }
}
echo "differences: ", $differences ? "\n  " . implode("\n  ", $differences) : 'none', "\n";

echo "-- the comparison sees a difference\n";
$changed = $stub;
$changed['VynCluster']['methods']['purgeall']['parameters'][0]['optional'] = false;
unset($changed['VynQueryPoint']['constants']['COUNT']);
$changed['VynBatchResult']['interfaces'] = ['ArrayAccess'];
$changed['VynCluster']['methods']['runbatch']['parameters'][0]['type'] = null;
$changed['VynBlob']['parent'] = 'VynEntry';
$seen = [];
vyn_reflection_diff($extension, $changed, '', 'extension', 'stub', $seen);
echo implode("\n", $seen), "\n";
?>
--EXPECT--
child: exit status 0, nothing on stderr
extension: 26 classes, 11 of them exceptions; 84 methods, 70 parameters
stub: 26 classes
differences: none
-- the comparison sees a difference
VynBatchResult > interfaces > 1: only in the extension
VynBlob > parent: extension 'VynExpirableEntry', stub 'VynEntry'
VynCluster > methods > purgeall > parameters > 0 > optional: extension true, stub false
VynCluster > methods > runbatch > parameters > 0 > type: extension 'VynBatch', stub NULL
VynQueryPoint > constants > COUNT: only in the extension
