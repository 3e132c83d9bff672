/*
 * Keeps time series tables in Redis and runs queries over them. An entry hash holds a table's
 * columns, incarnation and bucket length, an index hash holds the bytes pushed per bucket, and
 * each bucket's rows are binary blocks in a list of its own, with a second list as its directory.
 * A write reads the table first, notes its buckets in the index, pushes the blocks and last writes
 * the directories; that order keeps pushed rows reachable by reads and drops. A select reads the
 * tables with their indexes, then either merges aggregates computed on the nodes or fetches and
 * decodes rows for evaluation here. Commands keep pointers to their texts, so the strings they are
 * built from must stay in place until the replies are in.
 */
#include "redis_series.h"
#include "query_checks.h"
#include "query_parse.h"
#include "query_run.h"
#include "query_select.h"
#include "redis_engine.h"
#include "logging.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>

namespace vyn {

namespace {

// Compared as text with field t of the entry hash; an entry holding another value is refused by
// read_tables as VYN_INCOMPATIBLE_TYPE.
constexpr std::string_view kSeriesType = "6";

// The codes series.lua returns, in their order there.
constexpr vyn_error_t kSeriesCodes[] = {VYN_SUCCESS, VYN_ALIAS_NOT_FOUND, VYN_INCOMPATIBLE_TYPE,
                                        VYN_ALIAS_ALREADY_EXISTS};

// ---- bytes ----------------------------------------------------------------

// Little-endian, whatever the machine, so every client reads every chunk.
void store_u32(char *at, uint32_t value) {
    // Each turn shifts the next byte down and the cast keeps its low 8 bits: 0x01020304 is stored
    // as 04 03 02 01.
    for (int n = 0; n < 4; ++n) {
        at[n] = static_cast<char>(value >> (8 * n));
    }
}

void store_u64(char *at, uint64_t value) {
    for (int n = 0; n < 8; ++n) {
        at[n] = static_cast<char>(value >> (8 * n));
    }
}

void put_u32(std::string &out, uint32_t value) {
    char bytes[4];
    store_u32(bytes, value);
    out.append(bytes, 4);
}

void put_u64(std::string &out, uint64_t value) {
    char bytes[8];
    store_u64(bytes, value);
    out.append(bytes, 8);
}

// A time takes 12 bytes: the seconds as 8 bytes of two's complement, so -1 becomes eight FF bytes,
// then the nanoseconds as 4. Reader::time, the block format and the directory spans all depend on
// this size.
void put_time(std::string &out, const Time &t) {
    put_u64(out, static_cast<uint64_t>(t.seconds));
    put_u32(out, static_cast<uint32_t>(t.nanoseconds));
}

// Reads front to back; `ok` turns false at the first read past the end.
struct Reader {
    // Borrowed: the bytes must outlive the reader and the views text() hands out.
    std::string_view data;
    std::size_t at = 0;
    bool ok = true;

