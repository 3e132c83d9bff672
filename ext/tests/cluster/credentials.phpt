--TEST--
setUserCredentials and setClusterPublicKey: checks, what reaches the client, the secret never shown
--INI--
zend.exception_ignore_args=0
--FILE--
<?php
require __DIR__ . '/../inc/kit.inc';
$cluster = new VynCluster(URI);
vyntest_record(true);
attempt(fn() => $cluster->setUserCredentials(5, 'secret'));
attempt(fn() => $cluster->setUserCredentials('user', null));
attempt(fn() => $cluster->setUserCredentials(5, null));
attempt(fn() => $cluster->setClusterPublicKey(1.5));
echo "client calls: [", client_calls(), "]\n";

if (NETWORKED) {
    redis_user('alice', 's3cr3t-k3y');
}
ini_set('vynbase.log_level', 'detailed');
ob_start();
$results = [$cluster->setUserCredentials('alice', 's3cr3t-k3y')];
/* A Redis cluster has no public key to check, and says so rather than
 * keep one it would ignore. */
try {
    $results[] = $cluster->setClusterPublicKey('pub');
    $key_outcome = NETWORKED ? 'accepted by a Redis cluster' : 'as documented';
} catch (VynOperationDisabledException $e) {
    $results[] = null;
    $key_outcome = NETWORKED ? 'as documented' : 'refused by the embedded cluster';
}
$output = ob_get_clean();
ini_set('vynbase.log_level', 'panic');
var_dump($results);
echo "the public key: $key_outcome\n";
echo "logged at debug: ", show(strpos($output, ' debug: ') !== false), "\n";
echo "secret in the output: ", show(strpos($output, 's3cr3t') !== false), "\n";
echo "held by the handle: ", show(vyntest_credentials_held('alice', 's3cr3t-k3y')), "\n";
foreach (vyntest_calls() as $call) {
    if ($call['function'] === 'vyn_error') {
        continue; /* the text of the refused public key's exception */
    }
    echo $call['function'], ' ', show(array_slice($call['args'], 1)), "\n";
}

echo "-- a failing call's trace\n";
vyntest_inject('vyn_option_set_user_credentials', 0xC2000002);
try {
    $cluster->setUserCredentials('bob', 'hunter2-secret');
} catch (VynInputException $e) {
    $redacted = strpos($e->getTraceAsString(), 'hunter2') === false;
    echo "redacted where the engine supports it: ", show($redacted || PHP_VERSION_ID < 80200), "\n";
}
?>
--EXPECT--
InvalidArgumentException: Argument userName must be a string (code 0)
InvalidArgumentException: Argument secretKey must be a string (code 0)
InvalidArgumentException: Argument userName must be a string (code 0)
InvalidArgumentException: Argument publicKey must be a string (code 0)
client calls: []
array(2) {
  [0]=>
  NULL
  [1]=>
  NULL
}
the public key: as documented
logged at debug: true
secret in the output: false
held by the handle: true
vyn_option_set_user_credentials ['user_name' => 'alice', 'secret_key' => '[secret of 10 bytes]']
vyn_option_set_cluster_public_key ['public_key' => 'pub']
-- a failing call's trace
redacted where the engine supports it: true
