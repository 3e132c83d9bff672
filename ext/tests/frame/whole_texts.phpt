--TEST--
Texts with an embedded NUL are refused before any client call; contents stay binary-safe
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
$blob = $cluster->blob('whole.blob');
$blob->put('x');
$tag = $cluster->tag('whole.tag');
$batch = new VynBatch();
vyntest_record(true);
$cases = [
    'new VynCluster'      => fn() => new VynCluster(URI . "\0junk"),
    'setUserCredentials'  => fn() => $cluster->setUserCredentials("us\0er", 'key'),
    'setUserCredentials ' => fn() => $cluster->setUserCredentials('user', "ke\0y"),
    'setClusterPublicKey' => fn() => $cluster->setClusterPublicKey("pk\0"),
    'makeQuery'           => fn() => $cluster->makeQuery("SELECT * FROM q1\0 garbage"),
    'blob'                => fn() => $cluster->blob("n\0ul"),
    'integer'             => fn() => $cluster->integer("n\0ul"),
    'tag'                 => fn() => $cluster->tag("n\0ul"),
    'entry'               => fn() => $cluster->entry("n\0ul"),
    'attachTag'           => fn() => $blob->attachTag("t\0"),
    'attachTags'          => fn() => $blob->attachTags(['fine', "t\0"]),
    'hasTag'              => fn() => $blob->hasTag("t\0"),
    'detachTag'           => fn() => $blob->detachTag("t\0"),
    'attachEntry'         => fn() => $tag->attachEntry("e\0"),
    'hasEntry'            => fn() => $tag->hasEntry("e\0"),
    'detachEntry'         => fn() => $tag->detachEntry("e\0"),
    'VynBatch::put'       => fn() => $batch->put("a\0", 'c'),
    'VynBatch::get'       => fn() => $batch->get("a\0"),
    'column info'         => fn() => new VynTsBatchColumnInfo("q1\0x", 'c'),
    'column info column'  => fn() => new VynTsBatchColumnInfo('q1', "c\0"),
];
foreach ($cases as $name => $case) {
    echo str_pad($name, 21), ' ';
    attempt($case);
}
echo "client calls: [", client_calls(), "]\n";

echo "-- contents keep their bytes\n";
$blob->update("a\0b");
var_dump($blob->get() === "a\0b", $blob->compareAndSwap("c\0d", "a\0b") === null, $blob->get() === "c\0d");
?>
--EXPECT--
new VynCluster        InvalidArgumentException: Argument uri must not contain a NUL byte (code 0)
setUserCredentials    InvalidArgumentException: Argument userName must not contain a NUL byte (code 0)
setUserCredentials    InvalidArgumentException: Argument secretKey must not contain a NUL byte (code 0)
setClusterPublicKey   InvalidArgumentException: Argument publicKey must not contain a NUL byte (code 0)
makeQuery             InvalidArgumentException: Argument query must not contain a NUL byte (code 0)
blob                  InvalidArgumentException: Argument alias must not contain a NUL byte (code 0)
integer               InvalidArgumentException: Argument alias must not contain a NUL byte (code 0)
tag                   InvalidArgumentException: Argument alias must not contain a NUL byte (code 0)
entry                 InvalidArgumentException: Argument alias must not contain a NUL byte (code 0)
attachTag             InvalidArgumentException: Argument tag must not contain a NUL byte (code 0)
attachTags            InvalidArgumentException: Argument tags must not contain a NUL byte (code 0)
hasTag                InvalidArgumentException: Argument tag must not contain a NUL byte (code 0)
detachTag             InvalidArgumentException: Argument tag must not contain a NUL byte (code 0)
attachEntry           InvalidArgumentException: Argument entry must not contain a NUL byte (code 0)
hasEntry              InvalidArgumentException: Argument entry must not contain a NUL byte (code 0)
detachEntry           InvalidArgumentException: Argument entry must not contain a NUL byte (code 0)
VynBatch::put         InvalidArgumentException: Argument alias must not contain a NUL byte (code 0)
VynBatch::get         InvalidArgumentException: Argument alias must not contain a NUL byte (code 0)
column info           InvalidArgumentException: Argument timeseries must not contain a NUL byte (code 0)
column info column    InvalidArgumentException: Argument column must not contain a NUL byte (code 0)
client calls: []
-- contents keep their bytes
bool(true)
bool(true)
bool(true)