    bool has(std::size_t count) {
        // Comparing with what is left, and not adding count to at, cannot overflow, and at never
        // passes the end because it moves after this check succeeds. Once ok is false it stays
        // false, so a caller may read several fields and test once.
        ok = ok && data.size() - at >= count;
        return ok;
    }
    // Returns 0 and stays where it is when the bytes are not there, so a result means something
    // only while ok is true.
    uint64_t bytes_le(int count) {
        if (!has(static_cast<std::size_t>(count))) {
            return 0;
        }
        uint64_t value = 0;
        for (int n = 0; n < count; ++n) {
            // The step through unsigned char stops sign extension: a byte FF held in a signed char
            // would otherwise set all the higher bits of the value too.
            value |= static_cast<uint64_t>(static_cast<unsigned char>(data[at + n])) << (8 * n);
        }
        at += static_cast<std::size_t>(count);
        return value;
    }
    uint32_t u32() { return static_cast<uint32_t>(bytes_le(4)); }
    uint64_t u64() { return bytes_le(8); }
    Time time() {
        Time t;
        t.seconds = static_cast<int64_t>(u64());
        t.nanoseconds = u32();
        // A nanosecond part of a full second or more marks the data as unreadable, though its
        // bytes were all there.
        ok = ok && t.nanoseconds < kNanosPerSecond;
        return t;
    }
    double real() {
        uint64_t bits = u64();
        double value = 0;
        // Copies the bit pattern as it is; a cast from the integer would convert its number
        // instead.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // Gives a view into data, without copying, or an empty one when fewer than count bytes remain;
    // a short text is not returned in part.
    std::string_view text(std::size_t count) {
        if (!has(count)) {
            return {};
        }
        std::string_view out = data.substr(at, count);
        at += count;
        return out;
    }
};

// ---- a table's keys and columns ----------------------------------------------

struct TableKeys {
    EntryKeys entry;
    std::string index; // vyn:i:{A}, a hash: bucket number -> bytes of rows pushed there
    // The alias as it stands in key names, kept because chunk_key needs it again for each bucket.
    std::string escaped;
};

TableKeys table_keys(const std::string &alias) {
    TableKeys keys{keys_of(alias), {}, escape_alias(alias)};
    // The braces make the escaped alias the hash tag, which alone decides the slot. series_call
    // passes this key together with the entry's keys, and a cluster runs a call on several keys
    // just when they share a slot.
    keys.index = "vyn:i:{" + keys.escaped + "}";
    return keys;
}

// The hash tag is the table, its incarnation and the bucket, so buckets
// spread over the slots, and a table made again never meets the rows of
// the one before.
std::string chunk_key(const std::string &escaped, const std::string &incarnation, int64_t bucket) {
    // Bucket -1 of a table escaped as cpu with incarnation 7 gives vyn:c:{cpu#7#-1}. The prefix
    // must stay six characters long, since directory_key cuts it off by length.
    return "vyn:c:{" + escaped + "#" + incarnation + "#" + std::to_string(bucket) + "}";
}

// Field s of the entry hash: per column its type, name length and name.
std::string encode_columns(const std::vector<ColumnDef> &columns) {
    // No count of columns is stored; decode_columns reads until the bytes run out. A column named
    // temp takes 4 + 4 + 4 = 12 bytes.
    std::string out;
    for (const ColumnDef &column : columns) {
        put_u32(out, static_cast<uint32_t>(column.type));
        put_u32(out, static_cast<uint32_t>(column.name.size()));
        out += column.name;
    }
    return out;
}

// Appends to columns as it goes. Data cut short gives false, with columns already appended, the
// last perhaps with an empty name, so the caller must then discard them.
bool decode_columns(std::string_view data, std::vector<ColumnDef> &columns) {
    Reader in{data};
    while (in.ok && in.at < data.size()) {
        int32_t type = static_cast<int32_t>(in.u32());
        std::string_view name = in.text(in.u32());
        columns.push_back(ColumnDef{std::string(name), type});
    }
    return in.ok;
}

bool parse_int64(std::string_view text, int64_t &value) {
    // Twenty characters are enough for the longest value, -9223372036854775808.
    if (text.empty() || text.size() > 20) {
        return false;
    }
    // strtoll needs a terminating zero, which a view does not promise.
    std::string copy(text);
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure.
    errno = 0;
    long long parsed = std::strtoll(copy.c_str(), &end, 10);
    // The end must be the end of the copy, so 12x is refused and not read as 12. On any refusal
    // value keeps what it had.
    if (errno != 0 || end != copy.c_str() + copy.size()) {
        return false;
    }
    value = parsed;
    return true;
}

bool starts_with_word(std::string_view text, std::string_view word) {
    // substr clamps to the length of the text, so a text shorter than the word compares unequal
    // without reading past its end.
    return text.substr(0, word.size()) == word;
}

// Null for a null reply, one that is not an array, or an index past its end, so the shape of a
// reply can be tested by one null check. The element still belongs to the reply and goes with it.
const redisReply *element(const redisReply *reply, std::size_t n) {
    if (reply == nullptr || reply->type != REDIS_REPLY_ARRAY || n >= reply->elements) {
        return nullptr;
    }
    return reply->element[n];
}

// A table as its node holds it.
struct StoredTable {
    std::string alias;
    TableKeys keys;
    // Each table carries its own outcome; columns, incarnation and buckets are filled in just when
    // this stays VYN_SUCCESS.
    vyn_error_t code = VYN_SUCCESS; // VYN_ALIAS_NOT_FOUND, VYN_INCOMPATIBLE_TYPE...
    std::string detail;
    std::vector<ColumnDef> columns;
    std::string incarnation;
    int64_t bucket_nanos = kDefaultBucketNanos;
    // Sorted by bucket number, which is time order; touched_buckets passes that order on.
    std::vector<std::pair<int64_t, uint64_t>> buckets; // with `with_buckets`: number, bytes
};

int64_t bucket_of(const Time &t, int64_t bucket_nanos) {
    Nanos nanos = to_nanos(t);
    Nanos bucket = nanos / bucket_nanos;
    // Division in C++ rounds toward zero, so a negative remainder needs one step down. With
    // buckets of 3600 s, second -1 divides to 0 and is corrected to -1; without this, bucket 0
    // would also take the hour before zero.
    if (nanos % bucket_nanos < 0) {
        bucket -= 1;
    }
    return static_cast<int64_t>(bucket); // lengths are whole seconds: it fits
}

// Reads the tables' columns (and bucket numbers), every node at once.
// Fails only when a node does; each table's own refusal is in its `code`.
vyn_error_t read_tables(RedisEngine &engine, const std::vector<std::string> &aliases,
                        bool with_buckets, std::vector<StoredTable> &tables, std::string &detail) {
    tables.clear();
    tables.resize(aliases.size());
    std::vector<Command> commands;
    std::vector<const std::string *> keys;
    commands.reserve(aliases.size() * 2);
    // All keys are built before the first command, and the vector is not resized after that: the
    // commands and the key list point into these strings.
    for (std::size_t t = 0; t < aliases.size(); ++t) {
        tables[t].alias = aliases[t];
        tables[t].keys = table_keys(aliases[t]);
    }
    for (StoredTable &table : tables) {
        commands.emplace_back();
        commands.back() << "HMGET" << table.keys.entry.entry << "t"
                        << "s"
                        << "n"
                        << "w";
        keys.push_back(&table.keys.entry.entry);
        // The index read directly follows its table's HMGET. With three tables the HMGETs are
        // items 0, 2 and 4 and the HGETALLs 1, 3 and 5, which is what the stride per_table counts
        // on below.
        if (with_buckets) {
            commands.emplace_back();
            commands.back() << "HGETALL" << table.keys.index;
            keys.push_back(&table.keys.index);
        }
    }
    std::vector<Routed> items;
    engine.run_routed(commands, keys, items);
    const std::size_t per_table = with_buckets ? 2 : 1;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        StoredTable &table = tables[t];
        for (std::size_t k = 0; k < per_table; ++k) {
            // Both commands of a table are checked before either reply is looked at, and the first
            // failure ends the whole read, leaving later tables unfilled.
            if (vyn_error_t failed = outcome_of(items[t * per_table + k], detail)) {
                return failed;
            }
        }
        const redisReply *fields = items[t * per_table].reply.get();
        const redisReply *type = element(fields, 0);
        const redisReply *columns = element(fields, 1);
        // HMGET on a key that does not exist answers a null for each field, so a null type means
        // there is no entry.
        if (type == nullptr || type->type == REDIS_REPLY_NIL) {
            table.code = VYN_ALIAS_NOT_FOUND;
            table.detail = "table " + quote_text(table.alias);
            continue;
        }
        // An entry test control made a table has no columns: no table either.
        if (reply_text(type) != kSeriesType || columns == nullptr ||
            columns->type != REDIS_REPLY_STRING) {
            table.code = VYN_INCOMPATIBLE_TYPE;
            table.detail = "entry " + quote_text(table.alias) + " is not a time series";
            continue;
        }
        table.incarnation = std::string(reply_text(element(fields, 2)));
        // The bucket length must be a positive whole number of seconds: bucket_of divides by it,
        // and read_partials works in seconds and would lose a fraction. Bad fields fail the whole
        // read, unlike a missing table or one of another type.
        if (!decode_columns(reply_text(columns), table.columns) ||
            !parse_int64(reply_text(element(fields, 3)), table.bucket_nanos) ||
            table.bucket_nanos < kNanosPerSecond || table.bucket_nanos % kNanosPerSecond != 0) {
            detail = "node " + items[t * per_table].node->name() + ": table " +
                     quote_text(table.alias) + " has fields this client cannot read";
            return VYN_PROTOCOL_ERROR;
        }
        if (with_buckets) {
            const redisReply *fields = items[t * per_table + 1].reply.get();
            // HGETALL answers fields and values in turn, hence steps of two, and m + 1 is tested
            // so that a value exists for the field. A pair that does not parse is passed over.
            for (std::size_t m = 0; fields != nullptr && m + 1 < fields->elements; m += 2) {
                int64_t bucket = 0, bytes = 0;
                if (parse_int64(reply_text(fields->element[m]), bucket) &&
                    parse_int64(reply_text(fields->element[m + 1]), bytes)) {
                    table.buckets.emplace_back(bucket, static_cast<uint64_t>(bytes));
                }
            }
            // A hash has no order to rely on, so time order is made here.
            std::sort(table.buckets.begin(), table.buckets.end());
        }
    }
    return VYN_SUCCESS;
}

// Runs FCALLs of series.lua; a node that lost the functions (flushed, or
// restarted without persistence) ran nothing, so they are loaded and those
// calls sent once more.
vyn_error_t call_series(RedisEngine &engine, std::vector<Command> &commands,
                        const std::vector<const std::string *> &keys, std::vector<Routed> &items,
                        std::string &detail) {
    std::vector<bool> writes(commands.size(), true);
    engine.run_routed(commands, keys, items, &writes);
    std::vector<std::size_t> lost;
    for (std::size_t n = 0; n < items.size(); ++n) {
        // Matched on the text of the server's error. Other errors stay in their items, for the
        // caller to find through outcome_of.
        if (reply_error(items[n].reply.get()).find("Function not found") !=
            std::string_view::npos) {
            lost.push_back(n);
        }
    }
    if (lost.empty()) {
        return VYN_SUCCESS;
    }
    // Loads on the nodes at large and not just where a call was lost; when loading fails, the lost
    // calls are not repeated.
    if (vyn_error_t failed = engine.load_functions_everywhere(detail)) {
        return failed;
    }
    std::vector<Command> again;
    std::vector<const std::string *> again_keys;
    for (std::size_t n : lost) {
        // The copy points to the same argument texts as the original, so the caller's strings must
        // live until this function returns.
        again.push_back(commands[n]);
        again_keys.push_back(keys[n]);
    }
    std::vector<Routed> answers;
    std::vector<bool> again_writes(again.size(), true);
    engine.run_routed(again, again_keys, answers, &again_writes);
    for (std::size_t m = 0; m < lost.size(); ++m) {
        // Answers return to the places of the calls they repeat: with calls 1 and 4 lost, answer 0
        // goes to item 1 and answer 1 to item 4. A function missing again is left as that item's
        // error.
        items[lost[m]].reply = std::move(answers[m].reply);
        items[lost[m]].failure = std::move(answers[m].failure);
        items[lost[m]].node = answers[m].node;
    }
    // Success says that the calls were made, not that each one worked; callers still check every
    // item.
    return VYN_SUCCESS;
}

// The code a series function replied with: a number, or the first of an array.
vyn_error_t series_code(Routed &item, std::string &detail) {
    // A call that did not arrive, or was answered with an error, is settled here, before the reply
    // is read as a code.
    if (vyn_error_t failed = outcome_of(item, detail)) {
        return failed;
    }
    const redisReply *code = item.reply.get();
    if (code != nullptr && code->type == REDIS_REPLY_ARRAY) {
        code = element(code, 0);
    }
    // The range check guards the table lookup: with four codes, 0 to 3 pass, so 2 gives
    // VYN_INCOMPATIBLE_TYPE, while 4 or a negative number is a protocol error.
    if (code == nullptr || code->type != REDIS_REPLY_INTEGER || code->integer < 0 ||
        code->integer >= static_cast<long long>(std::size(kSeriesCodes))) {
        detail = "node " + item.node->name() +
                 ": an answer of the server-side functions that this client does not know";
        return VYN_PROTOCOL_ERROR;
    }
    return kSeriesCodes[code->integer];
}

// Builds the common start of a call; callers append the function's arguments after it. The command
// points into keys, which must outlive it.
Command series_call(const char *function, const TableKeys &keys) {
    Command command;
    // The 5 is the number of keys that follow; the server takes whatever comes after them as
    // arguments, so it must change along with the list.
    command << "FCALL" << function << "5" << keys.entry.entry << keys.entry.tags
            << keys.entry.tagged << keys.entry.value << keys.index;
    return command;
}

// ---- writing rows -----------------------------------------------------------

// Rows bound for one table.
struct TableRows {
    // Borrowed from the caller's list of stored tables, which must stay in place until write_rows
    // returns.
    const StoredTable *table;
    Rows rows;
};

// Rows a block holds at most: a range that cuts through a bucket reads
// only the blocks whose times it meets, so a small range reads little.
constexpr std::size_t kBlockRows = 4096;

// One bucket's rows as they are pushed: its blocks, and per block the
// first and last of its times (24 bytes) for the chunk's directory.
struct ChunkPush {
    std::string key;
    std::vector<std::string> blocks;
    // One for each block, in the same order; write_directories pairs them by position.
    std::vector<std::string> spans;
    // The sum of the block sizes. write_rows adds it to the index, and check_read_size later adds
    // up what the index holds.
    std::size_t bytes = 0;
};

// Takes row numbers, not rows, in the order they were given. 10000 of them make blocks of 4096,
// 4096 and 1808 rows.
ChunkPush chunk_push(const Rows &rows, const std::vector<std::size_t> &selected, std::string key) {
    ChunkPush push;
    push.key = std::move(key);
    for (std::size_t first = 0; first < selected.size(); first += kBlockRows) {
        std::vector<std::size_t> part(selected.begin() + first,
                                      selected.begin() +
                                          std::min(selected.size(), first + kBlockRows));
        push.blocks.push_back(encode_block(rows, part));
        push.bytes += push.blocks.back().size();
        // Rows in a block keep their input order, which need not be time order, so the first and
        // last row would not do as bounds. The part is never empty here, so both iterators can be
        // dereferenced.
        auto [low, high] =
            std::minmax_element(part.begin(), part.end(), [&](std::size_t a, std::size_t b) {
                return rows.times[a] < rows.times[b];
            });
        std::string span;
        put_time(span, rows.times[*low]);
        put_time(span, rows.times[*high]);
        push.spans.push_back(std::move(span));
    }
    return push;
}

// The chunk's directory key: beside it, on its slot.
std::string directory_key(const std::string &chunk) {
    // Drops the six characters of vyn:c: and keeps the braced tag, so vyn:c:{cpu#7#0} gives
    // vyn:d:{cpu#7#0}. The equal tag is what lets UNLINK and vyn_ts_read name both keys in one
    // command.
    return "vyn:d:" + chunk.substr(6);
}

// Notes where each block just pushed lies in its chunk (the RPUSH gave the
// chunk's length after it) and which times it spans. The rows are in
// already: a block the directory lacks (this step failed, or an older
// client pushed it) is read by every query that touches its bucket.
void write_directories(RedisEngine &engine, const std::vector<ChunkPush> &chunks,
                       const std::vector<Routed> &pushed) {
    // Sized once at the start because the commands and note_keys keep pointers to these strings.
    std::vector<std::string> keys(chunks.size());
    std::vector<std::vector<std::string>> entries(chunks.size());
    std::vector<Command> notes(chunks.size());
    std::vector<const std::string *> note_keys;
    for (std::size_t n = 0; n < chunks.size(); ++n) {
        keys[n] = directory_key(chunks[n].key);
        // Read without a test because write_rows comes here after outcome_of has accepted each
        // push.
        const long long length = pushed[n].reply->integer;
        // RPUSH adds its values in one step, so this push's blocks are the last ones of the length
        // it reported. A length of 7 after two blocks means they lie at 5 and 6.
        const long long first = length - static_cast<long long>(chunks[n].blocks.size());
        notes[n] << "RPUSH" << keys[n];
        for (std::size_t k = 0; k < chunks[n].spans.size(); ++k) {
            std::string &entry = entries[n].emplace_back();
            put_u32(entry, static_cast<uint32_t>(first + static_cast<long long>(k)));
            entry += chunks[n].spans[k];
        }
        // Added in a second pass, once the list of entries has stopped growing: growth moves the
        // strings, and a command could be left pointing at their old place.
        for (const std::string &entry : entries[n]) {
            notes[n] << entry;
        }
        note_keys.push_back(&keys[n]);
    }
    std::vector<bool> writes(notes.size(), true);
    std::vector<Routed> items;
    engine.run_routed(notes, note_keys, items, &writes);
    for (std::size_t n = 0; n < items.size(); ++n) {
        std::string reason;
        if (outcome_of(items[n], reason) != VYN_SUCCESS) {
            log(VYN_LOG_WARNING, "the rows pushed to ", chunks[n].key,
                " are in, but its directory was not written (", reason,
                "): queries read the whole chunk");
        }
    }
}

// Groups each table's rows by bucket, notes the buckets and their bytes in
// the table's index (refused when the table was dropped meanwhile), then
// pushes one block per bucket; each step every node at once. A block is
// one RPUSH onto its chunk, atomic on its node: blocks of concurrent
// writers follow one another whole, each an element of its exact size.
vyn_error_t write_rows(RedisEngine &engine, const std::vector<TableRows> &batches,
                       std::string &detail) {
    // The chunks of all batches in one list, so that a single round of pushes covers every table.
    std::vector<ChunkPush> chunks;
    std::vector<std::vector<std::string>> bucket_texts(batches.size());
    std::vector<std::vector<std::string>> block_sizes(batches.size());
    for (std::size_t b = 0; b < batches.size(); ++b) {
        const StoredTable &table = *batches[b].table;
        const Rows &rows = batches[b].rows;
        // The map yields buckets in rising order, while the row numbers within a bucket keep the
        // order of the input.
        std::map<int64_t, std::vector<std::size_t>> by_bucket;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            by_bucket[bucket_of(rows.times[r], table.bucket_nanos)].push_back(r);
        }
        for (const auto &[bucket, selected] : by_bucket) {
            bucket_texts[b].push_back(std::to_string(bucket));
            chunks.push_back(chunk_push(rows, selected,
                                        chunk_key(table.keys.escaped, table.incarnation, bucket)));
            block_sizes[b].push_back(std::to_string(chunks.back().bytes));
        }
    }
    std::vector<Command> notes;
    std::vector<const std::string *> note_keys;
    // Batches without rows get no call, so the n-th answer need not belong to the n-th batch: with
    // batch 0 empty, this holds 1 and 2.
    std::vector<std::size_t> batch_of;
    for (std::size_t b = 0; b < batches.size(); ++b) {
        if (bucket_texts[b].empty()) {
            continue;
        }
        notes.push_back(series_call("vyn_ts_buckets", batches[b].table->keys));
        // The incarnation read earlier goes along, tying the call to the table whose columns the
        // rows were encoded for, not just to its name.
        notes.back() << batches[b].table->incarnation;
        for (std::size_t k = 0; k < bucket_texts[b].size(); ++k) {
            notes.back() << bucket_texts[b][k] << block_sizes[b][k];
        }
        note_keys.push_back(&batches[b].table->keys.entry.entry);
        batch_of.push_back(b);
    }
    std::vector<Routed> items;
    // The index is written before the rows. If the push then fails, the index names bytes that are
    // not there, which reads tolerate; in the other order, rows could sit in a chunk that no read
    // or drop would find.
    if (vyn_error_t failed = call_series(engine, notes, note_keys, items, detail)) {
        return failed;
    }
    for (std::size_t n = 0; n < items.size(); ++n) {
        vyn_error_t code = series_code(items[n], detail);
        if (code == VYN_ALIAS_NOT_FOUND) {
            detail = "table " + quote_text(batches[batch_of[n]].table->alias);
        } else if (code == VYN_INCOMPATIBLE_TYPE) {
            detail =
                "entry " + quote_text(batches[batch_of[n]].table->alias) + " is not a time series";
        }
        // One refusal ends the write before any row is pushed, although other tables of the same
        // call may have had their buckets noted already.
        if (code != VYN_SUCCESS) {
            return code;
        }
    }
    std::vector<Command> pushes(chunks.size());
    std::vector<const std::string *> push_keys;
    for (std::size_t n = 0; n < chunks.size(); ++n) {
        // All blocks of a bucket go in one RPUSH; write_directories needs that to work out their
        // positions from the length. From here on chunks must not change, since the commands point
        // into it.
        pushes[n] << "RPUSH" << chunks[n].key;
        for (const std::string &block : chunks[n].blocks) {
            pushes[n] << block;
        }
        push_keys.push_back(&chunks[n].key);
    }
    std::vector<bool> writes(pushes.size(), true);
    engine.run_routed(pushes, push_keys, items, &writes);
    for (Routed &item : items) {
        // The pushes are separate commands, so when one fails, rows of other buckets may be stored
        // already. Blocks left without a directory entry are still read.
        if (vyn_error_t failed = outcome_of(item, detail)) {
            return failed;
        }
    }
    write_directories(engine, chunks, items);
    return VYN_SUCCESS;
}

// ---- statements ---------------------------------------------------------------

vyn_error_t run_create(RedisEngine &engine, const CreateStatement &create, std::string &detail) {
    if (vyn_error_t refused = check_table_name(create.table, detail)) {
        return refused;
    }
    TableKeys keys = table_keys(create.table.name);
    std::string columns = encode_columns(create.columns);
    // A bucket length of 0 means the statement gave none, and the default is stored in its place,
    // so readers find a usable length in the entry.
    std::string bucket =
        std::to_string(create.bucket_nanos != 0 ? create.bucket_nanos : kDefaultBucketNanos);
    std::vector<Command> commands;
    commands.push_back(series_call("vyn_ts_create", keys));
    commands.back() << columns << bucket << (create.if_not_exists ? "1" : "0");
    std::vector<Routed> items;
    if (vyn_error_t failed = call_series(engine, commands, {&keys.entry.entry}, items, detail)) {
        return failed;
    }
    // The two refusals below get a text naming the table; for other failures the detail set by
    // series_code stands.
    vyn_error_t code = series_code(items[0], detail);
    if (code == VYN_ALIAS_ALREADY_EXISTS) {
        detail = "table " + quote_text(create.table.name);
    } else if (code == VYN_INCOMPATIBLE_TYPE) {
        detail = "entry " + quote_text(create.table.name) + " is not a time series";
    }
    return code;
}

// Drops the table's own keys first, then the chunks. The reply to the first step carries the
// incarnation and bucket numbers, from which the chunk keys are rebuilt, as the entry can no
// longer be asked for them.
vyn_error_t run_drop(RedisEngine &engine, const DropStatement &drop, std::string &detail) {
    if (vyn_error_t refused = check_table_name(drop.table, detail)) {
        return refused;
    }
    TableKeys keys = table_keys(drop.table.name);
    std::vector<Command> commands;
    commands.push_back(series_call("vyn_ts_drop", keys));
    commands.back() << (drop.if_exists ? "1" : "0");
    std::vector<Routed> items;
    if (vyn_error_t failed = call_series(engine, commands, {&keys.entry.entry}, items, detail)) {
        return failed;
    }
    vyn_error_t code = series_code(items[0], detail);
    if (code == VYN_ALIAS_NOT_FOUND) {
        detail = "table " + quote_text(drop.table.name);
        return at_position(code, drop.table, detail);
    }
    if (code == VYN_INCOMPATIBLE_TYPE) {
        detail = "entry " + quote_text(drop.table.name) + " is not a time series";
    }
    if (code != VYN_SUCCESS) {
        return code;
    }
    // The table is gone; its chunks, in other slots, go now. Were this cut
    // short, what is left belongs to an incarnation no table has any more.
    const redisReply *reply = items[0].reply.get();
    // Copied out of the reply, because items is used again for the UNLINKs below.
    std::string incarnation(reply_text(element(reply, 1)));
    const redisReply *buckets = element(reply, 2);
    std::vector<std::string> chunks;
    // A reply without a bucket list leaves nothing to unlink, and a number that does not parse is
    // skipped.
    for (std::size_t m = 0; buckets != nullptr && m < buckets->elements; ++m) {
        int64_t bucket = 0;
        if (parse_int64(reply_text(buckets->element[m]), bucket)) {
            chunks.push_back(chunk_key(keys.escaped, incarnation, bucket));
        }
    }
    std::vector<std::string> directories;
    for (const std::string &chunk : chunks) {
        directories.push_back(directory_key(chunk));
    }
    std::vector<Command> unlinks(chunks.size());
    std::vector<const std::string *> chunk_keys;
    for (std::size_t n = 0; n < chunks.size(); ++n) {
        // A missing key is no error for UNLINK, so a bucket noted but never pushed, or one without
        // a directory, needs no case of its own.
        unlinks[n] << "UNLINK" << chunks[n] << directories[n];
        chunk_keys.push_back(&chunks[n]);
    }
    engine.run_routed(unlinks, chunk_keys, items);
    for (Routed &item : items) {
        // An error here is returned although the table itself is gone by now; what failed is the
        // removal of its rows.
        if (vyn_error_t failed = outcome_of(item, detail)) {
            return failed;
        }
    }
    return VYN_SUCCESS;
}

vyn_error_t run_insert(RedisEngine &engine, const InsertStatement &insert, std::string &detail) {
    if (vyn_error_t refused = check_table_name(insert.table, detail)) {
        return refused;
    }
    std::vector<StoredTable> tables;
    if (vyn_error_t failed = read_tables(engine, {insert.table.name}, false, tables, detail)) {
        return failed;
    }
    if (tables[0].code != VYN_SUCCESS) {
        detail = tables[0].detail;
        return at_position(tables[0].code, insert.table, detail);
    }
    std::vector<TableRows> batches(1);
    batches[0].table = &tables[0];
    // Values are checked against the columns before anything is sent, so a refused statement
    // leaves the index and the chunks as they were.
    if (vyn_error_t refused = statement_rows(insert, tables[0].columns, batches[0].rows, detail)) {
        return refused;
    }
    return write_rows(engine, batches, detail);
}

// The 12 bytes used in blocks and directories, so the bounds of a range reach vyn_ts_read in the
// form of the times stored there.
std::string time_bytes(const Time &t) {
    std::string out;
    put_time(out, t);
    return out;
}

// The type numbers in column order, parted by commas: types 1 and 4 give 1,4. Blocks do not say
// what their columns are, so the node needs this list to walk through them.
std::string column_types(const StoredTable &table) {
    std::string out;
    for (const ColumnDef &column : table.columns) {
        out += (out.empty() ? "" : ",") + std::to_string(column.type);
    }
    return out;
}

// The outcome of reading a chunk; one its node found no whole blocks in
// is named.
vyn_error_t chunk_outcome(Routed &item, const std::string &key, std::string &detail) {
    // A null passes, as the callers treat it as a chunk not written. Errors other than BADCHUNK
    // also pass, so that outcome_of gives them their own code and not that of a damaged chunk.
    if (starts_with_word(reply_error(item.reply.get()), "BADCHUNK") ||
        (item.reply && item.reply->type != REDIS_REPLY_NIL &&
         item.reply->type != REDIS_REPLY_STRING && item.reply->type != REDIS_REPLY_ARRAY &&
         item.reply->type != REDIS_REPLY_ERROR)) {
        detail = "node " + item.node->name() + ": key " + key +
                 " holds no whole blocks of rows of its table";
        return VYN_PROTOCOL_ERROR;
    }
    return outcome_of(item, detail);
}

// A bucket of a table the statement reads.
struct Touched {
    // An index into the list of stored tables, and so into the types and rows kept per table.
    std::size_t table;
    int64_t bucket;
    std::string key;
    std::string directory;
    bool whole;     // every time of the bucket is in range
    uint64_t bytes; // what the index says its pushes held
};

// The buckets of the tables that have rows in the statement's range, each
// table's in time order.
std::vector<Touched> touched_buckets(const SelectStatement &select,
                                     const std::vector<StoredTable> &stored) {
    std::vector<Touched> touched;
    for (std::size_t t = 0; t < stored.size(); ++t) {
        const StoredTable &table = stored[t];
        for (const auto &[bucket, bytes] : table.buckets) {
            // Widened before multiplying, as the product in nanoseconds can exceed 64 bits.
            const Nanos start = static_cast<Nanos>(bucket) * table.bucket_nanos;
            const Nanos end = start + table.bucket_nanos;
            // Buckets and ranges include their start and exclude their end. With hour buckets and
            // a range from 01:30 to 03:00, the bucket at 01:00 is cut through, the one at 02:00 is
            // whole, and the one at 03:00 is skipped.
            if (select.has_range &&
                (end <= to_nanos(select.from) || to_nanos(select.to) <= start)) {
                continue;
            }
            bool whole =
                !select.has_range || (to_nanos(select.from) <= start && end <= to_nanos(select.to));
            std::string key = chunk_key(table.keys.escaped, table.incarnation, bucket);
            // Derived before the key is moved into the entry below, which leaves the local string
            // without its text.
            std::string directory = directory_key(key);
            touched.push_back(
                Touched{t, bucket, std::move(key), std::move(directory), whole, bytes});
        }
    }
    return touched;
}

// Fails when reading the chunks would pass the limit, by the bytes the
// index holds for them (a push that failed after noting its bytes counts).
vyn_error_t check_read_size(const std::vector<Touched> &touched, std::string &detail) {
    uint64_t total = 0;
    for (const Touched &bucket : touched) {
        total += bucket.bytes;
    }
    // A total equal to the limit still passes. read_rows asks this before fetching; read_partials
    // does not, since it gets aggregates back and not rows.
    if (total > chunk_read_limit()) {
        detail = "the query would read " + std::to_string(total) + " bytes of rows, more than " +
                 std::to_string(chunk_read_limit()) + ": narrow the range";
        return VYN_OUT_OF_BOUNDS;
    }
    return VYN_SUCCESS;
}

// Reads the rows of the buckets the range touches, every node at once,
// into each table's rows: whole buckets with LRANGE, those the range cuts
// through filtered on their node, which sends back only the rows in range.
vyn_error_t read_rows(RedisEngine &engine, const SelectStatement &select,
                      const std::vector<StoredTable> &stored,
                      std::vector<std::unique_ptr<TimeSeries>> &series, std::string &detail) {
    std::vector<Touched> touched = touched_buckets(select, stored);
    if (vyn_error_t failed = check_read_size(touched, detail)) {
        return failed;
    }
    // Without a range every touched bucket is whole, so the empty texts are not sent by this
    // function.
    const std::string from = select.has_range ? time_bytes(select.from) : std::string();
    const std::string to = select.has_range ? time_bytes(select.to) : std::string();
    std::vector<std::string> types;
    for (const StoredTable &table : stored) {
        types.push_back(column_types(table));
    }
    std::vector<Command> reads(touched.size());
    std::vector<const std::string *> keys;
    for (std::size_t n = 0; n < touched.size(); ++n) {
        if (touched[n].whole) {
            // From the first element to the last: the whole list, one element per block, without
            // calling a server-side function.
            reads[n] << "LRANGE" << touched[n].key << "0"
                     << "-1";
        } else {
            // The 2 counts the chunk and its directory as keys. The argument r asks for rows,
            // where read_partials passes a for aggregates.
            reads[n] << "FCALL_RO"
                     << "vyn_ts_read"
                     << "2" << touched[n].key << touched[n].directory << "r"
                     << types[touched[n].table] << from << to;
        }
        keys.push_back(&touched[n].key);
    }
    std::vector<Routed> items;
    if (vyn_error_t failed = call_series(engine, reads, keys, items, detail)) {
        return failed;
    }
    std::vector<Rows> rows(stored.size());
    for (std::size_t t = 0; t < stored.size(); ++t) {
        rows[t] = empty_rows(*series[t]);
    }
    for (std::size_t n = 0; n < items.size(); ++n) {
        if (vyn_error_t failed = chunk_outcome(items[n], touched[n].key, detail)) {
            return failed;
        }
        const redisReply *reply = items[n].reply.get();
        // This is the answer for a chunk that does not exist when vyn_ts_read is asked. LRANGE
        // gives an empty array instead, and the loop below then adds nothing.
        if (reply->type == REDIS_REPLY_NIL) {
            continue; // noted, and not written (yet, or ever)
        }
        bool whole_blocks = true;
        if (reply->type == REDIS_REPLY_ARRAY) { // LRANGE: the blocks
            for (std::size_t k = 0; whole_blocks && k < reply->elements; ++k) {
                // Decoding appends, so the blocks of all of a table's buckets collect in one set
                // of rows, bucket by bucket in time order.
                whole_blocks = reply->element[k]->type == REDIS_REPLY_STRING &&
                               decode_blocks(reply_text(reply->element[k]), rows[touched[n].table]);
            }
        } else { // vyn_ts_read: the rows in range, as blocks
            whole_blocks = decode_blocks(reply_text(reply), rows[touched[n].table]);
        }
        if (!whole_blocks) {
            detail = "node " + items[n].node->name() + ": key " + touched[n].key +
                     " holds no whole blocks of rows of its table";
            return VYN_PROTOCOL_ERROR;
        }
        // Released as soon as it is decoded, so the raw replies do not all stay in memory beside
        // the decoded rows.
        items[n].reply.reset();
    }
    // Filled once every chunk has been decoded; a failure before this leaves the series without
    // rows.
    for (std::size_t t = 0; t < stored.size(); ++t) {
        series[t]->insert(std::move(rows[t]));
    }
    return VYN_SUCCESS;
}

// The item codes of vyn_ts_read's aggregates.
int partial_kind(const PartialItem &item) {
    // The number tells the node what to compute and read_partial what shape to expect, so the two
    // must change together. An average over doubles gives 2 and over integers 7, the same as a
    // sum, since both need a sum and a count; 0 counts rows whatever their cells hold.
    if (item.function == Aggregate::None || item.all_rows) {
        return 0;
    }
    switch (item.function) {
    case Aggregate::Count:
        return 1;
    case Aggregate::Sum:
    case Aggregate::Avg:
        return item.input_type == VYN_POINT_DOUBLE ? 2 : 7;
    case Aggregate::Min:
        return 3;
    case Aggregate::Max:
        return 4;
    case Aggregate::First:
        return 5;
    default:
        return 6;
    }
}

// A cell's value as a chunk stores it.
bool stored_value(int32_t type, std::string_view bytes, Partial &partial) {
    Reader in{bytes};
    switch (type) {
    case VYN_POINT_DOUBLE:
        partial.d = in.real();
        break;
    case VYN_POINT_INT64:
        partial.i = static_cast<int64_t>(in.u64());
        break;
    case VYN_POINT_TIMESTAMP:
        partial.t = in.time();
        break;
    default:
        // Other types are taken byte for byte, without the length prefix they have inside a block.
        partial.bytes = std::string(bytes);
        return true;
    }
    // The cell must be used up exactly: 8 bytes for a double or an integer, 12 for a timestamp.
    // Anything longer or shorter is refused.
    return in.ok && in.at == bytes.size();
}

bool read_partial(const PartialItem &item, const redisReply *state, Partial &partial) {
    auto integer = [&](std::size_t n, long long &value) {
        const redisReply *e = element(state, n);
        if (e == nullptr || e->type != REDIS_REPLY_INTEGER) {
            return false;
        }
        value = e->integer;
        return true;
    };
    long long first = 0;
    // Each state starts with a number: a count for kinds 0, 1, 2 and 7, and for the others 1 when
    // there is a value.
    if (!integer(0, first) || first < 0) {
        return false;
    }
    switch (partial_kind(item)) {
    case 0:
    case 1:
        partial.count = static_cast<uint64_t>(first);
        return true;
    case 2: {
        partial.count = static_cast<uint64_t>(first);
        // Redis cuts a Lua number to an integer when a script returns it, so a sum of doubles
        // comes as its 8 raw bytes.
        Reader in{reply_text(element(state, 1))};
        partial.dsum = in.real();
        return in.ok;
    }
    case 7: {
        long long lo = 0, hi = 0;
        partial.count = static_cast<uint64_t>(first);
        if (!integer(1, lo) || !integer(2, hi)) {
            return false;
        }
        // The sum comes in two parts, as Lua in Redis counts in doubles, exact up to 2^53. With hi
        // 1 and lo 5 it is 4294967301; with hi -1 and lo 4294967295 it is -1. The cast comes first
        // so that the product is made in the wider type.
        partial.isum = static_cast<Nanos>(hi) * 4294967296 + lo;
        return true;
    }
    default: {
        partial.has = first == 1;
        // A group whose cells were all absent has no time and no value to read, and is a valid
        // answer.
        if (!partial.has) {
            return true;
        }
        Reader in{reply_text(element(state, 1))};
        partial.time = in.time();
        return in.ok && stored_value(item.input_type, reply_text(element(state, 2)), partial);
    }
    }
}

// Whether every second of the bucket is exact as a double, as the node
// computes the period of a row from it.
bool exact_on_node(int64_t bucket, int64_t bucket_nanos) {
    // 2^52, about 4.5e15 seconds either way, lies within the range in which a double holds every
    // integer. Both ends of the bucket are tested.
    const Nanos bound = static_cast<Nanos>(1) << 52;
    const Nanos start = static_cast<Nanos>(bucket) * (bucket_nanos / kNanosPerSecond);
    return start > -bound && start + bucket_nanos / kNanosPerSecond < bound;
}

// Each touched bucket aggregates its own rows on its node, every node at
// once; the partials merge here per table and period, in time order.
// `possible` turns false when a bucket cannot (times beyond what its node
// computes exactly): the rows are read then.
vyn_error_t read_partials(RedisEngine &engine, const SelectStatement &select,
                          const std::vector<StoredTable> &stored, const PartialPlan &plan,
                          bool &possible, std::vector<std::vector<PartialGroup>> &groups,
                          uint64_t &scanned, std::string &detail) {
    std::vector<Touched> touched = touched_buckets(select, stored);
    for (const Touched &bucket : touched) {
        // Can clear the flag but not set it, so the caller must pass it in as true. One bucket out
        // of bounds turns the whole statement over to reading rows.
        possible = possible && exact_on_node(bucket.bucket, stored[bucket.table].bucket_nanos);
    }
    if (!possible) {
        // Success with possible false and groups untouched; run_select tests the flag again and
        // falls back to read_rows.
        return VYN_SUCCESS;
    }
    const std::string from = select.has_range ? time_bytes(select.from) : std::string();
    const std::string to = select.has_range ? time_bytes(select.to) : std::string();
    const std::string period = std::to_string(select.group_nanos / kNanosPerSecond);
    std::vector<std::string> types, items, reads;
    for (std::size_t t = 0; t < stored.size(); ++t) {
        types.push_back(column_types(stored[t]));
        std::string text;
        for (const PartialItem &item : plan.items) {
            // Columns are counted from 1 for the node, with 0 for an item that has none. An
            // average over the doubles of column 2 becomes 2:3, with the comma kept after each
            // item.
            int column = item.columns[t] >= 0 ? item.columns[t] + 1 : 0;
            text += std::to_string(partial_kind(item)) + ":" + std::to_string(column) + ",";
        }
        items.push_back(text);
        std::string read;
        for (int column : plan.read[t]) {
            read += std::to_string(column + 1) + ",";
        }
        reads.push_back(read);
    }
    // A bucket wholly in range and in one period is added up on its node
    // without decoding a row.
    std::vector<std::string> whole(touched.size());
    const int64_t group = select.group_nanos / kNanosPerSecond;
    // Rounds down also below zero: -1 over 3600 gives -1 and not 0, so times just before zero get
    // a period of their own.
    auto floor_div = [](int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); };
    for (std::size_t n = 0; n < touched.size(); ++n) {
        const int64_t length = stored[touched[n].table].bucket_nanos / kNanosPerSecond;
        // The product fits, because exact_on_node has accepted every touched bucket by now.
        const int64_t start = touched[n].bucket * length;
        if (!touched[n].whole) {
            continue;
        }
        // Without grouping all rows share period 0. Otherwise the first and last second must fall
        // in one period: a bucket from 7200 to 10799 lies in period 0 of 86400 s, but in periods 4
        // and 5 of 1800 s. It then keeps an empty text, as does a bucket the range cuts.
        if (group == 0) {
            whole[n] = "0";
        } else if (floor_div(start, group) == floor_div(start + length - 1, group)) {
            whole[n] = std::to_string(floor_div(start, group));
        }
    }
    std::vector<Command> calls(touched.size());
    std::vector<const std::string *> keys;
    for (std::size_t n = 0; n < touched.size(); ++n) {
        const std::size_t t = touched[n].table;
        calls[n] << "FCALL_RO"
                 << "vyn_ts_read"
                 << "2" << touched[n].key << touched[n].directory << "a" << types[t] << from << to
                 << period << items[t] << reads[t] << whole[n];
        keys.push_back(&touched[n].key);
    }
    std::vector<Routed> replies;
    if (vyn_error_t failed = call_series(engine, calls, keys, replies, detail)) {
        return failed;
    }
    // One map per table, ordered by period, which gives the groups their time order at the end.
    std::vector<std::map<int64_t, std::vector<Partial>>> merged(stored.size());
    scanned = 0;
    for (std::size_t n = 0; n < replies.size(); ++n) {
        if (vyn_error_t failed = chunk_outcome(replies[n], touched[n].key, detail)) {
            return failed;
        }
        const redisReply *reply = replies[n].reply.get();
        if (reply->type == REDIS_REPLY_NIL) {
            continue;
        }
        const std::size_t t = touched[n].table;
        bool ok = reply->type == REDIS_REPLY_ARRAY && reply->elements >= 1;
        const redisReply *counts = element(reply, 0);
        for (std::size_t k = 0; ok && k < counts->elements; ++k) {
            // The first element of the reply lists row counts, which are added up for the
            // statement's total; a negative one counts as 0.
            scanned += static_cast<uint64_t>(std::max<long long>(counts->element[k]->integer, 0));
        }
        for (std::size_t g = 1; ok && g < reply->elements; ++g) {
            const redisReply *group = reply->element[g];
            int64_t key = 0;
            // A group is its period as text, then one state per item of the plan. The size is
            // checked here because the loop below takes element k + 1 without asking.
            ok = parse_int64(reply_text(element(group, 0)), key) &&
                 group->elements == plan.items.size() + 1;
            std::vector<Partial> partials(plan.items.size());
            for (std::size_t k = 0; ok && k < plan.items.size(); ++k) {
                ok = read_partial(plan.items[k], group->element[k + 1], partials[k]);
            }
            if (!ok) {
                break;
            }
            // The first bucket to meet a period hands over its partials; later ones merge item by
            // item. With hour buckets and periods of a day, up to 24 sets become one.
            auto [at, made] = merged[t].try_emplace(key);
            if (made) {
                at->second = std::move(partials);
            } else {
                for (std::size_t k = 0; k < plan.items.size(); ++k) {
                    merge_partial(plan.items[k], at->second[k], std::move(partials[k]));
                }
            }
        }
        if (!ok) {
            detail = "node " + replies[n].node->name() + ": the aggregates of key " +
                     touched[n].key + " are no answer this client reads";
            return VYN_PROTOCOL_ERROR;
        }
    }
    // Every table gets a list, empty when its buckets gave no groups.
    groups.assign(stored.size(), {});
    for (std::size_t t = 0; t < stored.size(); ++t) {
        for (auto &[key, partials] : merged[t]) {
            groups[t].push_back(PartialGroup{key, std::move(partials)});
        }
    }
    return VYN_SUCCESS;
}

