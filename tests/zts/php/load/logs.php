<?php
/* Log lines of this thread at every level reach this request's output at
 * and above its threshold, in order; a line from a library thread does not. */
return [
    'needs' => ['VynCluster::__construct'],
    'calls' => [],
    'run' => function (Load $load): void {
        $load->cluster(); // the first connection registers the bridge
        $levels = [100 => 'detailed', 200 => 'debug', 300 => 'info', 400 => 'warning',
                   500 => 'error', 600 => 'panic'];
        $threshold = array_search(ini_get('vynbase.log_level'), $levels, true);
        $load->check($threshold !== false, 'a known level is set');
        $tag = "{$load->slot}.{$load->request}";
        ob_start();
        foreach ($levels as $level => $name) {
            vyntest_log($level, "own $tag", [2026, 12, 22, 10, 0, 0]);
        }
        vyntest_log(600, "library $tag", null, true);
        $printed = ob_get_clean();
        $expected = '';
        foreach ($levels as $level => $name) {
            if ($level >= $threshold) {
                $expected .= "vyn: 12/22/2026-10:00:00 $name: own $tag\n";
            }
        }
        $load->same($expected, $printed, 'lines of this thread');
    },
];
