<?php
/**
 * vynbase 3.3.0: declarations of every class of the extension, for IDEs and
 * static analysers.
 *
 * This file is never loaded at run time: the extension itself defines these
 * classes, and including this file next to it fails with "Cannot declare
 * class". Parameters carry the types the extension declares (most take any
 * value and check it themselves, throwing InvalidArgumentException); the
 * types they accept are given in the doc comments. Every method also throws
 * InvalidArgumentException when it is given too few or too many arguments.
 *
 * Methods of Countable, ArrayAccess and Iterator carry their return types:
 * from PHP 8.1 on the extension declares them as tentative return types.
 *
 * The extension's arginfo is made from this file (ext/arginfo.php writes a
 * header per class), and its own tests compare this file with what
 * Reflection reports for the loaded extension (ext/tests/frame/stub.phpt).
 */

/* ---- Exceptions ---------------------------------------------------------- */

/**
 * Base of every failure the client library reports. The message is the
 * library's text for the error code; getCode() is 0.
 *
 * Codes map onto the tree by exact value first (see the subclasses of
 * VynOperationException), then by origin, the code's top four bits:
 * 0xA VynProtocolException, 0xB VynOperationException, 0xC VynInputException,
 * 0xD VynConnectionException, 0xE and 0xF VynSystemException; any other
 * origin gives a plain VynException.
 */
class VynException extends Exception
{
}

/** The cluster could not be reached or refused the connection (codes 0xD...). */
class VynConnectionException extends VynException
{
}

/** The client library refused an argument or a query (codes 0xC...). */
class VynInputException extends VynException
{
}

/** The cluster refused an operation (codes 0xB...). */
class VynOperationException extends VynException
{
}

/** The conversation with the cluster broke down (codes 0xA...). */
class VynProtocolException extends VynException
{
}

/** The client or the cluster ran out of a resource or failed inside (codes 0xE... and 0xF...). */
class VynSystemException extends VynException
{
}

/** The alias is already taken by an entry (code 0xB1000009). */
class VynAliasAlreadyExistsException extends VynOperationException
{
}

/** No entry has the alias (code 0xB1000008). */
class VynAliasNotFoundException extends VynOperationException
{
}

/** The container is empty (code 0xB1000023). */
class VynContainerEmptyException extends VynOperationException
{
}

/** The entry is of another kind than the call handles (code 0xB1000022). */
class VynIncompatibleTypeException extends VynOperationException
{
}

/** The operation is disabled on the cluster (code 0xB200002E). */
class VynOperationDisabledException extends VynOperationException
{
}

/* ---- Entries ------------------------------------------------------------- */

/**
 * A named entry of the cluster: base of VynBlob, VynInteger and VynTag.
 *
 * Entry objects are made by VynCluster (blob(), integer(), tag(), entry())
 * and keep the cluster's connection open for as long as they live. An
 * object made with `new` has no alias: its methods throw
 * BadFunctionCallException.
 */
class VynEntry
{
    /**
     * Attaches a tag to the entry; the tag is created when it does not exist.
     *
     * @param VynTag|string $tag
     * @return bool true when attached, false when the entry already carried it
     * @throws InvalidArgumentException when $tag is neither a string nor a VynTag
     * @throws VynAliasNotFoundException when the entry does not exist
     * @throws VynIncompatibleTypeException when the tag's name is an entry of another kind
     * @throws VynException for any other refusal
     */
    public function attachTag($tag) {}

    /**
     * Attaches several tags at once: all of them, or none when one fails.
     *
     * @param array<VynTag|string> $tags not empty
     * @return null
     * @throws InvalidArgumentException when $tags is empty or holds something else than strings and VynTag objects
     * @throws VynOperationException when the entry already carries one of the tags, or a tag is named twice
     * @throws VynAliasNotFoundException when the entry does not exist
     * @throws VynException for any other refusal
     */
    public function attachTags(array $tags) {}