vyn_error_t run_select(RedisEngine &engine, const SelectStatement &select, std::string &detail,
                       std::unique_ptr<ResultBlock> &result) {
    if (vyn_error_t refused = check_select_range(select, detail)) {
        return refused;
    }
    std::vector<std::string> aliases;
    for (const ColumnRef &name : select.tables) {
        aliases.push_back(name.name);
    }
    std::vector<StoredTable> stored;
    if (vyn_error_t failed = read_tables(engine, aliases, true, stored, detail)) {
        return failed;
    }
    std::vector<std::unique_ptr<TimeSeries>> series;
    std::vector<SelectTable> tables;
    for (std::size_t t = 0; t < stored.size(); ++t) {
        if (stored[t].code != VYN_SUCCESS) {
            detail = stored[t].detail;
            return at_position(stored[t].code, select.tables[t], detail);
        }
        // Held by pointer because tables keeps the address of each series, which must not move as
        // this list grows. They start without rows, and read_rows fills them when rows are needed.
        series.push_back(std::make_unique<TimeSeries>(stored[t].columns));
        tables.push_back(SelectTable{&select.tables[t].name, series.back().get()});
    }
    bool possible = false;
    PartialPlan plan;
    if (vyn_error_t refused = plan_partials(select, tables, possible, plan, detail)) {
        return refused;
    }
    if (possible) {
        std::vector<std::vector<PartialGroup>> groups;
        uint64_t scanned = 0;
        if (vyn_error_t failed =
                read_partials(engine, select, stored, plan, possible, groups, scanned, detail)) {
            return failed;
        }
        // Asked a second time because read_partials may have cleared it. On this path the series
        // stay empty and the result comes from the groups.
        if (possible) {
            return evaluate_partials(select, tables, groups, scanned, detail, result);
        }
    }
    if (vyn_error_t failed = read_rows(engine, select, stored, series, detail)) {
        return failed;
    }
    return evaluate_select(select, tables, detail, result);
}

} // namespace

