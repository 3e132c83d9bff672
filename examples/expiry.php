<?php
/*
 * Expiry: absolute Unix times in seconds, or seconds from now; 0 is "never".
 */
$cluster = new VynCluster('vyn+embedded://demo');

$session = $cluster->blob('expiry.session');
$when = time() + 3600;
$session->put('token', $when);                    // expires in an hour
var_dump($session->getExpiryTime() === $when);

$session->expiresFromNow(60);                     // now in a minute
echo "expires in about ", round(($session->getExpiryTime() - time()) / 60), " minute\n";

$session->expiresAt(0);                           // never
var_dump($session->getExpiryTime());

$session->update('token 2');                      // no expiry argument: no expiry
var_dump($session->getExpiryTime());

try {
    $session->expiresAt(time() - 10);             // a time in the past is refused
} catch (VynInputException $e) {
    echo get_class($e), ': ', $e->getMessage(), "\n";
}

$session->expiresFromNow(0);                      // expires at once
try {
    $session->get();
} catch (VynAliasNotFoundException $e) {
    echo "an expired entry is gone: ", get_class($e), "\n";
}
