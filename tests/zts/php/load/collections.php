<?php
/* Tag and entry listings that outlive the entry and the cluster they came
 * from, destroyed explicitly or kept to the request's end. */
return [
    'needs' => ['VynEntry::getTags', 'VynTag::getEntries', 'VynTagCollection::current'],
    'calls' => ['vyn_blob_put', 'vyn_int_put', 'vyn_attach_tags', 'vyn_attach_tag',
                'vyn_get_tags', 'vyn_get_tagged', 'vyn_get_metadata'],
    'run' => function (Load $load): void {
        $cluster = $load->cluster();
        $item = $cluster->blob($load->alias('item'));
        $item->put('x');
        $tags = [];
        for ($i = mt_rand(1, 6); $i > 0; $i--) {
            $tags[] = $load->alias("tag$i");
        }
        $item->attachTags($tags);
        $listing = $item->getTags();
        unset($item);
        if (mt_rand(0, 1)) {
            $cluster->__destruct();
        }
        unset($cluster);
        $seen = [];
        foreach ($listing as $key => $tag) {
            $load->same(count($seen), $key, 'tag listing key');
            $load->same('VynTag', get_class($tag), 'tag listing item');
            $seen[] = $tag->alias();
        }
        sort($seen);
        $expected = $tags;
        sort($expected);
        $load->same($expected, $seen, 'tags listed');
        $listing->rewind();
        $load->same($expected[0], $listing->current()->alias(), 'first tag after rewind');

        $other = $load->cluster();
        $counter = $other->integer($load->alias('counted'));
        $counter->put(1);
        $counter->attachTag($tags[0]);
        $entries = $other->tag($tags[0])->getEntries();
        unset($other, $counter);
        $classes = [];
        foreach ($entries as $entry) {
            $classes[$entry->alias()] = get_class($entry);
        }
        ksort($classes);
        $load->same([$load->alias('counted') => 'VynInteger', $load->alias('item') => 'VynBlob'],
            $classes, 'entries of a tag');
        if (mt_rand(0, 1)) {
            $entries->__destruct();
            $entries->__destruct();
            $load->throws('BadFunctionCallException', function () use ($entries) {
                $entries->valid();
            }, 'a listing used after __destruct');
        } else {
            $load->keep($entries);
        }
        $load->keep($listing);
    },
];