namespace {

// Shared by all threads. Relaxed order is enough, as the number stands alone and no other data is
// published along with it.
std::atomic<uint64_t> read_limit{kChunkReadLimit};

} // namespace

uint64_t chunk_read_limit() {
    return read_limit.load(std::memory_order_relaxed);
}

void set_chunk_read_limit(uint64_t bytes) {
    // 0 restores the default; it does not mean no limit.
    read_limit.store(bytes != 0 ? bytes : kChunkReadLimit, std::memory_order_relaxed);
}

namespace {

// Fills a block sized beforehand, so a push of many rows appends nothing.
struct BlockWriter {
    // Moves forward with each write and is not checked against an end, so the size worked out in
    // encode_block must match what is written to the byte.
    char *at;

    void u32(uint32_t value) {
        store_u32(at, value);
        at += 4;
    }
    void u64(uint64_t value) {
        store_u64(at, value);
        at += 8;
    }
    void time(const Time &t) {
        u64(static_cast<uint64_t>(t.seconds));
        u32(static_cast<uint32_t>(t.nanoseconds));
    }
};

// The bytes of the cells of one column a block holds.
std::size_t cell_bytes(const Cells &cells, const std::vector<std::size_t> &selected) {
    // Mirrors the switch in encode_block: a type that changes there must change here too, or the
    // writer runs past the block or stops short. Absent cells add nothing; their presence byte is
    // counted by the caller.
    std::size_t total = 0;
    for (std::size_t r : selected) {
        if (cells.present[r] == 0) {
            continue;
        }
        switch (cells.type) {
        case VYN_POINT_DOUBLE:
        case VYN_POINT_INT64:
            total += 8;
            break;
        case VYN_POINT_TIMESTAMP:
            total += 12;
            break;
        default:
            total += 4 + cells.bytes[r].size();
            break;
        }
    }
    return total;
}

} // namespace

