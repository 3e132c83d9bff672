--TEST--
phpinfo shows the three rows, then the three settings with local and master values
--INI--
vynbase.log_level=error
--FILE--
<?php
ini_set('vynbase.persistent', '0');
ob_start();
(new ReflectionExtension('vynbase'))->info();
echo ob_get_clean();
?>
--EXPECTF--
vynbase

vynbase php extension version => 3.3.0
vynbase client version => %d.%d.%d
vynbase client build => %s

Directive => Local Value => Master Value
vynbase.log_destination => output => output
vynbase.log_level => error => error
vynbase.persistent => 0 => 1
