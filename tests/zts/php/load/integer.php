<?php
/* Integers: sums, overflow refused and the value kept, kind mismatch. */
return [
    'needs' => ['VynCluster::integer', 'VynInteger::add'],
    'calls' => ['vyn_int_put', 'vyn_int_update', 'vyn_int_get', 'vyn_int_add', 'vyn_remove'],
    'run' => function (Load $load): void {
        $cluster = $load->cluster();
        $n = $cluster->integer($load->alias('int'));
        $sum = mt_rand(-1000, 1000);
        $load->same(true, $n->update($sum), 'update creating');
        for ($i = mt_rand(1, 8); $i > 0; $i--) {
            $addend = mt_rand(-100, 100);
            $sum += $addend;
            $load->same($sum, $n->add($addend), 'add');
        }
        $load->same($sum, $n->get(), 'get');
        $load->same(false, $n->update(PHP_INT_MAX), 'update replacing');
        $load->throws('VynOperationException', function () use ($n) {
            $n->add(1);
        }, 'add past the maximum');
        $load->same(PHP_INT_MAX, $n->get(), 'value after a refused add');
        $load->throws('VynAliasAlreadyExistsException', function () use ($n) {
            $n->put(1);
        }, 'put on an existing alias');
        $load->same(null, $n->remove(), 'remove');
        $load->throws('VynAliasNotFoundException', function () use ($n) {
            $n->add(1);
        }, 'add to a removed integer');
        $blob = $load->alias('not-an-int');
        $cluster->blob($blob)->put('x');
        $load->throws('VynIncompatibleTypeException', function () use ($cluster, $blob) {
            $cluster->integer($blob)->get();
        }, 'a blob read as an integer');
    },
];
