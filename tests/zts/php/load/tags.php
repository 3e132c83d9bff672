<?php
/* Tags from both sides, by name and by object. */
return [
    'needs' => ['VynCluster::tag', 'VynEntry::attachTags', 'VynTag::attachEntry'],
    'calls' => ['vyn_blob_put', 'vyn_attach_tag', 'vyn_attach_tags', 'vyn_detach_tag',
                'vyn_has_tag', 'vyn_remove'],
    'run' => function (Load $load): void {
        $cluster = $load->cluster();
        $blob = $cluster->blob($load->alias('tagged'));
        $blob->put('t');
        $red = $load->alias('red');
        $tag = $cluster->tag($red);
        $load->same(true, $blob->attachTag($red), 'attachTag');
        $load->same(false, $blob->attachTag($tag), 'attachTag again');
        $load->same(true, $blob->hasTag($red), 'hasTag');
        $load->same(false, $blob->hasTag($load->alias('blue')), 'hasTag of another tag');
        $load->same(true, $tag->hasEntry($blob), 'hasEntry');
        $load->same(true, $blob->detachTag($tag), 'detachTag');
        $load->same(false, $blob->detachTag($red), 'detachTag again');
        $load->same(false, $blob->hasTag($tag), 'hasTag after detaching');
        $names = [$load->alias('a'), $load->alias('b')];
        $load->same(null, $blob->attachTags([$names[0], $cluster->tag($names[1])]), 'attachTags');
        foreach ($names as $name) {
            $load->same(true, $blob->hasTag($name), "hasTag after attachTags");
        }
        $green = $cluster->tag($load->alias('green'));
        $load->same(true, $green->attachEntry($blob->alias()), 'attachEntry by alias');
        $load->same(true, $green->detachEntry($blob), 'detachEntry by object');
        $load->same(null, $blob->remove(), 'remove');
        $load->throws('VynAliasNotFoundException', function () use ($blob) {
            $blob->remove();
        }, 'remove again');
    },
];
