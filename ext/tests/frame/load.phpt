--TEST--
Loading registers the settings, the exception tree, the fifteen classes in order and the point constants
--FILE--
<?php
var_dump(phpversion('vynbase'));
var_dump(get_extension_funcs('vynbase'));

$ext = new ReflectionExtension('vynbase');
foreach ($ext->getClasses() as $class) {
    $parent = $class->getParentClass();
    printf("%s < %s [%s]\n", $class->getName(), $parent ? $parent->getName() : '-',
        implode(',', array_diff($class->getInterfaceNames(), ['Stringable'])));
}
var_dump((new ReflectionClass('VynQueryPoint'))->getConstants());
var_dump(array_keys($ext->getINIEntries()));
?>
--EXPECT--
string(5) "3.3.0"
bool(false)
VynException < Exception [Throwable]
VynConnectionException < VynException [Throwable]
VynInputException < VynException [Throwable]
VynOperationException < VynException [Throwable]
VynProtocolException < VynException [Throwable]
VynSystemException < VynException [Throwable]
VynAliasAlreadyExistsException < VynOperationException [Throwable]
VynAliasNotFoundException < VynOperationException [Throwable]
VynContainerEmptyException < VynOperationException [Throwable]
VynIncompatibleTypeException < VynOperationException [Throwable]
VynOperationDisabledException < VynOperationException [Throwable]
VynEntry < - []
VynExpirableEntry < VynEntry []
VynEntryCollection < - [Iterator,Traversable]
VynBatch < - []
VynBatchResult < - [Countable,ArrayAccess]
VynBlob < VynExpirableEntry []
VynCluster < - []
VynInteger < VynExpirableEntry []
VynQuery < - []
VynQueryPoint < - []
VynTag < VynEntry []
VynTagCollection < - [Iterator,Traversable]
VynTimestamp < - []
VynTsBatchColumnInfo < - []
VynTsBatchTable < - []
array(7) {
  ["NONE"]=>
  int(-1)
  ["BLOB"]=>
  int(1)
  ["STRING"]=>
  int(5)
  ["COUNT"]=>
  int(4)
  ["DOUBLE"]=>
  int(0)
  ["INT64"]=>
  int(2)
  ["TIMESTAMP"]=>
  int(3)
}
array(3) {
  [0]=>
  string(23) "vynbase.log_destination"
  [1]=>
  string(17) "vynbase.log_level"
  [2]=>
  string(18) "vynbase.persistent"
}