    /**
     * The entry's alias, without a client call.
     *
     * @return string
     * @throws BadFunctionCallException when the object was not made by VynCluster
     */
    public function alias() {}

    /**
     * The tags the entry carries, sorted by their bytes.
     *
     * @return VynTagCollection
     * @throws VynAliasNotFoundException when the entry does not exist
     * @throws VynException for any other refusal
     */
    public function getTags() {}

    /**
     * Whether the entry carries a tag.
     *
     * @param VynTag|string $tag
     * @return bool
     * @throws InvalidArgumentException when $tag is neither a string nor a VynTag
     * @throws VynAliasNotFoundException when the entry does not exist
     * @throws VynException for any other refusal
     */
    public function hasTag($tag) {}

    /**
     * Removes the entry, whatever its kind. A removed entry is dropped from
     * every tag it carried; a removed tag is detached from every entry.
     *
     * @return null
     * @throws VynAliasNotFoundException when the entry does not exist
     * @throws VynException for any other refusal
     */
    public function remove() {}

    /**
     * Detaches a tag from the entry.
     *
     * @param VynTag|string $tag
     * @return bool true when detached, false when the entry did not carry it
     * @throws InvalidArgumentException when $tag is neither a string nor a VynTag
     * @throws VynAliasNotFoundException when the entry does not exist
     * @throws VynException for any other refusal
     */
    public function detachTag($tag) {}
}

/**
 * An entry that can expire: base of VynBlob and VynInteger.
 *
 * Expiry times are whole seconds; 0 means "never".
 */
class VynExpirableEntry extends VynEntry
{
    /**
     * Sets the absolute expiry time.
     *
     * @param int $expiry Unix time in seconds; 0 removes the expiry
     * @return null
     * @throws InvalidArgumentException when $expiry is not an integer
     * @throws VynInputException when the time is in the past
     * @throws VynAliasNotFoundException when the entry does not exist
     * @throws VynException for any other refusal
     */
    public function expiresAt($expiry) {}

    /**
     * Sets the expiry time relative to now.
     *
     * @param int $expiry seconds from now, 0 or more (0 expires the entry at once)
     * @return null
     * @throws InvalidArgumentException when $expiry is not an integer
     * @throws VynInputException when $expiry is negative
     * @throws VynAliasNotFoundException when the entry does not exist
     * @throws VynException for any other refusal
     */
    public function expiresFromNow($expiry) {}

    /**
     * The expiry time as a Unix time in seconds, 0 when the entry never
     * expires.
     *
     * @return int
     * @throws VynAliasNotFoundException when the entry does not exist
     * @throws VynException for any other refusal
     */
    public function getExpiryTime() {}
}

/**
 * A blob entry: a string of any bytes.
 *
 * An optional $expiry is an absolute Unix time in seconds; leaving it out
 * (or 0) stores the entry without an expiry.
 */
class VynBlob extends VynExpirableEntry
{
    /**
     * Replaces the content when it equals $comparand.
     *
     * @param string $content
     * @param string $comparand
     * @param int $expiry
     * @return string|null null when swapped; the current content when it differed
     * @throws InvalidArgumentException for an argument of the wrong type
     * @throws VynAliasNotFoundException when the blob does not exist
     * @throws VynIncompatibleTypeException when the alias is an entry of another kind
     * @throws VynException for any other refusal
     */
    public function compareAndSwap($content, $comparand, $expiry = 0) {}

    /**
     * The content.
     *
     * @return string
     * @throws VynAliasNotFoundException when the blob does not exist
     * @throws VynIncompatibleTypeException when the alias is an entry of another kind
     * @throws VynException for any other refusal
     */
    public function get() {}

    /**
     * The content, removing the blob.
     *
     * @return string
     * @throws VynAliasNotFoundException when the blob does not exist
     * @throws VynIncompatibleTypeException when the alias is an entry of another kind
     * @throws VynException for any other refusal
     */
    public function getAndRemove() {}

