/*
 * Gathers column names, cells and row starts in flat buffers, then turns them into one heap block
 * whose header points into that block's own vectors. row() has to come before the cells of its
 * row, since it records where they begin. The typed cell functions all end in cell_raw() or
 * cell_bytes(). finish() moves the buffers out, so a builder yields one result, and
 * hand_out_result() registers the block under the address of its header.
 */
#include "query_result.h"
#include "release.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace vyn {

void ResultBuilder::column(const void *name, std::size_t length) {
    // Offsets are kept instead of pointers because name_bytes_ may reallocate as it grows. npos
    // stands for a null name, as 0 is the offset of the first real one.
    name_offsets_.push_back(name == nullptr ? std::string::npos : name_bytes_.size());
    name_lengths_.push_back(length);
    if (name != nullptr) {
        name_bytes_.append(static_cast<const char *>(name), length);
        name_bytes_.push_back('\0');
    }
}

void ResultBuilder::row() {
    // The end of a row is not stored: it is the next row's start, or the end of cells_ for the
    // last row.
    row_starts_.push_back(cells_.size());
}

void ResultBuilder::reserve(std::size_t rows, std::size_t columns) {
    row_starts_.reserve(row_starts_.size() + rows);
    cells_.reserve(cells_.size() + rows * columns);
}

void ResultBuilder::cell_raw(int32_t type, uint64_t word0, uint64_t word1) {
    Cell cell{};
    cell.type = type;
    // word0 lands in the first 8 bytes of the value and word1 in the next 8, whatever member the
    // type selects. memcpy keeps the bit pattern, so a NaN passes unchanged.
    std::memcpy(reinterpret_cast<char *>(&cell.value), &word0, sizeof word0);
    std::memcpy(reinterpret_cast<char *>(&cell.value) + sizeof word0, &word1, sizeof word1);
    cells_.push_back(cell);
}

void ResultBuilder::cell_bytes(int32_t type, const void *data, std::size_t length) {
    Cell cell{};
    cell.type = type;
    cell.value.bytes.length = length;
    if (data != nullptr) {
        cell.value.bytes.data =
            bytes_.copy(data, length); // NUL-terminated: a STRING reads as C text
    }
    cells_.push_back(cell);
}

void ResultBuilder::cell_double(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    cell_raw(VYN_POINT_DOUBLE, bits, 0);
}

void ResultBuilder::cell_int(int64_t value) {
    cell_raw(VYN_POINT_INT64, static_cast<uint64_t>(value), 0);
}

void ResultBuilder::cell_time(const Time &value) {
    cell_raw(VYN_POINT_TIMESTAMP, static_cast<uint64_t>(value.seconds),
             static_cast<uint64_t>(value.nanoseconds));
}

void ResultBuilder::cell_count(uint64_t value) {
    cell_raw(VYN_POINT_COUNT, value, 0);
}

void ResultBuilder::cell_null(int32_t type) {
    constexpr int64_t kNone = std::numeric_limits<int64_t>::min();
    switch (type) {
    case VYN_POINT_DOUBLE:
        cell_double(std::numeric_limits<double>::quiet_NaN());
        break;
    case VYN_POINT_INT64:
        cell_int(kNone);
        break;
    case VYN_POINT_TIMESTAMP:
        cell_time(Time{kNone, kNone});
        break;
    case VYN_POINT_COUNT:
        cell_count(~uint64_t{0});
        break;
    case VYN_POINT_BLOB:
    case VYN_POINT_STRING:
        cell_bytes(type, nullptr, 0);
        break;
    default:
        cell_raw(VYN_POINT_NONE, 0, 0);
        break;
    }
}

std::unique_ptr<ResultBlock> ResultBuilder::finish(uint64_t scanned,
                                                   const std::vector<std::size_t> *order) {
    auto block = std::make_unique<ResultBlock>();
    const std::size_t columns = name_offsets_.size();
    const std::size_t rows = order != nullptr ? order->size() : row_starts_.size();

    block->name_bytes = std::move(name_bytes_);
    block->bytes = std::move(bytes_);
    block->names.resize(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        // Pointers are taken after name_bytes reached the block, since moving a short std::string
        // can put its characters at another address.
        std::size_t offset = name_offsets_[c];
        block->names[c].data =
            offset == std::string::npos ? nullptr : block->name_bytes.data() + offset;
        block->names[c].length = name_lengths_[c];
    }

    // Every row as added and of full width: the cells are the points
    // already, so they move into the block rather than being copied.
    bool as_added = cells_.size() == rows * columns && row_starts_.size() == rows;
    // With 3 columns the rows have to start at 0, 3, 6 and so on. A short or long row, or an order
    // that moves or drops one, sends the cells through the copy below.
    for (std::size_t r = 0; as_added && r < rows; ++r) {
        as_added = row_starts_[r] == r * columns && (order == nullptr || (*order)[r] == r);
    }
    if (as_added) {
        block->points = std::move(cells_);
    } else {
        vyn_point_t none{};
        none.type = VYN_POINT_NONE;
        block->points.assign(rows * columns, none);
        for (std::size_t r = 0; r < rows; ++r) {
            std::size_t source = order != nullptr ? (*order)[r] : r;
            std::size_t first = row_starts_[source];
            std::size_t end =
                source + 1 < row_starts_.size() ? row_starts_[source + 1] : cells_.size();
            vyn_point_t *out = block->points.data() + r * columns;
            // With 3 columns, a row of 2 cells keeps one VYN_POINT_NONE at its end and a row of 4
            // loses its last cell.
            for (std::size_t c = 0; c < columns && first + c < end; ++c) {
                out[c] = cells_[first + c];
            }
        }
    }
    block->rows.resize(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        // points has its final size here, so these addresses stay valid.
        block->rows[r] = block->points.data() + r * columns;
    }

    block->header.column_names = columns == 0 ? nullptr : block->names.data();
    block->header.column_count = columns;
    block->header.rows = rows == 0 ? nullptr : block->rows.data();
    block->header.row_count = rows;
    block->header.scanned_point_count = scanned;
    return block;
}

vyn_query_result_t *hand_out_result(uint64_t owner, std::unique_ptr<ResultBlock> block) {
    // Taken before the move: the block stays at its heap address while ownership passes into the
    // shared_ptr.
    vyn_query_result_t *pointer = &block->header;
    register_allocation(pointer, owner, std::shared_ptr<const ResultBlock>(std::move(block)));
    return pointer;
}

} // namespace vyn
