// The query language: statements as the parser produces them.
#ifndef VYN_QUERY_PARSE_H
#define VYN_QUERY_PARSE_H

#include "timeseries.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vyn {

struct Literal {
    enum Kind { Null, Int, Double, Bytes, Timestamp };
    Kind kind = Null;
    int64_t i = 0;
    double d = 0;
    std::string bytes; // string '...' or blob x'...'
    Time t;
    std::size_t position = 0;
};

// A column as written: a name, or "$timestamp" / "$table".
struct ColumnRef {
    std::string name;
    std::size_t position = 0;
};

struct Condition {
    enum Kind { Compare, IsNull, IsNotNull, And, Or, Not };
    enum Op { Eq, Ne, Lt, Le, Gt, Ge };
    Kind kind = Compare;
    Op op = Eq;
    ColumnRef column;
    Literal value;
    std::unique_ptr<Condition> left, right; // And, Or; Not uses left
};

enum class Aggregate { None, Count, Sum, Min, Max, Avg, First, Last };

struct SelectItem {
    Aggregate function = Aggregate::None;
    bool all_rows = false; // count(*)
    ColumnRef column;      // none for count(*)
    std::string name;      // the result column's name: AS, or as written
    std::size_t position = 0;
};

struct SelectStatement {
    bool star = false;
    std::vector<SelectItem> items;
    std::vector<ColumnRef> tables;
    bool has_range = false;
    Time from, to;
    std::size_t range_position = 0;
    std::unique_ptr<Condition> where;
    int64_t group_nanos = 0; // 0: no GROUP BY
    std::size_t group_position = 0;
    enum Order { Unordered, Ascending, Descending };
    Order order = Unordered;
    bool has_limit = false;
    uint64_t limit = 0;
    uint64_t offset = 0;
};

struct CreateStatement {
    ColumnRef table;
    std::vector<ColumnDef> columns;
    bool if_not_exists = false; // an existing time series of that name is no failure
    int64_t bucket_nanos = 0;   // BUCKET: the length of a storage bucket, 0 for the default
};

struct DropStatement {
    ColumnRef table;
    bool if_exists = false; // a missing table is no failure
};

struct InsertStatement {
    ColumnRef table;
    std::vector<ColumnRef> columns;
    std::vector<std::vector<Literal>> rows;
};

using Statement = std::variant<SelectStatement, CreateStatement, DropStatement, InsertStatement>;

struct ParseError {
    vyn_error_t code = VYN_SUCCESS;
    std::string message; // "expected ... at position N, found ..."
};

// Parses one statement (an optional ';' may end it). `now` is the value of
// the literal `now`. Never reads outside `text`.
bool parse_query(std::string_view text, const Time &now, Statement &statement, ParseError &error);

// The text of a token for messages: bounded and printable.
std::string quote_text(std::string_view text);

} // namespace vyn

#endif