    /**
     * Replaces the content and expiry of an existing blob.
     *
     * @param string $content
     * @param int $expiry
     * @return string the previous content
     * @throws InvalidArgumentException for an argument of the wrong type
     * @throws VynAliasNotFoundException when the blob does not exist
     * @throws VynIncompatibleTypeException when the alias is an entry of another kind
     * @throws VynException for any other refusal
     */
    public function getAndUpdate($content, $expiry = 0) {}

    /**
     * Creates the blob.
     *
     * @param string $content
     * @param int $expiry
     * @return null
     * @throws InvalidArgumentException for an argument of the wrong type
     * @throws VynAliasAlreadyExistsException when the alias exists, whatever its kind
     * @throws VynInputException when the expiry is in the past
     * @throws VynException for any other refusal
     */
    public function put($content, $expiry = 0) {}

    /**
     * Removes the blob when its content equals $comparand.
     *
     * @param string $comparand
     * @return bool true when removed, false when the content differed
     * @throws InvalidArgumentException when $comparand is not a string
     * @throws VynAliasNotFoundException when the blob does not exist
     * @throws VynException for any other refusal
     */
    public function removeIf($comparand) {}

    /**
     * Creates the blob or replaces its content and expiry.
     *
     * @param string $content
     * @param int $expiry
     * @return bool true when the blob was created, false when it was replaced
     * @throws InvalidArgumentException for an argument of the wrong type
     * @throws VynIncompatibleTypeException when the alias is an entry of another kind
     * @throws VynException for any other refusal
     */
    public function update($content, $expiry = 0) {}
}

/**
 * An integer entry: a signed 64-bit value.
 *
 * An optional $expiry is an absolute Unix time in seconds; leaving it out
 * (or 0) stores the entry without an expiry.
 */
class VynInteger extends VynExpirableEntry
{
    /**
     * Adds to the value of an existing integer; its expiry is kept.
     *
     * @param int $value
     * @return int the new value
     * @throws InvalidArgumentException when $value is not an integer
     * @throws VynAliasNotFoundException when the integer does not exist
     * @throws VynOperationException when the sum leaves the 64-bit range (nothing changes)
     * @throws VynException for any other refusal
     */
    public function add($value) {}

    /**
     * The value.
     *
     * @return int
     * @throws VynAliasNotFoundException when the integer does not exist
     * @throws VynIncompatibleTypeException when the alias is an entry of another kind
     * @throws VynException for any other refusal
     */
    public function get() {}

    /**
     * Creates the integer.
     *
     * @param int $value
     * @param int $expiry
     * @return null
     * @throws InvalidArgumentException for an argument of the wrong type
     * @throws VynAliasAlreadyExistsException when the alias exists, whatever its kind
     * @throws VynException for any other refusal
     */
    public function put($value, $expiry = 0) {}

    /**
     * Creates the integer or replaces its value and expiry.
     *
     * @param int $value
     * @param int $expiry
     * @return bool true when the integer was created, false when it was replaced
     * @throws InvalidArgumentException for an argument of the wrong type
     * @throws VynIncompatibleTypeException when the alias is an entry of another kind
     * @throws VynException for any other refusal
     */
    public function update($value, $expiry = 0) {}
}

/**
 * A tag: an entry that other entries carry.
 */
class VynTag extends VynEntry
{
    /**
     * Attaches the tag to an entry (the tag is created when it does not exist).
     *
     * @param VynEntry|string $entry
     * @return bool true when attached, false when the entry already carried the tag
     * @throws InvalidArgumentException when $entry is neither a string nor a VynEntry
     * @throws VynAliasNotFoundException when the entry does not exist
     * @throws VynException for any other refusal
     */
    public function attachEntry($entry) {}

