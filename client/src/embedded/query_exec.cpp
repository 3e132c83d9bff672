// Running a statement: parsing it and handing it to SELECT or the writes,
// and the checks both of them make.
#include "query_exec.h"
#include "query_parse.h"
#include "query_select.h"
#include "query_write.h"

#include <chrono>

namespace vyn {

namespace {

const char *literal_kind(const Literal &value) {
    switch (value.kind) {
    case Literal::Null:
        return "NULL";
    case Literal::Int:
        return "an integer";
    case Literal::Double:
        return "a floating-point number";
    case Literal::Bytes:
        return "a string";
    default:
        return "a time";
    }
}

} // namespace

bool literal_fits(int32_t type, const Literal &value, bool stored) {
    switch (type) {
    case VYN_POINT_DOUBLE:
        return value.kind == Literal::Int || value.kind == Literal::Double;
    case VYN_POINT_INT64:
        return value.kind == Literal::Int || (!stored && value.kind == Literal::Double);
    case VYN_POINT_TIMESTAMP:
        return value.kind == Literal::Timestamp;
    default:
        return value.kind == Literal::Bytes;
    }
}

vyn_error_t mismatch(std::string &detail, const std::string &column, int32_t type,
                     const Literal &value) {
    detail = "column " + quote_text(column) + " is " + type_name(type) +
             ", the value at position " + std::to_string(value.position) + " is " +
             literal_kind(value);
    return VYN_TYPE_MISMATCH;
}

vyn_error_t at_position(vyn_error_t code, const ColumnRef &table, std::string &detail) {
    if (code == VYN_ALIAS_NOT_FOUND) {
        detail += " at position " + std::to_string(table.position);
    }
    return code;
}

Time time_now() {
    using namespace std::chrono;
    auto nanos = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    Time now;
    from_nanos(nanos, now);
    return now;
}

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
