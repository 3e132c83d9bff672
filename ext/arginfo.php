<?php
/*
 * Writes the arginfo of every class from the IDE stub, one header beside the
 * class's file: the stub is the one place a method's parameters are written
 * down, and a method table can only name the arginfo of a method the stub
 * declares (see VYN_ME in frame/method.h).
 *
 *   php -n ext/arginfo.php                     rewrites the headers
 *   php -n ext/arginfo.php --check [STUB]      names each header that differs
 *                                              from the stub (by default
 *                                              vynbase.stub.php); exit status 1
 *
 * Runs in a PHP without the extension: the stub declares the same classes.
 * A return type in the stub becomes a tentative one, declared from PHP 8.1
 * on (VYN_BEGIN_TENTATIVE_ARG_INFO): the stub gives return types only where
 * Countable, ArrayAccess or Iterator do.
 */

/* The header of each class with methods, beside the file that registers it. */
const VYN_ARGINFO_HEADERS = [
    'VynBatch' => 'batch/batch_arginfo.h',
    'VynBatchResult' => 'batch/batch_result_arginfo.h',
    'VynCluster' => 'cluster/cluster_arginfo.h',
    'VynEntry' => 'entries/entry_arginfo.h',
    'VynEntryCollection' => 'entries/entry_collection_arginfo.h',
    'VynExpirableEntry' => 'entries/expirable_entry_arginfo.h',
    'VynTag' => 'entries/tag_arginfo.h',
    'VynTagCollection' => 'entries/tag_collection_arginfo.h',
    'VynQuery' => 'query/query_arginfo.h',
    'VynQueryPoint' => 'query/query_point_arginfo.h',
    'VynTimestamp' => 'query/timestamp_arginfo.h',
    'VynTsBatchColumnInfo' => 'timeseries/column_info_arginfo.h',
    'VynTsBatchTable' => 'timeseries/batch_table_arginfo.h',
    'VynBlob' => 'values/blob_arginfo.h',
    'VynInteger' => 'values/integer_arginfo.h',
];

/* Engine type codes of the types the stub uses. */
const VYN_ARGINFO_TYPES = [
    'array' => 'IS_ARRAY',
    'bool' => '_IS_BOOL',
    'float' => 'IS_DOUBLE',
    'int' => 'IS_LONG',
    'mixed' => 'IS_MIXED',
    'string' => 'IS_STRING',
    'void' => 'IS_VOID',
];

function vyn_arginfo_fail($message)
{
    fwrite(STDERR, "arginfo.php: $message\n");
    exit(2);
}

/* Name and nullability of a declared type; null for none. */
function vyn_arginfo_type($type)
{
    if ($type === null) {
        return null;
    }
    if (!$type instanceof ReflectionNamedType) {
        vyn_arginfo_fail("only single types are supported, not $type");
    }
    $name = $type->getName();
    /* mixed takes null without saying so, and says so from 8.0 on. */
    return [$name, $type->allowsNull() && $name !== 'mixed' ? 1 : 0];
}

function vyn_arginfo_builtin($name, $where)
{
    if (!isset(VYN_ARGINFO_TYPES[$name])) {
        vyn_arginfo_fail("$where: no engine type code for '$name'");
    }
    return VYN_ARGINFO_TYPES[$name];
}

/* The lines of one method's arginfo block. */
function vyn_arginfo_block($name, ReflectionMethod $method)
{
    $where = $method->class . '::' . $method->name;
    $required = $method->getNumberOfRequiredParameters();
    $return = vyn_arginfo_type($method->getReturnType());
    if ($return === null) {
        $lines = ["ZEND_BEGIN_ARG_INFO_EX($name, 0, 0, $required)"];
    } else {
        $code = vyn_arginfo_builtin($return[0], $where);
        $lines = ["VYN_BEGIN_TENTATIVE_ARG_INFO($name, $required, $code, {$return[1]})"];
    }
    foreach ($method->getParameters() as $param) {
        if ($param->isVariadic()) {
            vyn_arginfo_fail("$where: variadic parameters are not supported");
        }
        $by_reference = $param->isPassedByReference() ? 1 : 0;
        $type = vyn_arginfo_type($param->getType());
        $param_name = $param->getName();
        if ($type === null) {
            $lines[] = "ZEND_ARG_INFO($by_reference, $param_name)";
        } elseif ($param->getType()->isBuiltin()) {
            $code = vyn_arginfo_builtin($type[0], $where);
            $lines[] = "ZEND_ARG_TYPE_INFO($by_reference, $param_name, $code, {$type[1]})";
        } else {
            $lines[] = "ZEND_ARG_OBJ_INFO($by_reference, $param_name, {$type[0]}, {$type[1]})";
        }
    }
    $lines[] = 'ZEND_END_ARG_INFO()';
    return $lines;
}

/* The text of a class's header. A method whose arginfo equals an earlier
 * one's names that one. */
function vyn_arginfo_header($class)
{
    $text = "/* clang-format off */\n"
        . "/* The arginfo of $class, generated from vynbase.stub.php by\n"
        . " * arginfo.php: edit the stub, then run `php -n ext/arginfo.php`.\n"
        . " * Included once, by the class's file. */\n";
    $first = [];
    foreach ((new ReflectionClass($class))->getMethods() as $method) {
        if ($method->class !== $class) {
            continue;
        }
        $name = "arginfo_{$class}_{$method->name}";
        $block = vyn_arginfo_block('@name@', $method);
        $shape = implode("\n", $block);
        if (isset($first[$shape])) {
            $text .= "\n#define $name {$first[$shape]}\n";
            continue;
        }
        $first[$shape] = $name;
        $text .= "\n" . str_replace('@name@', $name, $shape) . "\n";
    }
    return $text . "/* clang-format on */\n";
}

/* Header path (relative to ext/) => text, for every class of the stub. */
function vyn_arginfo_headers($stub)
{
    $before = get_declared_classes();
    require $stub;
    $headers = [];
    $declared = array_diff(get_declared_classes(), $before);
    foreach ($declared as $class) {
        $own = array_filter((new ReflectionClass($class))->getMethods(), function ($method) use ($class) {
            return $method->class === $class;
        });
        if (!isset(VYN_ARGINFO_HEADERS[$class])) {
            if ($own) {
                vyn_arginfo_fail("$class has methods but no header in VYN_ARGINFO_HEADERS");
            }
            continue;
        }
        $headers[VYN_ARGINFO_HEADERS[$class]] = vyn_arginfo_header($class);
    }
    foreach (array_diff(array_keys(VYN_ARGINFO_HEADERS), $declared) as $missing) {
        vyn_arginfo_fail("the stub declares no class $missing");
    }
    ksort($headers);
    return $headers;
}

$check = ($argv[1] ?? '') === '--check';
$stub = $check && isset($argv[2]) ? $argv[2] : __DIR__ . '/vynbase.stub.php';
$differing = 0;
foreach (vyn_arginfo_headers($stub) as $path => $text) {
    $file = __DIR__ . '/' . $path;
    if (!$check) {
        if (@file_get_contents($file) !== $text && file_put_contents($file, $text) === false) {
            vyn_arginfo_fail("cannot write $file");
        }
        continue;
    }
    if (@file_get_contents($file) !== $text) {
        echo "$path differs from the stub\n";
        ++$differing;
    }
}
if ($check) {
    echo $differing === 0 ? "every header matches the stub\n" : "$differing differ\n";
}
exit($differing === 0 ? 0 : 1);