    /**
     * The entries carrying the tag, sorted by alias.
     *
     * @return VynEntryCollection
     * @throws VynAliasNotFoundException when the tag does not exist
     * @throws VynException for any other refusal
     */
    public function getEntries() {}

    /**
     * Whether an entry carries the tag.
     *
     * @param VynEntry|string $entry
     * @return bool
     * @throws InvalidArgumentException when $entry is neither a string nor a VynEntry
     * @throws VynAliasNotFoundException when the entry does not exist
     * @throws VynException for any other refusal
     */
    public function hasEntry($entry) {}

    /**
     * Detaches the tag from an entry.
     *
     * @param VynEntry|string $entry
     * @return bool true when detached, false when the entry did not carry the tag
     * @throws InvalidArgumentException when $entry is neither a string nor a VynEntry
     * @throws VynAliasNotFoundException when the entry does not exist
     * @throws VynException for any other refusal
     */
    public function detachEntry($entry) {}
}

/**
 * The entries carrying a tag (VynTag::getEntries()), each as an object of
 * the class of what is stored: VynBlob, VynInteger or VynTag.
 *
 * The collection holds the client library's list of names until it is
 * destroyed; after an explicit __destruct() its methods throw
 * BadFunctionCallException.
 */
class VynEntryCollection implements Iterator
{
    /** Gives the list of names back to the client library. */
    public function __destruct() {}

    /**
     * The entry at the cursor, null past the end. Reads the entry's kind
     * from the cluster.
     *
     * @tentative-return-type
     * @return VynBlob|VynInteger|VynTag|null
     * @throws VynAliasNotFoundException when the entry was removed since the listing
     * @throws BadFunctionCallException after __destruct(), or for an entry of a kind this extension does not know
     */
    public function current(): mixed {}

    /**
     * The position of the cursor (0 and up), null past the end.
     *
     * @tentative-return-type
     * @return int|null
     */
    public function key(): mixed {}

    /** @tentative-return-type */
    public function next(): void {}

    /** @tentative-return-type */
    public function rewind(): void {}

    /** @tentative-return-type */
    public function valid(): bool {}
}

/**
 * The tags an entry carries (VynEntry::getTags()), as VynTag objects.
 *
 * The collection holds the client library's list of names until it is
 * destroyed; after an explicit __destruct() its methods throw
 * BadFunctionCallException.
 */
class VynTagCollection implements Iterator
{
    /** Gives the list of names back to the client library. */
    public function __destruct() {}

    /**
     * The tag at the cursor, null past the end. No client call.
     *
     * @tentative-return-type
     * @return VynTag|null
     */
    public function current(): mixed {}

    /**
     * The position of the cursor (0 and up), null past the end.
     *
     * @tentative-return-type
     * @return int|null
     */
    public function key(): mixed {}

    /** @tentative-return-type */
    public function next(): void {}

    /** @tentative-return-type */
    public function rewind(): void {}

    /** @tentative-return-type */
    public function valid(): bool {}
}

/* ---- Batches ------------------------------------------------------------- */

/**
 * A list of blob operations that VynCluster::runBatch() carries out in one
 * client call, in order. Adding an operation makes no client call; every
 * adding method returns null. An optional $expiry is an absolute Unix time
 * in seconds, 0 for none.
 */
class VynBatch
{
    /** An empty batch. */
    public function __construct() {}

    /** Drops the operations; adding to the batch afterwards throws BadFunctionCallException. */
    public function __destruct() {}

    /**
     * Adds a compare-and-swap; its result is null when swapped, the current
     * content when the comparand differed.
     *
     * @param string $alias
     * @param string $content
     * @param string $comparand
     * @param int $expiry
     * @return null
     * @throws InvalidArgumentException for an argument of the wrong type
     * @throws BadFunctionCallException when the batch was never constructed or was destroyed
     */
    public function compareAndSwap($alias, $content, $comparand, $expiry = 0) {}

