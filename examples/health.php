<?php
// health.php: writes and reads back an entry, answers in JSON.
$cluster = new VynCluster(getenv('VYN_URI') ?: 'vyn+embedded://health');
$check = $cluster->blob('health.check');
$stamp = 'written at ' . gmdate('Y-m-d H:i:s');
$check->update($stamp);
header('Content-Type: application/json');
echo json_encode(['vynbase' => phpversion('vynbase'), 'ok' => $check->get() === $stamp]), "\n";
