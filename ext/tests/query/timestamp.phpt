--TEST--
VynTimestamp: exact integer arguments in order, values kept unchanged, reconstruction, objects never constructed
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$t = new VynTimestamp(-5, 1000000000);
var_dump($t->seconds(), $t->nanoseconds());
foreach ([[1, 2.5], ['1', 2.5], [5.0, 1], [true, 1], [1, null], [1], [1, 2, 3]] as $args) {
    attempt(fn() => new VynTimestamp(...$args));
}
attempt(fn() => $t->seconds(1));
attempt(fn() => $t->__construct(1, 'x'));
echo "unchanged after a refused call: ", $t->seconds(), ' ', $t->nanoseconds(), "\n";
$t->__construct(PHP_INT_MAX, PHP_INT_MIN);
echo "replaced: ", $t->seconds(), ' ', $t->nanoseconds(), "\n";
attempt(fn() => clone $t);

class Later extends VynTimestamp
{
    public function __construct() {}
}
$never = new Later();
attempt(fn() => $never->seconds());
attempt(fn() => (new ReflectionClass('VynTimestamp'))->newInstanceWithoutConstructor()->nanoseconds());
?>
--EXPECT--
int(-5)
int(1000000000)
InvalidArgumentException: Argument nanoseconds must be a integer (code 0)
InvalidArgumentException: Argument seconds must be a integer (code 0)
InvalidArgumentException: Argument seconds must be a integer (code 0)
InvalidArgumentException: Argument seconds must be a integer (code 0)
InvalidArgumentException: Argument nanoseconds must be a integer (code 0)
InvalidArgumentException: Not enough arguments, expected exactly 2 (code 0)
InvalidArgumentException: Too many arguments, expected exactly 2 (code 0)
InvalidArgumentException: Too many arguments, expected exactly 0 (code 0)
InvalidArgumentException: Argument nanoseconds must be a integer (code 0)
unchanged after a refused call: -5 1000000000
replaced: 9223372036854775807 -9223372036854775808
Error: Trying to clone an uncloneable object of class VynTimestamp (code 0)
BadFunctionCallException: Later was never constructed (code 0)
BadFunctionCallException: VynTimestamp was never constructed (code 0)