    /**
     * Adds a read; its result is the content.
     *
     * @param string $alias
     * @return null
     * @throws InvalidArgumentException when $alias is not a string
     * @throws BadFunctionCallException when the batch was never constructed or was destroyed
     */
    public function get($alias) {}

    /**
     * Adds a get-and-update; its result is the previous content.
     *
     * @param string $alias
     * @param string $content
     * @param int $expiry
     * @return null
     * @throws InvalidArgumentException for an argument of the wrong type
     * @throws BadFunctionCallException when the batch was never constructed or was destroyed
     */
    public function getAndUpdate($alias, $content, $expiry = 0) {}

    /**
     * Adds a creation; its result is null.
     *
     * @param string $alias
     * @param string $content
     * @param int $expiry
     * @return null
     * @throws InvalidArgumentException for an argument of the wrong type
     * @throws BadFunctionCallException when the batch was never constructed or was destroyed
     */
    public function put($alias, $content, $expiry = 0) {}

    /**
     * Adds a create-or-replace; its result is true when it created the blob,
     * false when it replaced it.
     *
     * @param string $alias
     * @param string $content
     * @param int $expiry
     * @return null
     * @throws InvalidArgumentException for an argument of the wrong type
     * @throws BadFunctionCallException when the batch was never constructed or was destroyed
     */
    public function update($alias, $content, $expiry = 0) {}
}

/**
 * The results of a batch run, one per operation in the order they were
 * added. Reading a result gives the operation's value or throws the
 * exception of its failure; one failed operation does not stop the others.
 * Read-only.
 */
class VynBatchResult implements Countable, ArrayAccess
{
    /** Gives the results back to the client library; reading afterwards throws BadFunctionCallException. */
    public function __destruct() {}

    /**
     * The number of operations.
     *
     * @tentative-return-type
     */
    public function count(): int {}

    /**
     * Whether $offset names an operation (its result may still be a failure).
     *
     * @tentative-return-type
     * @param int|string $offset
     */
    public function offsetExists($offset): bool {}

    /**
     * The result of operation $offset.
     *
     * @tentative-return-type
     * @param int|string $offset an integer, or a string holding one
     * @return string|bool|null
     * @throws InvalidArgumentException when $offset is not an integer
     * @throws OutOfRangeException when $offset is negative
     * @throws OutOfBoundsException when $offset is not smaller than count()
     * @throws VynException the failure of the operation
     */
    public function offsetGet($offset): mixed {}

    /**
     * @tentative-return-type
     * @throws BadFunctionCallException always: a batch result is read-only
     */
    public function offsetSet($offset, $value): void {}

    /**
     * @tentative-return-type
     * @throws BadFunctionCallException always: a batch result is read-only
     */
    public function offsetUnset($offset): void {}
}

/* ---- Cluster ------------------------------------------------------------- */

/**
 * A connection to a vynbase cluster, and the factory of everything else.
 *
 * With vynbase.persistent on (the default) a thread keeps one connection
 * per URI text and reuses it across requests.
 */
class VynCluster
{
    /**
     * Connects to a cluster, or reuses the thread's connection to the same
     * URI (compared byte for byte).
     *
     * @param string $uri vyn://HOST:PORT[,HOST:PORT...]
     * @throws InvalidArgumentException when $uri is not a string, or "Cluster URI is invalid."
     * @throws VynConnectionException when the cluster cannot be reached
     * @throws VynException for any other refusal
     */
    public function __construct($uri) {}

    /**
     * Lets go of the connection. A persistent connection stays open for
     * the next request; a private one is closed once nothing made from
     * this cluster holds it. Calling it twice is harmless.
     */
    public function __destruct() {}

