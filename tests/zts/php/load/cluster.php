<?php
/* Cluster objects: shared and private connections, credentials, lastError,
 * a refused URI, and use after an explicit __destruct. */
return [
    'needs' => ['VynCluster::lastError'],
    'calls' => ['vyn_connect', 'vyn_option_set_user_credentials',
                'vyn_option_set_cluster_public_key', 'vyn_get_last_error'],
    'run' => function (Load $load): void {
        $a = $load->cluster();
        $b = $load->cluster();
        $user = "user{$load->slot}";
        $secret = "secret-{$load->request}";
        $load->same(null, $a->setUserCredentials($user, $secret), 'setUserCredentials');
        $load->same(true, vyntest_credentials_held($user, $secret), 'credentials held by a handle');
        $load->same(null, $b->setClusterPublicKey("key{$load->request}"), 'setClusterPublicKey');
        // A shared handle keeps the last failure of earlier requests.
        $load->check(is_string($a->lastError()), 'lastError gives a string');
        $load->throws('InvalidArgumentException', function () {
            new VynCluster('vyn://');
        }, 'a URI without a host');
        $a->__destruct();
        $a->__destruct();
        $load->throws('BadFunctionCallException', function () use ($a) {
            $a->setClusterPublicKey('k');
        }, 'a call after __destruct');
        $load->keep($b);
    },
];
