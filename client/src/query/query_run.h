// Running one statement of the query language on an engine: the parsing and
// the choice of the engine's own step are the same on every engine.
#ifndef VYN_QUERY_RUN_H
#define VYN_QUERY_RUN_H

#include "query_checks.h"
#include "query_parse.h"
#include "query_result.h"

#include <memory>
#include <string>
#include <string_view>

namespace vyn {

// An engine's step for each kind of statement.
template <typename Target> struct StatementSteps {
    vyn_error_t (*select)(Target &, const SelectStatement &, std::string &,
                          std::unique_ptr<ResultBlock> &);
    vyn_error_t (*create)(Target &, const CreateStatement &, std::string &);
    vyn_error_t (*drop)(Target &, const DropStatement &, std::string &);
    vyn_error_t (*insert)(Target &, const InsertStatement &, std::string &);
};

// Parses `text` and runs it with the step of its kind; `result` only for a
// SELECT.
template <typename Target>
vyn_error_t run_statement(Target &target, const StatementSteps<Target> &steps,
                          std::string_view text, std::string &detail,
                          std::unique_ptr<ResultBlock> &result) {
    result.reset();
    Statement statement;
    ParseError error;
    if (!parse_query(text, time_now(), statement, error)) {
        detail = error.message;
        return error.code;
    }
    if (auto *select = std::get_if<SelectStatement>(&statement)) {
        return steps.select(target, *select, detail, result);
    }
    if (auto *create = std::get_if<CreateStatement>(&statement)) {
        return steps.create(target, *create, detail);
    }
    if (auto *drop = std::get_if<DropStatement>(&statement)) {
        return steps.drop(target, *drop, detail);
    }
    return steps.insert(target, std::get<InsertStatement>(statement), detail);
}

} // namespace vyn

#endif
