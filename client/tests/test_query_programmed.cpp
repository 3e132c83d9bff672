/*
 * Checks results scripted by a test instead of computed from data. A description opens with begin,
 * takes columns, rows and cells, and joins a queue at end; a later vyn_query that passes its
 * argument checks takes the oldest one and returns its code and result without running the text.
 * The queue and the live allocation counter are shared by the library rather than held by a
 * handle. The tests therefore watch the pending count and compare allocations before and after
 * each result is given back.
 */
#include "test_query_support.h"

#include <cstring>

namespace {

using query_testing::QueryTest;

class ProgrammedResults : public QueryTest {};

// Compares a double by its bits, since a NaN is unequal to itself under == and its payload would
// go unchecked.
uint64_t bits_of(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The 16 value bytes of a point as two words.
void words_of(const vyn_point_t &point, uint64_t &word0, uint64_t &word1) {
    // Copying bytes from the start of the union works for whichever member the point's type uses,
    // so one comparison serves all cells without byte data.
    std::memcpy(&word0, reinterpret_cast<const char *>(&point.value), 8);
    std::memcpy(&word1, reinterpret_cast<const char *>(&point.value) + 8, 8);
}

// Sends one row of eight cells through the queue, including an unknown type and payloads close to
// the absent forms, and expects each to arrive unaltered.
TEST_F(ProgrammedResults, RawCellsReachTheCaller) {
    // Explicit lengths keep the zero bytes; from the literal alone, first_name would stop after
    // "a" and have length 1 instead of 3.
    const std::string first_name("a\0b", 3);
    const std::string blob("\x00\xff\x00", 3);
    const std::string text("x\0y\0", 4);
    // One bit away from the NaN that point_text reads as absent, so a library that normalised NaNs
    // would fail here.
    const uint64_t odd_nan = 0x7ff8000000000001ull;
    const struct {
        int32_t type;
        uint64_t word0, word1;
        const std::string *bytes;
    } cells[] = {
        {7, 0x0123456789abcdefull, 0xfedcba9876543210ull, nullptr},
        {VYN_POINT_COUNT, ~uint64_t{1}, 0, nullptr},
        {VYN_POINT_DOUBLE, odd_nan, 0, nullptr},
        {VYN_POINT_INT64, static_cast<uint64_t>(INT64_MIN + 1), 0, nullptr},
        {VYN_POINT_TIMESTAMP, static_cast<uint64_t>(-5), 1000000000, nullptr},
        {VYN_POINT_BLOB, 0, 0, &blob},
        {VYN_POINT_STRING, 0, 0, &text},
        {VYN_POINT_NONE, 1, 2, nullptr},
    };
    vyn_test_query_result_begin(VYN_SUCCESS, 1, 12345);
    vyn_test_query_result_column(first_name.data(), first_name.size());
    // Starts at 1 because first_name is column 0. Eight cells need eight columns, or the row would
    // be cut.
    for (std::size_t k = 1; k < std::size(cells); ++k) {
        std::string name = "c" + std::to_string(k);
        vyn_test_query_result_column(name.c_str(), name.size());
    }
    vyn_test_query_result_row();
    for (const auto &c : cells) {
        vyn_test_query_result_cell(c.type, c.word0, c.word1, c.bytes ? c.bytes->data() : nullptr,
                                   c.bytes ? c.bytes->size() : 0);
    }
    vyn_test_query_result_end();
    EXPECT_EQ(vyn_test_query_results_pending(), 1u);

    // Measured after the description is finished, so that the + 1 below counts the returned result
    // and not the programming of it.
    const uint64_t live = vyn_test_live_allocations();
    vyn_query_result_t *result = nullptr;
    ASSERT_EQ(vyn_query(handle, "not even a query", &result), VYN_SUCCESS);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(vyn_test_query_results_pending(), 0u);
    EXPECT_EQ(vyn_test_live_allocations(), live + 1);
    EXPECT_EQ(result->scanned_point_count, 12345u);
    ASSERT_EQ(result->column_count, std::size(cells));
    EXPECT_EQ(std::string(result->column_names[0].data, result->column_names[0].length),
              first_name);
    EXPECT_EQ(result->column_names[0].data[3], '\0');
    EXPECT_EQ(std::string(result->column_names[7].data, result->column_names[7].length), "c7");
    ASSERT_EQ(result->row_count, 1u);
    for (std::size_t k = 0; k < std::size(cells); ++k) {
        SCOPED_TRACE(k);
        const vyn_point_t &point = result->rows[0][k];
        EXPECT_EQ(point.type, cells[k].type);
        EXPECT_EQ(point.reserved, 0u);
        if (cells[k].bytes != nullptr) {
            const std::string &bytes = *cells[k].bytes;
            // Must stop the test on a mismatch, because memcmp below reads bytes.size() bytes from
            // the point.
            ASSERT_EQ(point.value.bytes.length, bytes.size());
            EXPECT_NE(point.value.bytes.data, bytes.data()); // a copy
            EXPECT_EQ(std::memcmp(point.value.bytes.data, bytes.data(), bytes.size()), 0);
        } else {
            // Both words must survive even where the type gives them no use, as with the 1 and 2
            // of the VYN_POINT_NONE cell.
            uint64_t word0 = 0, word1 = 0;
            words_of(point, word0, word1);
            EXPECT_EQ(word0, cells[k].word0);
            EXPECT_EQ(word1, cells[k].word1);
        }
    }
    EXPECT_EQ(bits_of(result->rows[0][2].value.d), odd_nan);
    EXPECT_EQ(vyn_release(handle, result), VYN_SUCCESS);
    EXPECT_EQ(vyn_test_live_allocations(), live);
}

// The code and the presence of a result are programmed independently: VYN_CREATED comes once
// without and once with one, and VYN_INVALID_QUERY carries one although it is a failure.
TEST_F(ProgrammedResults, CodesWithAndWithoutResults) {
    const struct {
        vyn_error_t code;
        int has_result;
    } cases[] = {
        {VYN_SUCCESS, 0}, {VYN_CREATED, 0}, {VYN_CREATED, 1},
        {0x00000007u, 0}, {VYN_TIMEOUT, 0}, {VYN_INVALID_QUERY, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        // Fails on the null result pointer and so leaves a known error text. It comes before
        // begin, while nothing is queued.
        ASSERT_EQ(vyn_query(handle, "SELECT * FROM missing", nullptr), VYN_INVALID_ARGUMENT);
        const std::string before = vyn_testing::last_error(handle);
        vyn_test_query_result_begin(c.code, c.has_result, 0);
        vyn_test_query_result_end();
        const uint64_t live = vyn_test_live_allocations();
        // Starts as a non-null junk pointer, so the check for null passes only if vyn_query clears
        // it when there is no result.
        vyn_query_result_t *result = reinterpret_cast<vyn_query_result_t *>(&result);
        EXPECT_EQ(vyn_query(handle, "SELECT * FROM missing", &result), c.code);
        EXPECT_EQ(result != nullptr, c.has_result == 1);
        EXPECT_EQ(vyn_test_live_allocations(), live + c.has_result);
        if (result != nullptr) {
            EXPECT_EQ(result->column_count, 0u);
            EXPECT_EQ(result->row_count, 0u);
            EXPECT_EQ(vyn_release(handle, result), VYN_SUCCESS);
        }
        // A failure reports itself like any other; an answer leaves the text.
        bool failure = (c.code & VYN_SEVERITY_MASK) != 0;
        EXPECT_EQ(vyn_testing::last_error(handle), failure ? vyn_error(c.code) : before);
    }
}

// Three columns fix the width of every row: one cell is padded to 2, none, none, and the five
// cells 10 to 14 are cut to 10, 11, 12.
TEST_F(ProgrammedResults, RowsArePaddedOrCut) {
    vyn_test_query_result_begin(VYN_SUCCESS, 1, 0);
    vyn_test_query_result_cell(VYN_POINT_INT64, 1, 0, nullptr, 0); // before any row: dropped
    vyn_test_query_result_column("a", 1);
    // A null name keeps its stated length. The raw fields are checked below because
    // Result::columns() reads the name's bytes and needs a real pointer.
    vyn_test_query_result_column(nullptr, 4);
    vyn_test_query_result_column("c", 1);
    vyn_test_query_result_row();
    vyn_test_query_result_cell(VYN_POINT_INT64, 2, 0, nullptr, 0);
    vyn_test_query_result_row();
    for (uint64_t k = 0; k < 5; ++k) {
        vyn_test_query_result_cell(VYN_POINT_INT64, 10 + k, 0, nullptr, 0);
    }
    vyn_test_query_result_row();
    // The null pointer and the length 3 are passed on as given, which point_text turns into its
    // "bad:" text.
    vyn_test_query_result_cell(VYN_POINT_STRING, 0, 0, nullptr, 3);
    vyn_test_query_result_end();
    query_testing::Result result;
    ASSERT_EQ(query("anything", &result), VYN_SUCCESS);
    EXPECT_EQ(result.get()->column_names[1].data, nullptr);
    EXPECT_EQ(result.get()->column_names[1].length, 4u);
    EXPECT_EQ(result.rows(), (std::vector<std::vector<std::string>>{
                                 {"i:2", "none", "none"},
                                 {"i:10", "i:11", "i:12"},
                                 {"bad: null data with a length", "none", "none"}}));
}

// Each description carries its position as the scanned count, so the counts 1 and 2 read back
// below prove first in, first out.
TEST_F(ProgrammedResults, QueuedInOrderAndOnlyTakenByCallsThatCanReceiveThem) {
    for (uint64_t k = 1; k <= 2; ++k) {
        vyn_test_query_result_begin(VYN_SUCCESS, 1, k);
        vyn_test_query_result_end();
    }
    vyn_query_result_t *result = nullptr;
    // Each of these three calls fails an argument check, and the queue must still hold both
    // entries afterwards.
    EXPECT_EQ(vyn_query(nullptr, "x", &result), VYN_INVALID_HANDLE);
    EXPECT_EQ(vyn_query(handle, nullptr, &result), VYN_INVALID_ARGUMENT);
    EXPECT_EQ(vyn_query(handle, "x", nullptr), VYN_INVALID_ARGUMENT);
    EXPECT_EQ(vyn_test_query_results_pending(), 2u);
    for (uint64_t k = 1; k <= 2; ++k) {
        query_testing::Result r;
        ASSERT_EQ(query("x", &r), VYN_SUCCESS);
        EXPECT_EQ(r.get()->scanned_point_count, k);
    }
    // Then queries run again.
    EXPECT_EQ(query("x"), VYN_INVALID_QUERY);
}

// A description counts only once ended. Starting another, clearing or resetting throws away what
// is open or queued.
TEST_F(ProgrammedResults, UnfinishedDescriptionsAndResetsDropThem) {
    vyn_test_query_result_begin(VYN_TIMEOUT, 0, 0);
    vyn_test_query_result_begin(VYN_CREATED, 0, 0); // discards the first
    vyn_test_query_result_end();
    vyn_test_query_result_end(); // nothing to end
    vyn_test_query_result_row(); // outside a description
    EXPECT_EQ(vyn_test_query_results_pending(), 1u);
    // VYN_CREATED shows that the second description survived; the next call finds the queue empty
    // and parses "x" as a real query.
    EXPECT_EQ(query("x"), VYN_CREATED);
    EXPECT_EQ(query("x"), VYN_INVALID_QUERY);

    vyn_test_query_result_begin(VYN_TIMEOUT, 0, 0);
    vyn_test_query_result_end();
    vyn_test_query_result_clear();
    EXPECT_EQ(vyn_test_query_results_pending(), 0u);
    // Leaves one finished and one open description for the reset. If the open one survived, the
    // end after the reset would queue it and the pending count would be 1.
    vyn_test_query_result_begin(VYN_TIMEOUT, 0, 0);
    vyn_test_query_result_end();
    vyn_test_query_result_begin(VYN_TIMEOUT, 0, 0); // left open
    vyn_test_reset();
    vyn_test_query_result_end();
    EXPECT_EQ(vyn_test_query_results_pending(), 0u);
    EXPECT_EQ(query("x"), VYN_INVALID_QUERY);
}

// A programmed result belongs to the handle that received it, like a computed one, and the call
// that took it is recorded.
TEST_F(ProgrammedResults, RecordedAndGivenBackByClose) {
    vyn_handle_t other = vyn_open_tcp();
    vyn_test_query_result_begin(VYN_SUCCESS, 1, 0);
    vyn_test_query_result_column("n", 1);
    vyn_test_query_result_row();
    vyn_test_query_result_cell(VYN_POINT_BLOB, 0, 0, "xyz", 3);
    vyn_test_query_result_end();
    // Recording starts after the programming and before the query, leaving two calls to find: the
    // query and the close.
    vyn_test_record(1);
    const uint64_t live = vyn_test_live_allocations();
    vyn_query_result_t *result = nullptr;
    // Taken even by a handle that is not connected: no cluster is asked.
    ASSERT_EQ(vyn_query(other, "SELECT programmed", &result), VYN_SUCCESS);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(vyn_test_live_allocations(), live + 1);
    // Closing frees the result without a vyn_release, so result must not be used or released from
    // here on.
    vyn_close(other);
    EXPECT_EQ(vyn_test_live_allocations(), live);
    vyn_testing::Calls calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_STREQ(calls[0].function, "vyn_query");
    EXPECT_STREQ(vyn_testing::find_arg(calls[0], "query")->bytes, "SELECT programmed");
    EXPECT_EQ(calls[0].result, VYN_SUCCESS);
}

} // namespace
