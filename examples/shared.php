<?php
/*
 * Data shared between processes. On a networked cluster (set VYN_URI, e.g.
 * vyn://127.0.0.1:6379, or run `make demo-cluster`) a second run sees what
 * the first wrote. On the embedded cluster, the default here, every run
 * starts from nothing: its data is private to the process.
 */
$uri = getenv('VYN_URI') ?: 'vyn+embedded://demo';
$cluster = new VynCluster($uri);

$visits = $cluster->integer('shared.visits');
try {
    $visit = $visits->add(1);
} catch (VynAliasNotFoundException $e) {
    $visits->put(1);
    $visit = 1;
}
echo "This is visit $visit of shared.visits\n";

$note = $cluster->blob('shared.note');
try {
    $before = "The run before left: " . $note->get();
} catch (VynAliasNotFoundException $e) {
    $before = "No run before left a note";
}
echo $before, "\n";
$note->update("a note from visit $visit");
