// Where a connected handle's data lives. The frame checks the caller's
// arguments, then asks the engine; the engine answers with the code and,
// for a failure it knows more about, a reason in `detail` (appended to the
// handle's last error). Aliases and tag names reach an engine checked:
// non-empty, and texts as given.
#ifndef VYN_ENGINE_H
#define VYN_ENGINE_H

#include "credentials.h"
#include "entry_values.h"
#include "query_result.h"
#include "timeseries.h"
#include "vyn_api.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vyn {

// One column of a time-series batch table.
struct SeriesColumn {
    std::string table;
    std::string column;
    int32_t type;           // VYN_POINT_*, found out when the batch table is made
    std::size_t table_slot; // index into the batch table's distinct tables
};

// Rows collected by a batch table: times[r], and cells[k] row r for column k.
struct SeriesRows {
    std::vector<Time> times;
    std::vector<Cells> cells;
};

// What a batch run gave, beside each record's own code.
struct BatchOutcome {
    uint64_t succeeded = 0;
    uint64_t failed = 0;
    uint64_t first_failed = 0; // index of the first record that failed
};

class Engine {
  public:
    virtual ~Engine() = default;

    // The name the handle connected to, e.g. "vyn+embedded://demo".
    virtual const std::string &identity() const = 0;
    // What the connect line says of it, e.g. "embedded, in-process, ...".
    virtual std::string description() const = 0;

    virtual vyn_error_t remove(const std::string &alias, std::string &detail) = 0;
    virtual vyn_error_t metadata(const std::string &alias, vyn_entry_metadata_t &metadata,
                                 std::string &detail) = 0;
    // An absolute expiry (0: none), or with `from_now` ms from now (>= 0).
    virtual vyn_error_t expire(const std::string &alias, int64_t expiry_ms, bool from_now,
                               std::string &detail) = 0;

    virtual vyn_error_t blob_put(const std::string &alias, std::string_view content,
                                 int64_t expiry_ms, std::string &detail) = 0;
    virtual vyn_error_t blob_update(const std::string &alias, std::string_view content,
                                    int64_t expiry_ms, std::string &detail) = 0;
    virtual vyn_error_t blob_get(const std::string &alias, Bytes &content, std::string &detail) = 0;
    virtual vyn_error_t blob_get_and_remove(const std::string &alias, Bytes &content,
                                            std::string &detail) = 0;
    virtual vyn_error_t blob_get_and_update(const std::string &alias, std::string_view content,
                                            int64_t expiry_ms, Bytes &old_content,
                                            std::string &detail) = 0;
    // `current` is filled only with VYN_UNMATCHED_CONTENT.
    virtual vyn_error_t blob_compare_and_swap(const std::string &alias, std::string_view content,
                                              std::string_view comparand, int64_t expiry_ms,
                                              Bytes &current, std::string &detail) = 0;
    virtual vyn_error_t blob_remove_if(const std::string &alias, std::string_view comparand,
                                       std::string &detail) = 0;

    virtual vyn_error_t int_put(const std::string &alias, int64_t value, int64_t expiry_ms,
                                std::string &detail) = 0;
    virtual vyn_error_t int_update(const std::string &alias, int64_t value, int64_t expiry_ms,
                                   std::string &detail) = 0;
    virtual vyn_error_t int_get(const std::string &alias, int64_t &value, std::string &detail) = 0;
    virtual vyn_error_t int_add(const std::string &alias, int64_t addend, int64_t &result,
                                std::string &detail) = 0;

    // All tags or none.
    virtual vyn_error_t attach_tags(const std::string &alias, const std::vector<std::string> &tags,
                                    std::string &detail) = 0;
    virtual vyn_error_t detach_tag(const std::string &alias, const std::string &tag,
                                   std::string &detail) = 0;
    virtual vyn_error_t has_tag(const std::string &alias, const std::string &tag,
                                std::string &detail) = 0;
    // Names in byte order.
    virtual vyn_error_t tags_of(const std::string &alias, std::vector<std::string> &tags,
                                std::string &detail) = 0;
    virtual vyn_error_t tagged_with(const std::string &tag, std::vector<std::string> &aliases,
                                    std::string &detail) = 0;

    // Runs every record in order and sets its result_code; what reads hand
    // back is copied into `contents`. Records are checked by the engine
    // (check_batch_record), so a bad one fails alone.
    virtual void run_batch(vyn_operation_t *operations, uint64_t count, Arena &contents,
                           BatchOutcome &outcome) = 0;

    virtual vyn_error_t purge_all(std::string &detail) = 0;

    // One statement of the query language; `result` only for a SELECT.
    virtual vyn_error_t query(std::string_view text, std::string &detail,
                              std::unique_ptr<ResultBlock> &result) = 0;
    // Fills in each column's type; fails if a table or column is missing.
    virtual vyn_error_t series_column_types(std::vector<SeriesColumn> &columns,
                                            std::string &detail) = 0;
    // Inserts the rows into their tables, all or none; `rows` may be moved from.
    virtual vyn_error_t insert_series_rows(const std::vector<SeriesColumn> &columns,
                                           const std::vector<std::string> &tables, SeriesRows &rows,
                                           std::string &detail) = 0;

    // Test control: makes the alias an entry of any type code.
    virtual vyn_error_t force_entry_type(const std::string &alias, int32_t type) = 0;

    // From now on the handle acts as this user (null: as nobody in
    // particular). A networked engine logs every node connection in as
    // that user, also connections made later, and with `check` tries the
    // credentials on one node at once. The embedded engine has no users.
    virtual vyn_error_t set_credentials(std::shared_ptr<const Credentials> credentials, bool check,
                                        std::string &detail) {
        (void)credentials, (void)check, (void)detail;
        return VYN_SUCCESS;
    }
    // Whether the engine can verify the cluster by this public key (empty:
    // none). One that cannot refuses it rather than ignore it.
    virtual vyn_error_t check_public_key(std::string_view key, std::string &detail) {
        (void)key, (void)detail;
        return VYN_SUCCESS;
    }

    // The handle closed: a networked engine gives its connections back.
    virtual void close() {}
};

// The input code of a batch record the run refuses before it reaches the
// data, or VYN_SUCCESS.
vyn_error_t check_batch_record(const vyn_operation_t &op);
// Whether the record's kind hands content back.
bool batch_record_reads(int32_t kind);
// Counts a record's code into the outcome.
void count_batch_record(BatchOutcome &outcome, uint64_t index, vyn_error_t code);

// The engine a URI designates; VYN_INVALID_URI when it designates none.
// Embedded clusters are kept for the process: every handle connected to the
// same name shares one.
vyn_error_t engine_for(const char *uri, std::shared_ptr<Engine> &engine, std::string &detail);

} // namespace vyn

#endif
