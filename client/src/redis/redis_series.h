// Time-series tables on Redis: a table's columns in its entry hash, its
// rows in binary column chunks, one key per (table, time bucket), each on
// the slot of its bucket so that a table's buckets spread over the
// primaries. docs/redis-layout.md describes the keys.
#ifndef VYN_REDIS_SERIES_H
#define VYN_REDIS_SERIES_H

#include "engine.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vyn {

class RedisEngine;

// Engine::query, series_column_types and insert_series_rows on Redis.
vyn_error_t redis_query(RedisEngine &engine, std::string_view text, std::string &detail,
                        std::unique_ptr<ResultBlock> &result);
vyn_error_t redis_series_column_types(RedisEngine &engine, std::vector<SeriesColumn> &columns,
                                      std::string &detail);
vyn_error_t redis_insert_series_rows(RedisEngine &engine, const std::vector<SeriesColumn> &columns,
                                     const std::vector<std::string> &tables, SeriesRows &rows,
                                     std::string &detail);

// The bucket length of a table made without a BUCKET clause: an hour.
constexpr int64_t kDefaultBucketNanos = 3600 * kNanosPerSecond;

// The most bytes of chunks one SELECT reads; a query that would read more
// fails with VYN_OUT_OF_BOUNDS before reading any. 512 MiB.
constexpr uint64_t kChunkReadLimit = uint64_t(512) << 20;
uint64_t chunk_read_limit();
// Tests lower it; 0 sets it back.
void set_chunk_read_limit(uint64_t bytes);

// A block of rows as a chunk key holds it, and back: self-delimiting, so
// blocks pushed one after another by many clients read back whole.
// The top bit of a block's row count says its times never go back: a node
// then finds a range in it by bisection instead of reading every time.
constexpr uint32_t kInTimeOrder = uint32_t(1) << 31;
std::string encode_block(const Rows &rows, const std::vector<std::size_t> &selected);
// Appends the rows of every block in `chunk` to `into` (shaped for the
// table); false when the bytes are no sequence of whole blocks.
bool decode_blocks(std::string_view chunk, Rows &into);

} // namespace vyn

#endif