std::string encode_block(const Rows &rows, const std::vector<std::size_t> &selected) {
    // A header of 8 bytes, 12 per time, then for each column one presence byte per row and its
    // present cells. Two rows with one column of doubles, one of them absent, take 8 + 24 + 2 + 8
    // = 42 bytes, and the length field says 34.
    std::size_t size = 8 + selected.size() * 12;
    for (const Cells &cells : rows.columns) {
        size += selected.size() + cell_bytes(cells, selected);
    }
    std::string out(size, '\0');
    BlockWriter put{&out[0]};
    put.u32(static_cast<uint32_t>(size - 8)); // the length of what follows the header
    bool in_time_order = true;
    // Stops at the first time smaller than the one before it. Equal times, and a block of a single
    // row, count as in order.
    for (std::size_t k = 1; k < selected.size() && in_time_order; ++k) {
        in_time_order = !(rows.times[selected[k]] < rows.times[selected[k - 1]]);
    }
    // The flag shares the word with the count and decode_blocks masks it off, so a count must not
    // reach that bit.
    put.u32(static_cast<uint32_t>(selected.size()) | (in_time_order ? kInTimeOrder : 0));
    for (std::size_t r : selected) {
        put.time(rows.times[r]);
    }
    for (const Cells &cells : rows.columns) {
        for (std::size_t r : selected) {
            *put.at++ = static_cast<char>(cells.present[r] != 0);
        }
        for (std::size_t r : selected) {
            if (cells.present[r] == 0) {
                continue;
            }
            switch (cells.type) {
            case VYN_POINT_DOUBLE: {
                uint64_t bits = 0;
                // The double goes out as its bit pattern, which Reader::real turns back without
                // rounding.
                std::memcpy(&bits, &cells.d[r], sizeof bits);
                put.u64(bits);
                break;
            }
            case VYN_POINT_INT64:
                put.u64(static_cast<uint64_t>(cells.i[r]));
                break;
            case VYN_POINT_TIMESTAMP:
                put.time(cells.t[r]);
                break;
            default: {
                std::string_view bytes = cells.bytes[r];
                // Cells of other types vary in size, so each has its length in front.
                put.u32(static_cast<uint32_t>(bytes.size()));
                std::memcpy(put.at, bytes.data(), bytes.size());
                put.at += bytes.size();
                break;
            }
            }
        }
    }
    return out;
}

