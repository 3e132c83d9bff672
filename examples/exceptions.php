<?php
/*
 * Failures of the client library arrive as exceptions of the VynException
 * tree; wrong arguments and misuse as PHP's own SPL exceptions.
 */
$cluster = new VynCluster('vyn+embedded://demo');
$cluster->integer('exceptions.int')->put(1);

$cases = [
    'a missing alias'        => fn() => $cluster->blob('exceptions.none')->get(),
    'an alias already taken' => fn() => $cluster->integer('exceptions.int')->put(2),
    'another kind of entry'  => fn() => $cluster->blob('exceptions.int')->get(),
    'a sum beyond 64 bits'   => fn() => $cluster->integer('exceptions.int')->add(PHP_INT_MAX),
    'an invalid query'       => fn() => $cluster->makeQuery('SELEKT 1'),
    'a wrong argument type'  => fn() => $cluster->blob(42),
    'an entry made with new' => fn() => (new VynBlob())->get(),
];
foreach ($cases as $what => $case) {
    try {
        $case();
    } catch (VynException $e) {
        // getCode() is 0: the class tells the kind, the message is the client's text
        $chain = [];
        for ($class = get_class($e); $class !== 'Exception'; $class = get_parent_class($class)) {
            $chain[] = $class;
        }
        echo str_pad($what, 24), ': ', implode(' < ', $chain), "\n";
    } catch (Exception $e) {
        echo str_pad($what, 24), ': ', get_class($e), ' (', $e->getMessage(), ")\n";
    }
}

// One catch for every operation failure, whatever its exact class:
try {
    $cluster->integer('exceptions.int')->put(3);
} catch (VynOperationException $e) {
    echo "caught as VynOperationException: ", $e->getMessage(), "\n";
}
