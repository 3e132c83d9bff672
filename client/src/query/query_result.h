// Query results in the layout of vyn_query_result_t.
#ifndef VYN_QUERY_RESULT_H
#define VYN_QUERY_RESULT_H

#include "arena.h"
#include "timeseries.h"
#include "vyn_api.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vyn {

// What vyn_query hands out: the header the caller sees, and the memory its
// pointers lead into. Given back whole by vyn_release(handle, &header).
struct ResultBlock {
    vyn_query_result_t header{};
    std::vector<vyn_column_name_t> names;
    std::string name_bytes;
    std::vector<vyn_point_t> points;
    std::vector<const vyn_point_t *> rows;
    Arena bytes;
};

// Collects columns and rows, then lays them out once.
class ResultBuilder {
  public:
    void column(const void *name, std::size_t length);
    void column(const std::string &name) { column(name.data(), name.size()); }
    void row();
    std::size_t row_count() const { return row_starts_.size(); }
    // Room for `rows` more rows of `columns` cells, so that filling them
    // does not copy what came before.
    void reserve(std::size_t rows, std::size_t columns);

    // Raw cell: the value's 16 bytes are word0 and word1.
    void cell_raw(int32_t type, uint64_t word0, uint64_t word1);
    // BLOB or STRING cell copying `length` bytes; null data gives a null
    // pointer with that length.
    void cell_bytes(int32_t type, const void *data, std::size_t length);
    void cell_double(double value);
    void cell_int(int64_t value);
    void cell_time(const Time &value);
    void cell_count(uint64_t value);
    // The absent form of a column type.
    void cell_null(int32_t type);

    // Rows in `order` (indexes of rows as added; all of them when null),
    // each cut or padded with VYN_POINT_NONE cells to the column count.
    std::unique_ptr<ResultBlock> finish(uint64_t scanned,
                                        const std::vector<std::size_t> *order = nullptr);

  private:
    // A cell is its point, and its bytes are in bytes_, which never moves
    // them: rows kept as added become the result as they are.
    using Cell = vyn_point_t;
    std::vector<std::size_t> name_offsets_;
    std::vector<uint64_t> name_lengths_;
    std::string name_bytes_;
    std::vector<Cell> cells_;
    std::vector<std::size_t> row_starts_;
    Arena bytes_;
};

// Hands the block out through the handle of serial `owner`; returns the
// pointer the caller sees.
vyn_query_result_t *hand_out_result(uint64_t owner, std::unique_ptr<ResultBlock> block);

} // namespace vyn

#endif
