<?php
// One visit: adds one to a counter every worker shares, leaves a note under
// this worker's process id and reads it back, and answers in JSON with the
// log level the worker runs with.
$cluster = new VynCluster(getenv('VYN_URI'));
$count = $cluster->integer('apache.visits')->add(1);
$note = $cluster->blob('apache.worker.' . getmypid());
$note->update("visit $count");
header('Content-Type: application/json');
echo json_encode(['pid' => getmypid(), 'count' => $count, 'note' => $note->get(),
                  'level' => ini_get('vynbase.log_level')]), "\n";
