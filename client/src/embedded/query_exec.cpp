// Running a statement on the embedded cluster: parsing it and handing it
// to SELECT or the writes.
#include "query_exec.h"
#include "cluster_access.h"
#include "query_checks.h"
#include "query_parse.h"
#include "query_select.h"
#include "query_write.h"
#include "store.h"

namespace vyn {

namespace {

// Looks the tables up under the cluster's shared lock and evaluates there.
vyn_error_t run_select(Cluster &cluster, const SelectStatement &select, std::string &detail,
                       std::unique_ptr<ResultBlock> &result) {
    if (vyn_error_t refused = check_select_range(select, detail)) {
        return refused;
    }
    return read_entries(cluster, [&](const Entries &entries, int64_t now) {
        std::vector<SelectTable> tables;
        for (const ColumnRef &name : select.tables) {
            const Entry *entry = nullptr;
            if (vyn_error_t refused = find_series(entries, name.name, now, entry, detail)) {
                return at_position(refused, name, detail);
            }
            tables.push_back(SelectTable{&entries.find(name.name)->first, entry->series.get()});
        }
        return evaluate_select(select, tables, detail, result);
    });
}

} // namespace

vyn_error_t run_query(Cluster &cluster, std::string_view text, std::string &detail,
                      std::unique_ptr<ResultBlock> &result) {
    result.reset();
    Statement statement;
    ParseError error;
    if (!parse_query(text, time_now(), statement, error)) {
        detail = error.message;
        return error.code;
    }
    if (auto *select = std::get_if<SelectStatement>(&statement)) {
        return run_select(cluster, *select, detail, result);
    }
    if (auto *create = std::get_if<CreateStatement>(&statement)) {
        return run_create(cluster, *create, detail);
    }
    if (auto *drop = std::get_if<DropStatement>(&statement)) {
        return run_drop(cluster, *drop, detail);
    }
    return run_insert(cluster, std::get<InsertStatement>(statement), detail);
}

} // namespace vyn
