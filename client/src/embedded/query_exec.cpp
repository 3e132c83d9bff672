// Running a statement on the embedded cluster: parsing it and handing it
// to SELECT or the writes.
#include "query_exec.h"
#include "cluster_access.h"
#include "query_checks.h"
#include "query_parse.h"
#include "query_run.h"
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
    static const StatementSteps<Cluster> kSteps{run_select, run_create, run_drop, run_insert};
    return run_statement(cluster, kSteps, text, detail, result);
}

} // namespace vyn
