<?php
/*
 * One request of scripts/test-auth.sh, served by a php-fpm worker that keeps
 * its connections between requests. The query says which cluster, as whom
 * (a, b, c, admin, a wrong secret, a disabled user, or nobody) and what to
 * do; each line of the answer is "what: outcome".
 */
parse_str($_SERVER['QUERY_STRING'] ?? '', $query);
$uri = $query['uri'];
$as = $query['as'];
$step = $query['step'] ?? '0';
$secrets = json_decode(file_get_contents(getenv('VYN_AUTH_SECRETS')), true);

function outcome(callable $f): string
{
    try {
        $value = $f();
        return 'ok' . ($value === null ? '' : ' ' . var_export($value, true));
    } catch (VynException $e) {
        return get_class($e) . ': ' . $e->getMessage();
    }
}

$cluster = new VynCluster($uri);
echo "last error at start: '", $cluster->lastError(), "'\n";
if ($as !== 'nobody') {
    $user = $as === 'wrong' ? 'a' : $as;
    $secret = $as === 'wrong' ? 'not-the-secret-of-a' : $secrets[$user];
    echo "login: ", outcome(fn() => $cluster->setUserCredentials($user, $secret)), "\n";
}

switch ($query['do'] ?? 'own') {
case 'own':
    /* Its own entry, then the other user's, which it must not reach. */
    $mine = $as === 'b' ? 'b' : 'a';
    $other = $mine === 'a' ? 'b' : 'a';
    $value = "$mine-private-data-$step";
    echo "write own: ", outcome(fn() => $cluster->blob("$mine.doc")->update($value)), "\n";
    echo "read own: ", outcome(fn() => $cluster->blob("$mine.doc")->get() === $value ? 'same' : 'other'), "\n";
    echo "read other: ", outcome(fn() => $cluster->blob("$other.doc")->get()), "\n";
    echo "write other: ", outcome(fn() => $cluster->blob("$other.doc")->update("$mine-was-here")), "\n";
    echo "integer other: ", outcome(fn() => $cluster->integer("$other.count")->add(1)), "\n";
    /* Left behind on the connection for the next request to find, or not. */
    echo "fail on purpose: ", outcome(fn() => $cluster->blob("$mine.missing.$step")->get()), "\n";
    echo "last error at end: '", $cluster->lastError(), "'\n";
    break;
case 'read':
    foreach (['a', 'b'] as $prefix) {
        echo "read $prefix: ", outcome(fn() => $cluster->blob("$prefix.doc")->get()), "\n";
    }
    break;
case 'purge':
    echo "purge: ", outcome(fn() => $cluster->purgeAll()), "\n";
    echo "last error: '", $cluster->lastError(), "'\n";
    break;
case 'show':
    /* What a page could show of a handle with credentials. */
    var_dump($cluster);
    print_r($cluster);
    echo (new Exception('where'))->getTraceAsString(), "\n";
    try {
        $cluster->setUserCredentials('a', $secrets['a'] . '-wrong');
    } catch (VynException $e) {
        echo get_class($e), ': ', $e->getMessage(), "\n", $e->getTraceAsString(), "\n", $e, "\n";
        echo "last error: '", $cluster->lastError(), "'\n";
    }
    break;
}