    /**
     * Sets the user name and secret key of the connection. The secret is
     * redacted from stack traces (PHP 8.2 and later) and never logged.
     *
     * @param string $userName
     * @param string $secretKey
     * @return null
     * @throws InvalidArgumentException for an argument that is not a string
     * @throws BadFunctionCallException when the cluster is not connected
     * @throws VynException when the client library refuses them
     */
    public function setUserCredentials(
        $userName,
        #[\SensitiveParameter]
        $secretKey
    ) {}

    /**
     * Sets the cluster's public key.
     *
     * @param string $publicKey
     * @return null
     * @throws InvalidArgumentException when $publicKey is not a string
     * @throws BadFunctionCallException when the cluster is not connected
     * @throws VynException when the client library refuses it
     */
    public function setClusterPublicKey($publicKey) {}

    /**
     * A time-series batch table for the given columns, in the order of the
     * array; a column's index in the setters is its position in that order.
     *
     * @param VynTsBatchColumnInfo[] $columns_info 1 to 10000 constructed column infos
     * @return VynTsBatchTable
     * @throws InvalidArgumentException when the array is empty, too long, or holds something else
     * @throws BadFunctionCallException when the cluster is not connected
     * @throws VynAliasNotFoundException when a table does not exist
     * @throws VynIncompatibleTypeException when a table is an entry of another kind
     * @throws VynInputException when a column does not exist or is named twice
     * @throws VynException for any other refusal
     */
    public function makeBatchTable(array $columns_info) {}

    /**
     * Runs a statement of the query language.
     *
     * @param string $query SELECT, CREATE TABLE, DROP TABLE or INSERT INTO
     * @return VynQuery
     * @throws InvalidArgumentException when $query is not a string
     * @throws BadFunctionCallException when the cluster is not connected
     * @throws VynInputException for a syntax error, an unknown column or a type mismatch
     * @throws VynAliasNotFoundException when a table does not exist
     * @throws VynAliasAlreadyExistsException when CREATE TABLE names an existing entry
     * @throws VynException for any other refusal
     * @throws OutOfBoundsException when the result holds a point type this extension does not know
     */
    public function makeQuery($query) {}

    /**
     * A blob entry object for $alias; no client call.
     *
     * @param string $alias
     * @return VynBlob
     * @throws InvalidArgumentException when $alias is not a string
     * @throws BadFunctionCallException when the cluster is not connected
     */
    public function blob($alias) {}

    /**
     * An object of the class of what is stored under $alias: VynBlob,
     * VynInteger or VynTag.
     *
     * @param string $alias
     * @return VynBlob|VynInteger|VynTag
     * @throws InvalidArgumentException when $alias is not a string
     * @throws BadFunctionCallException when the cluster is not connected, or the entry is of another kind
     * @throws VynAliasNotFoundException when no entry has the alias
     * @throws VynException for any other refusal
     */
    public function entry($alias) {}

    /**
     * An integer entry object for $alias; no client call.
     *
     * @param string $alias
     * @return VynInteger
     * @throws InvalidArgumentException when $alias is not a string
     * @throws BadFunctionCallException when the cluster is not connected
     */
    public function integer($alias) {}

    /**
     * Removes every entry of the cluster.
     *
     * @param int $timeout seconds, 1 to 2147483647
     * @return null
     * @throws InvalidArgumentException when $timeout is not an integer in range
     * @throws BadFunctionCallException when the cluster is not connected
     * @throws VynException when the cluster refuses
     */
    public function purgeAll($timeout = 300) {}

    /**
     * Carries out a batch's operations in one client call.
     *
     * @return VynBatchResult
     * @throws TypeError when $batch is not a VynBatch
     * @throws BadFunctionCallException when the cluster is not connected, or the batch was never constructed or was destroyed
     */
    public function runBatch(VynBatch $batch) {}

    /**
     * A tag object for $alias; no client call.
     *
     * @param string $alias
     * @return VynTag
     * @throws InvalidArgumentException when $alias is not a string
     * @throws BadFunctionCallException when the cluster is not connected
     */
    public function tag($alias) {}

