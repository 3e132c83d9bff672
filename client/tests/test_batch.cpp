// Batches: records run in order with the single calls' answers, returned
// contents attached to the array, refusals, injection and recording.
#include "entry_support.h"

#include <cstring>
#include <string_view>

namespace {

using vyn_testing::blob_get;
using vyn_testing::Calls;
using vyn_testing::Connected;
using vyn_testing::find_arg;
using vyn_testing::Handle;
using vyn_testing::last_error;
using vyn_testing::now_ms;
using vyn_testing::unique_uri;

class Batch : public Connected {};

// Records point at `content`/`comparand`: they must outlive the run.
vyn_operation_t record(int32_t kind, const char *alias) {
    // Starts uninitialised, so vyn_init_operations must come first: it clears the whole record and
    // sets the code to "not run". What the helpers below do not set is then zero.
    vyn_operation_t op;
    vyn_init_operations(&op, 1);
    op.kind = kind;
    op.alias = alias;
    return op;
}

vyn_operation_t get(const char *alias) {
    return record(VYN_OP_BLOB_GET, alias);
}

// Stores only the pointer and length of `content`. Literals last long enough; a temporary
// std::string would be gone before the batch runs. An expiry of 0 means none.
vyn_operation_t write(int32_t kind, const char *alias, std::string_view content,
                      int64_t expiry_ms = 0) {
    vyn_operation_t op = record(kind, alias);
    op.op.write.content_bytes = content.data();
    op.op.write.content_length = content.size();
    op.op.write.expiry_ms = expiry_ms;
    return op;
}

vyn_operation_t put(const char *alias, std::string_view content, int64_t expiry_ms = 0) {
    return write(VYN_OP_BLOB_PUT, alias, content, expiry_ms);
}

vyn_operation_t update(const char *alias, std::string_view content, int64_t expiry_ms = 0) {
    return write(VYN_OP_BLOB_UPDATE, alias, content, expiry_ms);
}

// Goes through `op.read`, not `op.write`, because the call can hand content back: on a mismatch
// the current content arrives in the returned fields of the same record.
vyn_operation_t cas(const char *alias, std::string_view content, std::string_view comparand,
                    int64_t expiry_ms = 0) {
    vyn_operation_t op = record(VYN_OP_BLOB_CAS, alias);
    op.op.read.content_bytes = content.data();
    op.op.read.content_length = content.size();
    op.op.read.u.cas.comparand_bytes = comparand.data();
    op.op.read.u.cas.comparand_length = comparand.size();
    op.op.read.u.cas.expiry_ms = expiry_ms;
    return op;
}

// Hands back the old content, so it uses `op.read` as well. With no comparand to carry, its expiry
// lies directly in the union `u`, not in `u.cas`.
vyn_operation_t get_and_update(const char *alias, std::string_view content, int64_t expiry_ms = 0) {
    vyn_operation_t op = record(VYN_OP_BLOB_GET_AND_UPDATE, alias);
    op.op.read.content_bytes = content.data();
    op.op.read.content_length = content.size();
    op.op.read.u.expiry_ms = expiry_ms;
    return op;
}

// Null and empty are different answers: with a null `returned` the record must hold no buffer,
// while returns(VYN_SUCCESS, "") asks for a buffer of length 0.
struct Expected {
    vyn_error_t code;
    const char *returned = nullptr; // null: nothing handed back
    std::size_t returned_length = 0;
};

Expected code(vyn_error_t c) {
    return {c};
}

Expected returns(vyn_error_t c, std::string_view content) {
    return {c, content.data(), content.size()};
}

// The number vyn_run_batch must return for these answers. A created entry counts as a success; a
// CAS that did not match does not, even though it returns content.
uint64_t successes(const std::vector<Expected> &expected) {
    uint64_t count = 0;
    for (const Expected &e : expected) {
        count += e.code == VYN_SUCCESS || e.code == VYN_CREATED;
    }
    return count;
}

// A failed ASSERT leaves this function only, and the calling test goes on.
void expect_records(const std::vector<vyn_operation_t> &ops,
                    const std::vector<Expected> &expected) {
    ASSERT_EQ(ops.size(), expected.size());
    for (std::size_t n = 0; n < ops.size(); ++n) {
        SCOPED_TRACE("record " + std::to_string(n));
        const vyn_operation_t &op = ops[n];
        EXPECT_EQ(op.result_code, expected[n].code) << std::hex << op.result_code;
        // Writes keep their arguments in another member of `op`, so the returned fields mean
        // something for these three kinds alone. For other kinds, unknown ones included, only the
        // code is compared.
        bool reads = op.kind == VYN_OP_BLOB_GET || op.kind == VYN_OP_BLOB_CAS ||
                     op.kind == VYN_OP_BLOB_GET_AND_UPDATE;
        if (!reads) {
            continue;
        }
        if (expected[n].returned == nullptr) {
            EXPECT_EQ(op.op.read.returned_bytes, nullptr);
            EXPECT_EQ(op.op.read.returned_length, 0u);
        } else {
            ASSERT_NE(op.op.read.returned_bytes, nullptr);
            // Built from the length, so a content with a zero byte inside is compared whole. The
            // byte just past the end must be a terminator that the length leaves out.
            std::string got(static_cast<const char *>(op.op.read.returned_bytes),
                            op.op.read.returned_length);
            EXPECT_EQ(got, std::string(expected[n].returned, expected[n].returned_length));
            EXPECT_EQ(static_cast<const char *>(op.op.read.returned_bytes)[got.size()], '\0');
        }
    }
}

// The entry "a" goes from absent to "1", "2", "3" and the content with a zero byte, and each
// answer depends on the record before it. Run in another order, the batch would give other codes
// or contents.
TEST_F(Batch, RecordsRunInOrderWithTheAnswersOfSingleCalls) {
    // The length is given because a plain literal would end at its zero byte, after one character.
    const std::string_view nul("n\0l", 3);
    std::vector<vyn_operation_t> ops = {
        get("a"),
        put("a", "1"),
        put("a", "again"),
        get("a"),
        update("a", "2"),
        update("b", "b"),
        cas("a", "3", "x"),
        cas("a", "3", "2"),
        get_and_update("a", nul),
        get("a"),
        get_and_update("missing", "m"),
        cas("missing", "m", ""),
        put("empty", ""),
        get("empty"),
        get("b"),
    };
    const std::vector<Expected> expected = {
        code(VYN_ALIAS_NOT_FOUND),
        code(VYN_SUCCESS),
        code(VYN_ALIAS_ALREADY_EXISTS),
        returns(VYN_SUCCESS, "1"),
        code(VYN_SUCCESS),
        code(VYN_CREATED),
        returns(VYN_UNMATCHED_CONTENT, "2"),
        code(VYN_SUCCESS),
        returns(VYN_SUCCESS, "3"),
        returns(VYN_SUCCESS, nul),
        code(VYN_ALIAS_NOT_FOUND),
        code(VYN_ALIAS_NOT_FOUND),
        code(VYN_SUCCESS),
        returns(VYN_SUCCESS, ""),
        returns(VYN_SUCCESS, "b"),
    };
    // Ten of the fifteen records succeed. The others are three missing aliases, one put on an
    // existing alias and one CAS whose comparand did not match.
    EXPECT_EQ(vyn_run_batch(handle, ops.data(), ops.size()), successes(expected));
    expect_records(ops, expected);
    EXPECT_EQ(blob_get(handle, "a").bytes, nul);
    EXPECT_EQ(vyn_release(handle, ops.data()), VYN_SUCCESS);
}

// A put is refused because the alias is taken, whatever its type; the other four are refused for
// the type. The integer must come out of it unchanged.
TEST_F(Batch, KindsAndEntriesOfOtherTypes) {
    ASSERT_EQ(vyn_int_put(handle, "int", 1, 0), VYN_SUCCESS);
    std::vector<vyn_operation_t> ops = {get("int"), update("int", "x"), cas("int", "x", "1"),
                                        get_and_update("int", "x"), put("int", "x")};
    const std::vector<Expected> expected = {
        code(VYN_INCOMPATIBLE_TYPE), code(VYN_INCOMPATIBLE_TYPE), code(VYN_INCOMPATIBLE_TYPE),
        code(VYN_INCOMPATIBLE_TYPE), code(VYN_ALIAS_ALREADY_EXISTS)};
    EXPECT_EQ(vyn_run_batch(handle, ops.data(), ops.size()), 0u);
    expect_records(ops, expected);
    int64_t value = 0;
    EXPECT_EQ(vyn_int_get(handle, "int", &value), VYN_SUCCESS);
    EXPECT_EQ(value, 1);
}

// Puts each kind of bad record among good ones: unknown kinds, a null or empty alias, null bytes
// with a length, and an expiry in the past. Each bad record gets its own code, and the good ones
// still run.
TEST_F(Batch, BadRecordsDoNotStopTheOthers) {
    vyn_operation_t null_content = put("p4", "");
    // Set by hand, since the helper's "" gives a pointer that is not null. It is the null pointer
    // together with a length above 0 that makes the record invalid.
    null_content.op.write.content_length = 4; // null bytes with a length
    null_content.op.write.content_bytes = nullptr;
    vyn_operation_t null_comparand = cas("p1", "x", "");
    null_comparand.op.read.u.cas.comparand_bytes = nullptr;
    null_comparand.op.read.u.cas.comparand_length = 1;
    std::vector<vyn_operation_t> ops = {
        put("p1", "1"),
        record(3, "p1"),
        record(6, "p1"),
        record(-1, "p1"),
        record(99, nullptr),
        put(nullptr, "x"),
        put("p2", "2"),
        put("", "x"),
        null_content,
        null_comparand,
        put("p3", "3", now_ms() - 1000),
        get("p2"),
    };
    const std::vector<Expected> expected = {
        code(VYN_SUCCESS),          code(VYN_INVALID_ARGUMENT), code(VYN_INVALID_ARGUMENT),
        code(VYN_INVALID_ARGUMENT), code(VYN_INVALID_ARGUMENT), code(VYN_INVALID_ARGUMENT),
        code(VYN_SUCCESS),          code(VYN_EMPTY_ALIAS),      code(VYN_INVALID_ARGUMENT),
        code(VYN_INVALID_ARGUMENT), code(VYN_EXPIRY_IN_PAST),   returns(VYN_SUCCESS, "2"),
    };
    // Three succeed: the puts of "p1" and "p2" and the get of "p2", which comes last and so shows
    // that the batch ran to its end.
    EXPECT_EQ(vyn_run_batch(handle, ops.data(), ops.size()), successes(expected));
    // The first failure is the handle's last error.
    std::string error = last_error(handle);
    // rfind from position 0 finds the text only at the very start, so this checks how the message
    // begins.
    EXPECT_EQ(error.rfind(vyn_error(VYN_INVALID_ARGUMENT), 0), 0u) << error;
    // Records count from 0, so operation 1 is the second one, the first to fail. The blank after
    // the number keeps "operation 10" from passing.
    EXPECT_NE(error.find("operation 1 "), std::string::npos) << error;
    expect_records(ops, expected);
    // The put stands, and the CAS with the null comparand left it alone.
    EXPECT_EQ(blob_get(handle, "p1").bytes, "1");
    EXPECT_EQ(blob_get(handle, "p3").code, VYN_ALIAS_NOT_FOUND);
    EXPECT_EQ(blob_get(handle, "p4").code, VYN_ALIAS_NOT_FOUND);
    EXPECT_EQ(vyn_release(handle, ops.data()), VYN_SUCCESS);
}

// Each record has an expiry one millisecond from its neighbour's, so an expiry given to the wrong
// entry is noticed.
TEST_F(Batch, ExpiriesApplyAsForSingleCalls) {
    int64_t later = now_ms() + 60000;
    // Starts without an expiry. The CAS then sets later + 2 and the get-and-update after it later
    // + 3, so only the last one is left for the metadata to show.
    ASSERT_EQ(vyn_blob_put(handle, "c", "old", 3, 0), VYN_SUCCESS);
    std::vector<vyn_operation_t> ops = {put("a", "x", later), update("b", "x", later + 1),
                                        cas("c", "new", "old", later + 2),
                                        get_and_update("c", "newer", later + 3)};
    ASSERT_EQ(vyn_run_batch(handle, ops.data(), ops.size()), ops.size());
    const struct {
        const char *alias;
        int64_t expiry;
    } cases[] = {{"a", later}, {"b", later + 1}, {"c", later + 3}};
    for (const auto &c : cases) {
        vyn_entry_metadata_t m{};
        ASSERT_EQ(vyn_get_metadata(handle, c.alias, &m), VYN_SUCCESS);
        // Puts the metadata's seconds and nanoseconds together as milliseconds: 5 s and 7000000 ns
        // give 5007.
        EXPECT_EQ(m.expiry.seconds * 1000 + m.expiry.nanoseconds / 1000000, c.expiry) << c.alias;
    }
    EXPECT_EQ(vyn_release(handle, ops.data()), VYN_SUCCESS);
    // Blobs with an expiry read, and updated without one, each seen by the
    // records after it.
    std::vector<vyn_operation_t> more = {get("a"), update("b", "y"), get("b"),
                                         get("c"), update("c", "z"), update("a", "w", later + 4),
                                         get("a")};
    EXPECT_EQ(vyn_run_batch(handle, more.data(), more.size()), more.size());
    expect_records(more, {returns(VYN_SUCCESS, "x"), code(VYN_SUCCESS), returns(VYN_SUCCESS, "y"),
                          returns(VYN_SUCCESS, "newer"), code(VYN_SUCCESS), code(VYN_SUCCESS),
                          returns(VYN_SUCCESS, "w")});
    // An update without an expiry takes away the one the entry had, so "b" and "c" end at 0, while
    // "a" gets the new one its update names.
    const struct {
        const char *alias;
        int64_t expiry;
        const char *content;
    } after[] = {{"a", later + 4, "w"}, {"b", 0, "y"}, {"c", 0, "z"}};
    for (const auto &c : after) {
        vyn_entry_metadata_t m{};
        ASSERT_EQ(vyn_get_metadata(handle, c.alias, &m), VYN_SUCCESS);
        EXPECT_EQ(m.expiry.seconds * 1000 + m.expiry.nanoseconds / 1000000, c.expiry) << c.alias;
        EXPECT_EQ(blob_get(handle, c.alias).bytes, c.content);
    }
    EXPECT_EQ(vyn_release(handle, more.data()), VYN_SUCCESS);
}

// Updates of aliases that no other record of the batch names, of entries
// of every kind, answer as their single calls would; so do thousands.
TEST_F(Batch, UpdatesOfAliasesOfTheirOwnAnswerAsSingleCalls) {
    const int64_t later = now_ms() + 60000;
    ASSERT_EQ(vyn_blob_put(handle, "blob", "old", 3, 0), VYN_SUCCESS);
    ASSERT_EQ(vyn_blob_put(handle, "expiring", "old", 3, later), VYN_SUCCESS);
    ASSERT_EQ(vyn_int_put(handle, "int", 1, 0), VYN_SUCCESS);
    // No alias appears twice, so no record depends on another. Between them they meet a plain
    // blob, one with an expiry, an integer and two absent entries.
    std::vector<vyn_operation_t> ops = {update("blob", "new"), update("expiring", "new"),
                                        update("int", "new"), update("missing", "new"),
                                        update("missing-expiring", "new", later)};
    // Four of five: the integer refuses the update and keeps its value, as checked below.
    EXPECT_EQ(vyn_run_batch(handle, ops.data(), ops.size()), 4u);
    expect_records(ops, {code(VYN_SUCCESS), code(VYN_SUCCESS), code(VYN_INCOMPATIBLE_TYPE),
                         code(VYN_CREATED), code(VYN_CREATED)});
    const struct {
        const char *alias;
        int64_t expiry;
    } written[] = {{"blob", 0}, {"expiring", 0}, {"missing", 0}, {"missing-expiring", later}};
    for (const auto &w : written) {
        EXPECT_EQ(blob_get(handle, w.alias).bytes, "new") << w.alias;
        vyn_entry_metadata_t m{};
        ASSERT_EQ(vyn_get_metadata(handle, w.alias, &m), VYN_SUCCESS);
        EXPECT_EQ(m.expiry.seconds * 1000 + m.expiry.nanoseconds / 1000000, w.expiry) << w.alias;
    }
    int64_t value = 0;
    EXPECT_EQ(vyn_int_get(handle, "int", &value), VYN_SUCCESS);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(vyn_release(handle, ops.data()), VYN_SUCCESS);

    // Their answers span many reads; every other alias is new.
    constexpr std::size_t kMany = 3000;
    // Filled completely before the records are made, since those keep pointers into the strings.
    std::vector<std::string> aliases(kMany), contents(kMany);
    std::vector<vyn_operation_t> many;
    for (std::size_t n = 0; n < kMany; ++n) {
        aliases[n] = "many-" + std::to_string(n);
        // Contents run from 1 to 203 bytes and end in the record's own number, so each is unique:
        // n = 0 gives "0", n = 199 gives 199 letters and "199".
        contents[n] = std::string(n % 200, static_cast<char>('a' + n % 26)) + std::to_string(n);
        // Even aliases exist beforehand and odd ones do not, so the expected codes alternate.
        // Answers shifted by one record would then be wrong from the first.
        if (n % 2 == 0) {
            ASSERT_EQ(vyn_blob_put(handle, aliases[n].c_str(), "x", 1, 0), VYN_SUCCESS);
        }
    }
    for (std::size_t n = 0; n < kMany; ++n) {
        many.push_back(update(aliases[n].c_str(), contents[n]));
    }
    EXPECT_EQ(vyn_run_batch(handle, many.data(), many.size()), kMany);
    for (std::size_t n = 0; n < kMany; ++n) {
        ASSERT_EQ(many[n].result_code, n % 2 == 0 ? VYN_SUCCESS : VYN_CREATED) << aliases[n];
        ASSERT_EQ(blob_get(handle, aliases[n]).bytes, contents[n]) << aliases[n];
    }
    EXPECT_EQ(vyn_release(handle, many.data()), VYN_SUCCESS);
}

// Three of the four records get content, the CAS because its comparand does not match. All of it
// has to lie in one allocation that belongs to the array.
TEST_F(Batch, ReturnedContentsAreGivenBackWithTheArray) {
    ASSERT_EQ(vyn_blob_put(handle, "r", "content", 7, 0), VYN_SUCCESS);
    // Taken after the put, so the counts below measure only what the batch adds.
    uint64_t live = vyn_test_live_allocations();
    std::vector<vyn_operation_t> ops = {get("r"), get("r"), cas("r", "x", "nope"), get("absent")};
    vyn_run_batch(handle, ops.data(), ops.size());
    EXPECT_EQ(vyn_test_live_allocations(), live + 1) << "one allocation: the array's";
    // Two reads of one alias each get a copy of their own.
    EXPECT_NE(ops[0].op.read.returned_bytes, ops[1].op.read.returned_bytes);
    EXPECT_EQ(vyn_release(handle, ops[0].op.read.returned_bytes), VYN_UNKNOWN_POINTER)
        << "contents go back with the array, not one by one";
    EXPECT_EQ(vyn_release(handle, ops.data()), VYN_SUCCESS);
    EXPECT_EQ(vyn_test_live_allocations(), live);
    // The first release ended the tie between the array and its contents, so the same address is
    // now unknown.
    EXPECT_EQ(vyn_release(handle, ops.data()), VYN_UNKNOWN_POINTER);

    // Nothing returned: the run array is still the caller's to give back.
    std::vector<vyn_operation_t> writes = {put("w", "1"), update("w", "2"), get("absent")};
    vyn_run_batch(handle, writes.data(), writes.size());
    // Writes and a failed get return no content, yet the run still leaves one allocation to
    // release.
    EXPECT_EQ(vyn_test_live_allocations(), live + 1);
    EXPECT_EQ(vyn_release(handle, writes.data()), VYN_SUCCESS);
    EXPECT_EQ(vyn_test_live_allocations(), live);
}

// In the first round both records return "v1" and the second stores "v2", so the second round
// returns "v2" twice. The contents differ between the rounds, so stale ones would be seen.
TEST_F(Batch, RunningTheArrayAgainGivesBackThePreviousContents) {
    ASSERT_EQ(vyn_blob_put(handle, "again", "v1", 2, 0), VYN_SUCCESS);
    uint64_t live = vyn_test_live_allocations();
    std::vector<vyn_operation_t> ops = {get("again"), get_and_update("again", "v2")};
    const std::vector<Expected> rounds[] = {
        {returns(VYN_SUCCESS, "v1"), returns(VYN_SUCCESS, "v1")},
        {returns(VYN_SUCCESS, "v2"), returns(VYN_SUCCESS, "v2")},
    };
    for (const auto &expected : rounds) {
        EXPECT_EQ(vyn_run_batch(handle, ops.data(), ops.size()), 2u);
        expect_records(ops, expected);
        // Still one allocation after the second round: the run gave back the first round's
        // contents before or while it attached the new ones.
        EXPECT_EQ(vyn_test_live_allocations(), live + 1);
    }
    // Turned into writes, the array's old contents go at the next run too.
    ops = {put("again-2", "x")};
    // Assigning one record to a vector that held two keeps its storage in the usual standard
    // libraries, so the library meets the same address again.
    vyn_run_batch(handle, ops.data(), ops.size());
    EXPECT_EQ(vyn_test_live_allocations(), live + 1);
    EXPECT_EQ(vyn_release(handle, ops.data()), VYN_SUCCESS);
    EXPECT_EQ(vyn_test_live_allocations(), live);
}

// Leaving the block destroys the vector first and closes the handle after it. The close therefore
// has to give back the contents without looking into the array, whose memory is already gone.
TEST_F(Batch, CloseGivesBackWhatTheArrayHolds) {
    uint64_t live = vyn_test_live_allocations();
    {
        Handle own;
        ASSERT_EQ(vyn_connect(own, unique_uri("batch-close").c_str()), VYN_SUCCESS);
        ASSERT_EQ(vyn_blob_put(own, "c", "x", 1, 0), VYN_SUCCESS);
        std::vector<vyn_operation_t> ops = {get("c")};
        vyn_run_batch(own, ops.data(), ops.size());
        EXPECT_EQ(vyn_test_live_allocations(), live + 1);
    }
    EXPECT_EQ(vyn_test_live_allocations(), live);
}

// A refusal of the whole batch puts its code into every record. The record of unknown kind gets it
// too and not its usual VYN_INVALID_ARGUMENT, so the handle is checked before the records.
TEST_F(Batch, RefusedAsAWhole) {
    Handle unconnected;
    vyn_handle_t closed = vyn_open_tcp();
    vyn_close(closed);
    const struct {
        const char *what;
        vyn_handle_t handle;
        vyn_error_t expected;
    } cases[] = {
        {"null handle", nullptr, VYN_INVALID_HANDLE},
        {"closed handle", closed, VYN_INVALID_HANDLE},
        {"unconnected", unconnected, VYN_NOT_CONNECTED},
    };
    for (const auto &c : cases) {
        std::vector<vyn_operation_t> ops = {put("x", "1"), get("x"), record(77, "x")};
        EXPECT_EQ(vyn_run_batch(c.handle, ops.data(), ops.size()), 0u) << c.what;
        for (const vyn_operation_t &op : ops) {
            EXPECT_EQ(op.result_code, c.expected) << c.what;
        }
        EXPECT_EQ(ops[1].op.read.returned_bytes, nullptr) << c.what;
    }
    EXPECT_EQ(blob_get(handle, "x").code, VYN_ALIAS_NOT_FOUND);
    // A null array is an error only with a count above 0, and there are no records to carry the
    // code, so it is read from the handle.
    EXPECT_EQ(vyn_run_batch(handle, nullptr, 3), 0u);
    EXPECT_EQ(last_error(handle).rfind(vyn_error(VYN_INVALID_ARGUMENT), 0), 0u);
    EXPECT_EQ(vyn_run_batch(handle, nullptr, 0), 0u);
    vyn_operation_t one = put("x", "1");
    // With a count of 0 the record is not touched: its code stays "not run".
    EXPECT_EQ(vyn_run_batch(handle, &one, 0), 0u);
    EXPECT_EQ(one.result_code, VYN_OPERATION_NOT_RUN);
}

TEST_F(Batch, InitLeavesNeutralRecords) {
    std::vector<vyn_operation_t> ops(3);
    // Filled with a pattern first, so a byte that the init leaves out shows up.
    std::memset(ops.data(), 0xAB, ops.size() * sizeof ops[0]);
    ASSERT_EQ(vyn_init_operations(ops.data(), ops.size()), VYN_SUCCESS);
    vyn_operation_t expected;
    // Cleared as a whole before the code is set, because memcmp also compares padding. The init
    // must therefore clear the padding too.
    std::memset(&expected, 0, sizeof expected);
    expected.result_code = VYN_OPERATION_NOT_RUN;
    for (const vyn_operation_t &op : ops) {
        EXPECT_EQ(std::memcmp(&op, &expected, sizeof op), 0);
    }
    EXPECT_TRUE(vyn::is_failure(VYN_OPERATION_NOT_RUN)) << "a record not run must not pass";
    // As with running a batch, null is accepted only when the count is 0.
    EXPECT_EQ(vyn_init_operations(nullptr, 2), VYN_INVALID_ARGUMENT);
    EXPECT_EQ(vyn_init_operations(nullptr, 0), VYN_SUCCESS);
    // Left as it is, a record is a get without alias.
    EXPECT_EQ(vyn_run_batch(handle, ops.data(), 1), 0u);
    EXPECT_EQ(ops[0].result_code, VYN_INVALID_ARGUMENT);
}

// Runs once with the work skipped and once with it done, both under the injected code. The second
// case is a batch that was applied although its caller is told of a timeout.
TEST_F(Batch, InjectionReachesEveryRecord) {
    ASSERT_EQ(vyn_blob_put(handle, "source", "s", 1, 0), VYN_SUCCESS);
    for (int do_work : {0, 1}) {
        SCOPED_TRACE(do_work);
        // An alias for each round, so the entry left by one cannot change what the next one finds.
        std::string alias = "injected-" + std::to_string(do_work);
        uint64_t live = vyn_test_live_allocations();
        std::vector<vyn_operation_t> ops = {put(alias.c_str(), "1"), get("source")};
        vyn_test_inject("vyn_run_batch", VYN_TIMEOUT, 1, do_work);
        // None counts as a success, even when the work was done.
        EXPECT_EQ(vyn_run_batch(handle, ops.data(), ops.size()), 0u);
        for (const vyn_operation_t &op : ops) {
            EXPECT_EQ(op.result_code, VYN_TIMEOUT);
        }
        EXPECT_EQ(last_error(handle), vyn_error(VYN_TIMEOUT));
        EXPECT_EQ(blob_get(handle, alias).code, do_work ? VYN_SUCCESS : VYN_ALIAS_NOT_FOUND);
        // When the work is done, the get has its content attached in spite of the failure code, so
        // the array must still be released.
        EXPECT_EQ(ops[1].op.read.returned_bytes != nullptr, do_work == 1);
        EXPECT_EQ(vyn_test_live_allocations(), live + do_work);

        // Used up: the next run is a real one.
        EXPECT_EQ(vyn_run_batch(handle, ops.data(), ops.size()), do_work ? 1u : 2u);
        // If the first run did its work, the alias exists, the put fails and only the get
        // succeeds, 1 of 2. If it did not, both succeed.
        EXPECT_EQ(ops[0].result_code, do_work ? VYN_ALIAS_ALREADY_EXISTS : VYN_SUCCESS);
        EXPECT_EQ(vyn_release(handle, ops.data()), VYN_SUCCESS);
        EXPECT_EQ(vyn_test_live_allocations(), live);
    }
}

TEST_F(Batch, RecordedWithEveryRecordAsReceived) {
    const std::string_view content("c\0d", 3);
    // Each record has its own alias and expiry, so a mixed-up argument is noticed. The last one
    // has an unknown kind and a null alias, and must be recorded as it came although it cannot
    // run.
    std::vector<vyn_operation_t> ops = {get("g"),
                                        put("p", content, 11),
                                        update("u", "x", 12),
                                        cas("c", "new", "old", 13),
                                        get_and_update("a", "n", 14),
                                        record(42, nullptr)};
    // Recording is on for just these two runs, so exactly two calls are expected below.
    vyn_test_record(1);
    vyn_run_batch(handle, ops.data(), ops.size());
    vyn_run_batch(nullptr, ops.data(), 1);
    vyn_test_record(0);

    // One expected argument. Its `kind` decides which field is compared: `i` for an integer,
    // `bytes` for text and bytes, neither for null.
    struct Item {
        const char *name;
        int32_t kind;
        std::string bytes = {};
        int64_t i = 0;
    };
    auto text = [](const char *n, std::string_view t) {
        return Item{n, VYN_TEST_ARG_TEXT, std::string(t)};
    };
    auto bytes = [](const char *n, std::string_view t) {
        return Item{n, VYN_TEST_ARG_BYTES, std::string(t)};
    };
    auto integer = [](const char *n, int64_t i) { return Item{n, VYN_TEST_ARG_INT, {}, i}; };
    const std::vector<Item> expected[] = {
        {integer("kind", VYN_OP_BLOB_GET), text("alias", "g")},
        {integer("kind", VYN_OP_BLOB_PUT), text("alias", "p"), bytes("content", content),
         integer("expiry_ms", 11)},
        {integer("kind", VYN_OP_BLOB_UPDATE), text("alias", "u"), bytes("content", "x"),
         integer("expiry_ms", 12)},
        {integer("kind", VYN_OP_BLOB_CAS), text("alias", "c"), bytes("content", "new"),
         bytes("comparand", "old"), integer("expiry_ms", 13)},
        {integer("kind", VYN_OP_BLOB_GET_AND_UPDATE), text("alias", "a"), bytes("content", "n"),
         integer("expiry_ms", 14)},
        {integer("kind", 42), Item{"alias", VYN_TEST_ARG_NULL}},
    };

    // Takes its snapshot after the recording has stopped and frees it at the end of the test, so
    // the pointers into it hold until then.
    Calls calls;
    ASSERT_EQ(calls.size(), 2u);
    const vyn_test_call_t &call = calls[0];
    EXPECT_STREQ(call.function, "vyn_run_batch");
    EXPECT_EQ(call.result, VYN_SUCCESS);
    // The handle is recorded by its serial number, not by its address.
    EXPECT_EQ(find_arg(call, "handle")->u, vyn::handle_serial(handle));
    EXPECT_EQ(find_arg(call, "count")->u, ops.size());
    // The argument is a list of records, each itself a list of named arguments. Their number
    // depends on the kind: two for a get, four for a put, five for a CAS.
    const vyn_test_arg_t *list = find_arg(call, "operations");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->kind, VYN_TEST_ARG_LIST);
    ASSERT_EQ(list->item_count, std::size(expected));
    for (std::size_t n = 0; n < std::size(expected); ++n) {
        SCOPED_TRACE("record " + std::to_string(n));
        const vyn_test_arg_t &rec = list->items[n];
        ASSERT_EQ(rec.kind, VYN_TEST_ARG_LIST);
        ASSERT_EQ(rec.item_count, expected[n].size());
        for (std::size_t k = 0; k < expected[n].size(); ++k) {
            const vyn_test_arg_t &item = rec.items[k];
            const Item &want = expected[n][k];
            EXPECT_STREQ(item.name, want.name);
            // An ASSERT, since the kind tells which field of the item may be read next.
            ASSERT_EQ(item.kind, want.kind) << want.name;
            if (want.kind == VYN_TEST_ARG_INT) {
                EXPECT_EQ(item.i, want.i) << want.name;
            } else if (want.kind != VYN_TEST_ARG_NULL) {
                // Built from the recorded length, so the zero byte inside the put's content is
                // compared too.
                EXPECT_EQ(std::string(item.bytes, item.length), want.bytes) << want.name;
            }
        }
    }
    EXPECT_EQ(calls[1].result, VYN_INVALID_HANDLE) << "a refused batch records its code";
}

} // namespace
