<?php
/* VynCluster::entry gives the class of what is stored. */
return [
    'needs' => ['VynCluster::entry', 'VynCluster::integer'],
    'calls' => ['vyn_blob_put', 'vyn_int_put', 'vyn_attach_tag', 'vyn_get_metadata'],
    'run' => function (Load $load): void {
        $cluster = $load->cluster();
        $cluster->blob($load->alias('f.blob'))->put('x');
        $cluster->integer($load->alias('f.int'))->put(1);
        $cluster->blob($load->alias('f.blob'))->attachTag($load->alias('f.tag'));
        $kinds = ['f.blob' => 'VynBlob', 'f.int' => 'VynInteger', 'f.tag' => 'VynTag'];
        foreach ($kinds as $name => $class) {
            $entry = $cluster->entry($load->alias($name));
            $load->same($class, get_class($entry), "class of $name");
            $load->same($load->alias($name), $entry->alias(), "alias of $name");
        }
        $load->throws('VynAliasNotFoundException', function () use ($cluster, $load) {
            $cluster->entry($load->alias('f.none'));
        }, 'entry of a missing alias');
    },
];