    /**
     * The client library's text about the connection's last failure, an
     * empty string when there was none.
     *
     * @return string
     * @throws BadFunctionCallException when the cluster is not connected
     * @throws VynException when the client library refuses
     */
    public function lastError() {}
}

/* ---- Queries ------------------------------------------------------------- */

/**
 * The result of VynCluster::makeQuery(): column names and rows, copied
 * into PHP arrays when the query ran. Statements other than SELECT have no
 * columns and no rows.
 */
class VynQuery
{
    /** Gives the client library's result back; the arrays stay readable. */
    public function __destruct() {}

    /**
     * @return string[]
     * @throws BadFunctionCallException when the object was not made by VynCluster::makeQuery()
     */
    public function columnNames() {}

    /**
     * One array of VynQueryPoint per row, in column order.
     *
     * @return VynQueryPoint[][]
     * @throws BadFunctionCallException when the object was not made by VynCluster::makeQuery()
     */
    public function rows() {}

    /**
     * How many stored values the query read.
     *
     * @return int
     * @throws BadFunctionCallException when the object was not made by VynCluster::makeQuery()
     */
    public function scannedPointCount() {}
}

/**
 * One cell of a query result: its type (one of the constants) and value.
 */
class VynQueryPoint
{
    /** No value. */
    const NONE = -1;
    /** A BLOB value: a string of any bytes. */
    const BLOB = 1;
    /** A STRING value. */
    const STRING = 5;
    /** A count, from count(). */
    const COUNT = 4;
    /** A DOUBLE value: a float. */
    const DOUBLE = 0;
    /** An INT64 value: an int. */
    const INT64 = 2;
    /** A TIMESTAMP value: a VynTimestamp. */
    const TIMESTAMP = 3;

    /**
     * @return int one of the constants
     * @throws BadFunctionCallException when the object was not made by a query
     */
    public function type() {}

    /**
     * The value; null for an absent cell (and for an empty BLOB or STRING).
     *
     * @return float|int|string|VynTimestamp|null
     * @throws BadFunctionCallException when the object was not made by a query
     */
    public function value() {}
}

/**
 * A point in time: seconds and nanoseconds since the Unix epoch, UTC.
 */
class VynTimestamp
{
    /**
     * @param int $seconds
     * @param int $nanoseconds 0 to 999999999 for a time the cluster accepts
     * @throws InvalidArgumentException for an argument that is not an integer
     */
    public function __construct($seconds, $nanoseconds) {}

    /**
     * @return int
     * @throws BadFunctionCallException when the object was never constructed
     */
    public function seconds() {}

    /**
     * @return int
     * @throws BadFunctionCallException when the object was never constructed
     */
    public function nanoseconds() {}
}

/* ---- Time series --------------------------------------------------------- */

/**
 * Names one column of a batch table: a table and one of its columns.
 */
class VynTsBatchColumnInfo
{
    /**
     * @param string $timeseries the table's name
     * @param string $column the column's name
     * @throws InvalidArgumentException for an argument that is not a string
     */
    public function __construct($timeseries, $column) {}

    /**
     * @return string
     * @throws BadFunctionCallException when the object was never constructed
     */
    public function timeseries() {}

    /**
     * @return string
     * @throws BadFunctionCallException when the object was never constructed
     */
    public function column() {}
}

/**
 * Rows collected on the client and inserted into their tables by a push
 * (VynCluster::makeBatchTable()). Each row starts with startRow(); the
 * setters fill its cells by column index; cells left out stay absent.
 *
 * Rows not pushed when the table is destroyed are dropped. Every method
 * returns null.
 */
class VynTsBatchTable
{
    /**
     * Gives the table back to the client library: rows not pushed are
     * dropped; asynchronous pushes already made are waited for.
     */
    public function __destruct() {}