// Appends the rows of each block to into, whose columns must match in order and type those the
// blocks were written with, because a block does not name them. An empty chunk is valid and adds
// nothing. On false, into may hold part of a block, so callers must not use it.
bool decode_blocks(std::string_view chunk, Rows &into) {
    Reader in{chunk};
    while (in.ok && in.at < chunk.size()) {
        uint32_t length = in.u32();
        uint32_t count = in.u32() & ~kInTimeOrder;
        if (!in.has(length)) {
            return false;
        }
        // A reader of its own confines the parsing to this block, so a wrong cell length cannot
        // reach into the next one.
        Reader block{chunk.substr(in.at, length)};
        in.at += length;
        // Each row takes at least its time: a count beyond that is no block.
        if (count > length / 12) {
            return false;
        }
        for (uint32_t r = 0; r < count; ++r) {
            into.times.push_back(block.time());
        }
        for (Cells &cells : into.columns) {
            std::string_view present = block.text(count);
            // Catches failed reads of the times above as well. It must come before the loop,
            // because a failed read gives an empty view and present[r] would lie outside it.
            if (!block.ok) {
                return false;
            }
            for (uint32_t r = 0; r < count; ++r) {
                if (present[r] == 0) {
                    // An absent cell still takes a place, so each column stays as long as the list
                    // of times.
                    cells.push_absent();
                    continue;
                }
                cells.present.push_back(1);
                switch (cells.type) {
                case VYN_POINT_DOUBLE:
                    cells.d.push_back(block.real());
                    break;
                case VYN_POINT_INT64:
                    cells.i.push_back(static_cast<int64_t>(block.u64()));
                    break;
                case VYN_POINT_TIMESTAMP:
                    cells.t.push_back(block.time());
                    break;
                default:
                    cells.bytes.push_back(block.text(block.u32()));
                    break;
                }
            }
        }
        // Leftover bytes mean that the block was written for other columns, or is damaged, so it
        // is refused even though every read succeeded.
        if (!block.ok || block.at != length) {
            return false;
        }
    }
    return in.ok;
}

