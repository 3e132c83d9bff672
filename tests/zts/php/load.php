<?php
/*
 * One request of the threaded mixed load. The host sets $zts (slot, thread,
 * request, seed, uri: the slot's own cluster). A few snippets of load/ run
 * under random settings, sometimes with a failure injected into a client
 * function they use. Every snippet checks what it gets; a failure that was
 * injected (here or by another thread: injections are process-wide) is the
 * only exception a snippet may end with.
 *
 * Output: "FAIL: ..." lines for what went wrong, one "stats: ..." line, and
 * "zts: done". Log lines of the request are checked here and not passed on.
 *
 * A snippet file returns ['needs' => ['Class::method', ...], 'calls' =>
 * ['vyn_...', ...], 'run' => function (Load $load) {...}]: it runs only when
 * the methods it needs exist, and 'calls' names the client functions a
 * failure may be injected into.
 */

final class LoadFailure extends Exception
{
}

final class Load
{
    /* Codes that the embedded cluster never gives by itself. */
    const INJECTED_CODES = [0xD200000F, 0xE2000001, 0xA2000005];

    public $uri;
    public $slot;
    public $request;
    public $stats = [];
    private $prefix;
    private $run = 0;
    private $texts;
    private $kept = [];

    public function __construct(array $zts)
    {
        $this->uri = $zts['uri'];
        $this->slot = $zts['slot'];
        $this->request = $zts['request'];
        $this->prefix = "s{$zts['slot']}.r{$zts['request']}.";
        $this->texts = array_map('vyntest_error_text', self::INJECTED_CODES);
    }

    /* Called before each snippet: a snippet that ran before in the request,
     * and may have stopped half-way, left its entries under other names. */
    public function next_run(): void
    {
        $this->run++;
    }

    /* An alias no other request or snippet run uses. */
    public function alias(string $name): string
    {
        return $this->prefix . $this->run . '.' . $name;
    }

    /* A table name no other request or snippet run uses. */
    public function table(string $name): string
    {
        return 't_' . str_replace('.', '_', $this->alias($name));
    }

    /* A new cluster object on the slot's URI, shared or private at random. */
    public function cluster(): VynCluster
    {
        ini_set('vynbase.persistent', mt_rand(0, 3) === 0 ? '0' : '1');
        return new VynCluster($this->uri);
    }

    /* Keeps an object until the request's end, past every snippet. */
    public function keep($object): void
    {
        $this->kept[] = $object;
    }

    public function injected(Throwable $e): bool
    {
        return $e instanceof VynException && in_array($e->getMessage(), $this->texts, true);
    }

    public function check(bool $ok, string $what): void
    {
        if (!$ok) {
            throw new LoadFailure($what);
        }
    }

    public function same($expected, $actual, string $what): void
    {
        if ($expected !== $actual) {
            throw new LoadFailure($what . ': expected ' . var_export($expected, true) . ', got ' .
                var_export($actual, true));
        }
    }

    /* $f must throw $class; an injected failure is passed on. */
    public function throws(string $class, callable $f, string $what): void
    {
        try {
            $f();
        } catch (Throwable $e) {
            if ($e instanceof $class) {
                return;
            }
            if ($this->injected($e)) {
                throw $e;
            }
            throw new LoadFailure("$what: expected $class, got " . get_class($e) . ': ' . $e->getMessage());
        }
        throw new LoadFailure("$what: expected $class, nothing thrown");
    }

    public function count(string $name): void
    {
        $this->stats[$name] = ($this->stats[$name] ?? 0) + 1;
    }
}

/* Where in a snippet file $e came from. */
function snippet_line(Throwable $e): string
{
    $frames = array_merge([['file' => $e->getFile(), 'line' => $e->getLine()]], $e->getTrace());
    foreach ($frames as $frame) {
        if (isset($frame['file']) && basename(dirname($frame['file'])) === 'load') {
            return basename($frame['file']) . ':' . $frame['line'];
        }
    }
    return basename($e->getFile()) . ':' . $e->getLine();
}

(function (array $zts) {
    mt_srand($zts['seed']);
    $load = new Load($zts);
    $GLOBALS['zts_load'] = $load; // its kept objects go with the request

    $files = glob(__DIR__ . '/load/*.php');
    sort($files);
    $snippets = [];
    foreach ($files as $file) {
        $snippet = require $file;
        $ready = true;
        foreach ($snippet['needs'] as $need) {
            [$class, $method] = explode('::', $need);
            $ready = $ready && method_exists($class, $method);
        }
        $snippets[basename($file, '.php')] = $snippet + ['ready' => $ready];
    }
    $names = $zts['only'] === '' ? array_keys($snippets) : explode(',', $zts['only']);
    $chosen = [];
    for ($n = mt_rand(1, 3); $n > 0; $n--) {
        $chosen[] = $names[mt_rand(0, count($names) - 1)];
    }

    $levels = ['panic', 'panic', 'warning', 'info', 'debug', 'detailed'];
    ini_set('vynbase.log_level', $levels[mt_rand(0, count($levels) - 1)]);
    if (mt_rand(0, 5) === 0) {
        $calls = [];
        foreach ($chosen as $name) {
            $calls = array_merge($calls, $snippets[$name]['calls']);
        }
        if ($calls) {
            vyntest_inject($calls[mt_rand(0, count($calls) - 1)],
                Load::INJECTED_CODES[mt_rand(0, count(Load::INJECTED_CODES) - 1)], mt_rand(1, 2),
                mt_rand(0, 1) === 1);
            $load->count('injections');
        }
    }

    $failures = [];
    ob_start();
    foreach ($chosen as $name) {
        if (!$snippets[$name]['ready']) {
            $load->count("skipped.$name");
            continue;
        }
        $load->next_run();
        try {
            $snippets[$name]['run']($load);
            $load->count("ran.$name");
        } catch (LoadFailure $f) {
            $failures[] = "$name: " . $f->getMessage() . ' at ' . snippet_line($f);
        } catch (Throwable $e) {
            if ($load->injected($e)) {
                $load->count('absorbed');
            } else {
                $failures[] = "$name: " . get_class($e) . ': ' . $e->getMessage() . ' at ' .
                    snippet_line($e);
            }
        }
        $load->count('snippets');
    }
    $printed = ob_get_clean();

    /* Only well-formed log lines, and only of this slot's cluster. */
    $port = ':' . parse_url($load->uri, PHP_URL_PORT);
    foreach (explode("\n", rtrim($printed, "\n")) as $line) {
        if ($line === '') {
            continue;
        }
        if (!preg_match('~^vyn: \d\d/\d\d/\d{4}-\d\d:\d\d:\d\d [a-z?]+: ~', $line)) {
            $failures[] = "printed: $line";
        } elseif (preg_match_all('~127\.0\.0\.1(:\d+)~', $line, $ports) &&
                  array_diff($ports[1], [$port])) {
            $failures[] = "another thread's log line: $line";
        } else {
            $load->count('log_lines');
        }
    }

    foreach ($failures as $failure) {
        echo "FAIL: $failure\n";
    }
    $stats = [];
    foreach ($load->stats as $name => $count) {
        $stats[] = "$name=$count";
    }
    echo 'stats: ', implode(' ', $stats), "\n";
    echo "zts: done\n";
})($zts);