    /**
     * Starts a new row.
     *
     * @return null
     * @throws TypeError when $timestamp is not a VynTimestamp
     * @throws VynInputException when the nanoseconds are outside 0 to 999999999
     * @throws BadFunctionCallException when the table was not made by VynCluster::makeBatchTable() or was destroyed
     */
    public function startRow(VynTimestamp $timestamp) {}

    /**
     * Sets a BLOB cell of the current row.
     *
     * @param int $index
     * @param string $blob
     * @return null
     * @throws InvalidArgumentException for an argument of the wrong type
     * @throws VynInputException when $index is out of range
     * @throws VynIncompatibleTypeException when the column is not BLOB
     * @throws VynOperationException when no row was started
     * @throws BadFunctionCallException when the table was not made by VynCluster::makeBatchTable() or was destroyed
     */
    public function setBlob($index, $blob) {}

    /**
     * Sets a STRING cell of the current row.
     *
     * @param int $index
     * @param string $string
     * @return null
     * @throws InvalidArgumentException for an argument of the wrong type
     * @throws VynInputException when $index is out of range
     * @throws VynIncompatibleTypeException when the column is not STRING
     * @throws VynOperationException when no row was started
     * @throws BadFunctionCallException when the table was not made by VynCluster::makeBatchTable() or was destroyed
     */
    public function setString($index, $string) {}

    /**
     * Sets a DOUBLE cell of the current row.
     *
     * @param int $index
     * @param float $num a float (an int is refused)
     * @return null
     * @throws InvalidArgumentException for an argument of the wrong type
     * @throws VynInputException when $index is out of range
     * @throws VynIncompatibleTypeException when the column is not DOUBLE
     * @throws VynOperationException when no row was started
     * @throws BadFunctionCallException when the table was not made by VynCluster::makeBatchTable() or was destroyed
     */
    public function setDouble($index, $num) {}

    /**
     * Sets an INT64 cell of the current row.
     *
     * @param int $index
     * @param int $num
     * @return null
     * @throws InvalidArgumentException for an argument of the wrong type
     * @throws VynInputException when $index is out of range
     * @throws VynIncompatibleTypeException when the column is not INT64
     * @throws VynOperationException when no row was started
     * @throws BadFunctionCallException when the table was not made by VynCluster::makeBatchTable() or was destroyed
     */
    public function setInt64($index, $num) {}

    /**
     * Sets a TIMESTAMP cell of the current row.
     *
     * @param int $index
     * @return null
     * @throws InvalidArgumentException when $index is not an integer
     * @throws TypeError when $timestamp is not a VynTimestamp
     * @throws VynInputException when $index is out of range or the nanoseconds are outside 0 to 999999999
     * @throws VynIncompatibleTypeException when the column is not TIMESTAMP
     * @throws VynOperationException when no row was started
     * @throws BadFunctionCallException when the table was not made by VynCluster::makeBatchTable() or was destroyed
     */
    public function setTimestamp($index, VynTimestamp $timestamp) {}

    /**
     * Inserts the collected rows into their tables, all of them or none,
     * and empties the table. A row goes to each table it sets a cell of.
     * When the push is refused the rows stay collected.
     *
     * @return null
     * @throws VynAliasNotFoundException when a table no longer exists
     * @throws VynInputException when a column no longer exists
     * @throws VynIncompatibleTypeException when a column changed type
     * @throws BadFunctionCallException when the table was not made by VynCluster::makeBatchTable() or was destroyed
     */
    public function pushValues() {}

    /**
     * Hands the collected rows to a background worker and empties the
     * table at once. Pushes are carried out in the order they were made,
     * and destroying the table waits for them. A failed asynchronous push
     * is not reported to PHP: the client library logs it on its worker
     * thread, whose lines are not printed. Use pushValues() to learn of
     * failures.
     *
     * @return null
     * @throws BadFunctionCallException when the table was not made by VynCluster::makeBatchTable() or was destroyed
     */
    public function pushValuesAsync() {}
}