vyn_error_t redis_query(RedisEngine &engine, std::string_view text, std::string &detail,
                        std::unique_ptr<ResultBlock> &result) {
    // The steps are matched to the kinds of statement by position, so their order here must follow
    // that of StatementSteps.
    static const StatementSteps<RedisEngine> kSteps{run_select, run_create, run_drop, run_insert};
    return run_statement(engine, kSteps, text, detail, result);
}

vyn_error_t redis_series_column_types(RedisEngine &engine, std::vector<SeriesColumn> &columns,
                                      std::string &detail) {
    std::vector<std::string> aliases;
    for (const SeriesColumn &column : columns) {
        // Each table is read once, however many of the columns belong to it.
        if (std::find(aliases.begin(), aliases.end(), column.table) == aliases.end()) {
            aliases.push_back(column.table);
        }
    }
    std::vector<StoredTable> tables;
    if (vyn_error_t failed = read_tables(engine, aliases, false, tables, detail)) {
        return failed;
    }
    for (SeriesColumn &column : columns) {
        const StoredTable &table =
            tables[std::find(aliases.begin(), aliases.end(), column.table) - aliases.begin()];
        // Stops at the first column that cannot be resolved; those before it have their type set
        // already.
        if (table.code != VYN_SUCCESS) {
            detail = table.detail;
            return table.code;
        }
        auto found = std::find_if(table.columns.begin(), table.columns.end(),
                                  [&](const ColumnDef &def) { return def.name == column.column; });
        if (found == table.columns.end()) {
            detail =
                "column " + quote_text(column.column) + " of table " + quote_text(column.table);
            return VYN_UNKNOWN_COLUMN;
        }
        column.type = found->type;
    }
    return VYN_SUCCESS;
}

