<?php
/* Expiry times written and read back on blobs and integers. */
return [
    'needs' => ['VynCluster::blob', 'VynExpirableEntry::getExpiryTime'],
    'calls' => ['vyn_blob_put', 'vyn_int_put', 'vyn_expires_at', 'vyn_expires_from_now',
                'vyn_get_metadata'],
    'run' => function (Load $load): void {
        $cluster = $load->cluster();
        $blob = $cluster->blob($load->alias('expiring'));
        $blob->put('x');
        $load->same(0, $blob->getExpiryTime(), 'no expiry');
        $at = time() + 3600 + mt_rand(0, 100000);
        $blob->expiresAt($at);
        $load->same($at, $blob->getExpiryTime(), 'expiresAt read back');
        $blob->expiresFromNow(600);
        $now = time();
        $got = $blob->getExpiryTime();
        $load->check($got >= $now + 590 && $got <= $now + 610, "expiresFromNow(600) gave $got at $now");
        $blob->expiresAt(0);
        $load->same(0, $blob->getExpiryTime(), 'expiry cleared');
        $n = $cluster->integer($load->alias('expiring-int'));
        $n->put(1, $at);
        $load->same($at, $n->getExpiryTime(), 'put with an expiry');
        $load->throws('VynAliasNotFoundException', function () use ($cluster, $load) {
            $cluster->blob($load->alias('never'))->getExpiryTime();
        }, 'expiry of a missing entry');
    },
];
