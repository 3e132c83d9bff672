<?php
/*
 * Queries: create a table, insert rows, select them back.
 */
$cluster = new VynCluster('vyn+embedded://demo');

/* Prints a result as a table; times as ISO 8601, absent cells as NULL. */
function show(VynQuery $result): void
{
    echo '  ', implode(' | ', $result->columnNames()), "\n";
    foreach ($result->rows() as $row) {
        $cells = [];
        foreach ($row as $point) {
            $value = $point->value();
            if ($value instanceof VynTimestamp) {
                $value = gmdate('Y-m-d\TH:i:s\Z', $value->seconds());
            } elseif ($value === null) {
                $value = 'NULL';
            } else {
                $value = var_export($value, true);
            }
            $cells[] = $value;
        }
        echo '  ', implode(' | ', $cells), "\n";
    }
}

$cluster->makeQuery('CREATE TABLE weather (city STRING, temp DOUBLE, rain INT64)');
$cluster->makeQuery("INSERT INTO weather (\$timestamp, city, temp, rain) VALUES
    (2026-07-01T06:00:00Z, 'Oslo', 14.5, 0),
    (2026-07-01T09:00:00Z, 'Oslo', 18.0, 2),
    (2026-07-01T12:00:00Z, 'Oslo', 21.5, NULL),
    (2026-07-01T15:00:00Z, 'Oslo', 19.0, 5)");

echo "-- every column, with \$timestamp and \$table\n";
show($cluster->makeQuery('SELECT * FROM weather'));

echo "-- a range (its end is not included) and a condition\n";
show($cluster->makeQuery('SELECT $timestamp, temp FROM weather
    IN RANGE (2026-07-01T06:00:00Z, 2026-07-01T15:00:00Z) WHERE temp > 15'));

echo "-- nulls: a comparison with an absent cell is never true\n";
show($cluster->makeQuery('SELECT $timestamp, rain FROM weather WHERE rain >= 0'));
show($cluster->makeQuery('SELECT $timestamp FROM weather WHERE rain IS NULL'));

echo "-- aggregates over the table, and per 6 hours\n";
show($cluster->makeQuery('SELECT count(*), count(rain), sum(rain), min(temp), max(temp), avg(temp) FROM weather'));
show($cluster->makeQuery('SELECT $timestamp, first(temp), last(temp) AS latest FROM weather
    IN RANGE (2026-07-01, +1d) GROUP BY 6h'));

echo "-- newest first, two rows after skipping one\n";
show($cluster->makeQuery('SELECT $timestamp, temp FROM weather ORDER BY $timestamp DESC LIMIT 2 OFFSET 1'));

echo "-- what a point carries\n";
$point = $cluster->makeQuery('SELECT sum(rain) FROM weather')->rows()[0][0];
echo '  type ', $point->type(), ' (VynQueryPoint::COUNT is ', VynQueryPoint::COUNT,
    ', INT64 is ', VynQueryPoint::INT64, '), value ', $point->value(), "\n";

echo "-- errors\n";
foreach (['SELECT temp FROM weather WHERE temp = \'warm\'', 'SELECT * FROM climate'] as $query) {
    try {
        $cluster->makeQuery($query);
    } catch (VynException $e) {
        echo '  ', get_class($e), ': ', $cluster->lastError(), "\n";
    }
}
$cluster->makeQuery('DROP TABLE weather');
