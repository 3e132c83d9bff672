--TEST--
VynTsBatchColumnInfo: string arguments in order, shared strings, replaced by a second constructor call
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$name = str_repeat('series', 2);
$info = new VynTsBatchColumnInfo($name, '');
var_dump($info->timeseries(), $info->column());
foreach ([['t', 5], [5, 5], [null, 'c'], ['t'], ['t', 'c', 'x']] as $args) {
    attempt(fn() => new VynTsBatchColumnInfo(...$args));
}
attempt(fn() => $info->column(1));
$info->__construct('other', 'col');
echo "replaced: ", $info->timeseries(), '.', $info->column(), "\n";
class NoInfo extends VynTsBatchColumnInfo
{
    public function __construct() {}
}
attempt(fn() => (new NoInfo())->timeseries());
?>
--EXPECT--
string(12) "seriesseries"
string(0) ""
InvalidArgumentException: Argument column must be a string (code 0)
InvalidArgumentException: Argument timeseries must be a string (code 0)
InvalidArgumentException: Argument timeseries must be a string (code 0)
InvalidArgumentException: Not enough arguments, expected exactly 2 (code 0)
InvalidArgumentException: Too many arguments, expected exactly 2 (code 0)
InvalidArgumentException: Too many arguments, expected exactly 0 (code 0)
replaced: other.col
BadFunctionCallException: NoInfo was never constructed (code 0)