vyn_error_t redis_insert_series_rows(RedisEngine &engine, const std::vector<SeriesColumn> &columns,
                                     const std::vector<std::string> &tables, SeriesRows &rows,
                                     std::string &detail) {
    // Without rows nothing is asked of the nodes, so a table that does not exist goes unreported.
    if (rows.times.empty()) {
        return VYN_SUCCESS;
    }
    std::vector<StoredTable> stored;
    if (vyn_error_t failed = read_tables(engine, tables, false, stored, detail)) {
        return failed;
    }
    std::vector<const std::vector<ColumnDef> *> defs;
    for (const StoredTable &table : stored) {
        if (table.code != VYN_SUCCESS) {
            detail = table.detail;
            return table.code;
        }
        // Points into stored, which keeps its size from here on; the batches below point into it
        // too.
        defs.push_back(&table.columns);
    }
    std::vector<int> targets;
    if (vyn_error_t refused = batch_targets(columns, defs, targets, detail)) {
        return refused;
    }
    std::vector<TableRows> batches;
    for (std::size_t s = 0; s < stored.size(); ++s) {
        TableRows batch{&stored[s], {}};
        // A table for which this gives false is left out of the write.
        if (batch_rows_of_table(columns, targets, s, stored[s].columns, rows, batch.rows)) {
            batches.push_back(std::move(batch));
        }
    }
    // One call for all tables, so every table's buckets are noted before the first row of any is
    // pushed.
    return write_rows(engine, batches, detail);
}

} // namespace vyn
