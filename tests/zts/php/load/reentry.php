<?php
/* Output handlers that destroy the object whose method is logging: the
 * method has finished with it before any handler runs. */
return [
    'needs' => ['VynCluster::__construct', 'VynEntryCollection::current'],
    'calls' => [],
    'run' => function (Load $load): void {
        $level = ini_get('vynbase.log_level');
        $persistent = ini_get('vynbase.persistent');
        ini_set('vynbase.log_level', 'detailed');
        /* Runs $call under an output handler, flushed at every byte, whose
         * first run calls $destroy. */
        $while_destroying = function (callable $destroy, callable $call) {
            $done = false;
            ob_start(function ($buffer) use ($destroy, &$done) {
                if (!$done) {
                    $done = true;
                    $destroy();
                }
                return '';
            }, 1);
            try {
                return $call();
            } finally {
                ob_end_clean();
            }
        };
        try {
            $c = $load->cluster();
            ini_set('vynbase.persistent', '0');
            $while_destroying(fn() => $c->__destruct(), fn() => $c->__construct($load->uri));
            $load->throws('BadFunctionCallException', fn() => $c->lastError(), 'destroyed by the handler');
            ini_set('vynbase.persistent', '1');
            (new VynCluster($load->uri))->blob($load->alias('after'))->update('y');

            $cluster = new VynCluster($load->uri);
            $tag = $cluster->tag($load->alias('tag'));
            $cluster->blob($load->alias('tagged'))->put('t');
            $tag->attachEntry($load->alias('tagged'));
            $cluster->blob($load->alias('expiring'))->put('e');
            $cluster->blob($load->alias('expiring'))->expiresFromNow(0);
            $entries = $tag->getEntries();
            $entry = $while_destroying(fn() => $entries->__destruct(), fn() => $entries->current());
            $load->same($load->alias('tagged'), $entry->alias(), 'the entry current() made');
            $load->throws('BadFunctionCallException', fn() => $entries->current(), 'destroyed by the handler');
        } finally {
            ini_set('vynbase.log_level', $level);
            ini_set('vynbase.persistent', $persistent);
        }
    },
];
