// Blob and integer entries: answers per kind of entry, contents, arguments.
#include "entry_support.h"

#include <array>
#include <functional>
#include <limits>

namespace {

using vyn_testing::blob_cas;
using vyn_testing::blob_get;
using vyn_testing::blob_get_and_remove;
using vyn_testing::blob_get_and_update;
using vyn_testing::Connected;
using vyn_testing::Content;
using vyn_testing::entry_type;
using vyn_testing::Handle;
using vyn_testing::Kind;
using vyn_testing::kind_name;
using vyn_testing::last_error;
using vyn_testing::make_entry;
using vyn_testing::take_content;
using vyn_testing::unique_uri;

class Blobs : public Connected {};
class Integers : public Connected {};

constexpr Kind kKinds[] = {Kind::missing, Kind::blob, Kind::integer, Kind::tag};

struct KindCase {
    const char *call;
    std::function<vyn_error_t(vyn_handle_t, const char *)> run;
    std::array<vyn_error_t, 4> expected; // for missing, blob, integer, tag
};

// Each call on each kind of entry. A refused call must leave the entry as
// it was; one that succeeds leaves what its own semantics say.
TEST_F(Blobs, AnswersForEachKindOfEntry) {
    const std::string content = "new";
    const std::string old = "old content"; // what make_entry puts in blobs
    auto hand_out = [](vyn_handle_t h, vyn_error_t code, const void *bytes, uint64_t length) {
        take_content(h, code, bytes, length);
        return code;
    };
    const KindCase cases[] = {
        {"put",
         [&](vyn_handle_t h, const char *a) {
             return vyn_blob_put(h, a, content.data(), content.size(), 0);
         },
         {VYN_SUCCESS, VYN_ALIAS_ALREADY_EXISTS, VYN_ALIAS_ALREADY_EXISTS,
          VYN_ALIAS_ALREADY_EXISTS}},
        {"update",
         [&](vyn_handle_t h, const char *a) {
             return vyn_blob_update(h, a, content.data(), content.size(), 0);
         },
         {VYN_CREATED, VYN_SUCCESS, VYN_INCOMPATIBLE_TYPE, VYN_INCOMPATIBLE_TYPE}},
        {"get",
         [&](vyn_handle_t h, const char *a) {
             const void *bytes = nullptr;
             uint64_t length = 0;
             return hand_out(h, vyn_blob_get(h, a, &bytes, &length), bytes, length);
         },
         {VYN_ALIAS_NOT_FOUND, VYN_SUCCESS, VYN_INCOMPATIBLE_TYPE, VYN_INCOMPATIBLE_TYPE}},
        {"get_and_remove",
         [&](vyn_handle_t h, const char *a) {
             const void *bytes = nullptr;
             uint64_t length = 0;
             return hand_out(h, vyn_blob_get_and_remove(h, a, &bytes, &length), bytes, length);
         },
         {VYN_ALIAS_NOT_FOUND, VYN_SUCCESS, VYN_INCOMPATIBLE_TYPE, VYN_INCOMPATIBLE_TYPE}},
        {"get_and_update",
         [&](vyn_handle_t h, const char *a) {
             const void *bytes = nullptr;
             uint64_t length = 0;
             vyn_error_t code =
                 vyn_blob_get_and_update(h, a, content.data(), content.size(), 0, &bytes, &length);
             return hand_out(h, code, bytes, length);
         },
         {VYN_ALIAS_NOT_FOUND, VYN_SUCCESS, VYN_INCOMPATIBLE_TYPE, VYN_INCOMPATIBLE_TYPE}},
        {"compare_and_swap",
         [&](vyn_handle_t h, const char *a) { return blob_cas(h, a, content, old).code; },
         {VYN_ALIAS_NOT_FOUND, VYN_SUCCESS, VYN_INCOMPATIBLE_TYPE, VYN_INCOMPATIBLE_TYPE}},
        {"remove_if",
         [&](vyn_handle_t h, const char *a) {
             return vyn_blob_remove_if(h, a, old.data(), old.size());
         },
         {VYN_ALIAS_NOT_FOUND, VYN_SUCCESS, VYN_INCOMPATIBLE_TYPE, VYN_INCOMPATIBLE_TYPE}},
        {"int_put",
         [](vyn_handle_t h, const char *a) { return vyn_int_put(h, a, 1, 0); },
         {VYN_SUCCESS, VYN_ALIAS_ALREADY_EXISTS, VYN_ALIAS_ALREADY_EXISTS,
          VYN_ALIAS_ALREADY_EXISTS}},
        {"int_update",
         [](vyn_handle_t h, const char *a) { return vyn_int_update(h, a, 1, 0); },
         {VYN_CREATED, VYN_INCOMPATIBLE_TYPE, VYN_SUCCESS, VYN_INCOMPATIBLE_TYPE}},
        {"int_get",
         [](vyn_handle_t h, const char *a) {
             int64_t value = 0;
             return vyn_int_get(h, a, &value);
         },
         {VYN_ALIAS_NOT_FOUND, VYN_INCOMPATIBLE_TYPE, VYN_SUCCESS, VYN_INCOMPATIBLE_TYPE}},
        {"int_add",
         [](vyn_handle_t h, const char *a) {
             int64_t result = 0;
             return vyn_int_add(h, a, 1, &result);
         },
         {VYN_ALIAS_NOT_FOUND, VYN_INCOMPATIBLE_TYPE, VYN_SUCCESS, VYN_INCOMPATIBLE_TYPE}},
    };
    int serial = 0;
    for (const KindCase &c : cases) {
        for (std::size_t k = 0; k < std::size(kKinds); ++k) {
            SCOPED_TRACE(std::string(c.call) + " on " + kind_name(kKinds[k]));
            std::string alias = "entry-" + std::to_string(++serial);
            make_entry(handle, alias, kKinds[k]);
            int32_t type_before = entry_type(handle, alias);
            Content before = blob_get(handle, alias);
            int64_t integer_before = 0;
            vyn_int_get(handle, alias.c_str(), &integer_before);

            EXPECT_EQ(c.run(handle, alias.c_str()), c.expected[k]);

            if (vyn::is_failure(c.expected[k])) {
                EXPECT_EQ(entry_type(handle, alias), type_before) << "a refusal changed the kind";
                EXPECT_EQ(blob_get(handle, alias).bytes, before.bytes);
                int64_t integer_after = 0;
                vyn_int_get(handle, alias.c_str(), &integer_after);
                EXPECT_EQ(integer_after, integer_before);
            }
        }
    }
}

TEST_F(Blobs, ContentsOfAnyBytesRoundTrip) {
    const std::string contents[] = {
        std::string(),
        std::string(1, '\0'),
        std::string("a\0b\0\0c", 6),
        std::string("\xff\xfe\x00\x80", 4),
        std::string(100000, 'x') + std::string(3, '\0'),
    };
    int serial = 0;
    for (const std::string &content : contents) {
        SCOPED_TRACE("length " + std::to_string(content.size()));
        std::string alias = "bytes-" + std::to_string(++serial);
        ASSERT_EQ(vyn_blob_put(handle, alias.c_str(), content.data(), content.size(), 0),
                  VYN_SUCCESS);
        Content got = blob_get(handle, alias);
        EXPECT_EQ(got.code, VYN_SUCCESS);
        EXPECT_TRUE(got.handed_out) << "empty content must still be a buffer";
        EXPECT_EQ(got.bytes, content);

        vyn_entry_metadata_t metadata{};
        ASSERT_EQ(vyn_get_metadata(handle, alias.c_str(), &metadata), VYN_SUCCESS);
        EXPECT_EQ(metadata.content_size, content.size());

        std::string next = content + std::string("\0z", 2);
        EXPECT_EQ(blob_get_and_update(handle, alias, next).bytes, content);
        EXPECT_EQ(blob_cas(handle, alias, content, next).code, VYN_SUCCESS);
        EXPECT_EQ(blob_get_and_remove(handle, alias).bytes, content);
        EXPECT_EQ(blob_get(handle, alias).code, VYN_ALIAS_NOT_FOUND);
    }
}

TEST_F(Blobs, NullContentWithoutLengthIsEmpty) {
    ASSERT_EQ(vyn_blob_put(handle, "empty", nullptr, 0, 0), VYN_SUCCESS);
    EXPECT_EQ(blob_get(handle, "empty").bytes, "");
    EXPECT_EQ(vyn_blob_update(handle, "empty", nullptr, 0, 0), VYN_SUCCESS);
    EXPECT_EQ(vyn_blob_remove_if(handle, "empty", nullptr, 0), VYN_SUCCESS);
}

TEST_F(Blobs, UpdateCreatesThenReplaces) {
    const struct {
        const char *content;
        vyn_error_t answer;
    } steps[] = {{"first", VYN_CREATED}, {"second", VYN_SUCCESS}, {"", VYN_SUCCESS}};
    for (const auto &step : steps) {
        std::string content = step.content;
        EXPECT_EQ(vyn_blob_update(handle, "doc", content.data(), content.size(), 0), step.answer);
        EXPECT_EQ(blob_get(handle, "doc").bytes, content);
    }
    EXPECT_EQ(last_error(handle), "") << "answers are no failures";
}

TEST_F(Blobs, CompareAndSwapReturnsTheCurrentContentOnlyOnMismatch) {
    ASSERT_EQ(vyn_blob_put(handle, "cas", "one", 3, 0), VYN_SUCCESS);

    Content mismatch = blob_cas(handle, "cas", "two", "uno");
    EXPECT_EQ(mismatch.code, VYN_UNMATCHED_CONTENT);
    EXPECT_TRUE(mismatch.handed_out);
    EXPECT_EQ(mismatch.bytes, "one");
    EXPECT_EQ(blob_get(handle, "cas").bytes, "one") << "a mismatch swapped";

    Content match = blob_cas(handle, "cas", "two", "one");
    EXPECT_EQ(match.code, VYN_SUCCESS);
    EXPECT_FALSE(match.handed_out) << "a swap hands nothing out";
    EXPECT_EQ(blob_get(handle, "cas").bytes, "two");

    // A prefix or an extension of the content is no match.
    EXPECT_EQ(blob_cas(handle, "cas", "x", "tw").code, VYN_UNMATCHED_CONTENT);
    EXPECT_EQ(blob_cas(handle, "cas", "x", "two").code, VYN_SUCCESS);
    EXPECT_EQ(blob_cas(handle, "cas", "y", std::string("x\0", 2)).code, VYN_UNMATCHED_CONTENT);
}

TEST_F(Blobs, RemoveIfRemovesOnlyOnEquality) {
    ASSERT_EQ(vyn_blob_put(handle, "r", "keep", 4, 0), VYN_SUCCESS);
    EXPECT_EQ(vyn_blob_remove_if(handle, "r", "kee", 3), VYN_UNMATCHED_CONTENT);
    EXPECT_EQ(blob_get(handle, "r").bytes, "keep");
    EXPECT_EQ(vyn_blob_remove_if(handle, "r", "keep", 4), VYN_SUCCESS);
    EXPECT_EQ(blob_get(handle, "r").code, VYN_ALIAS_NOT_FOUND);
    EXPECT_EQ(vyn_blob_remove_if(handle, "r", "keep", 4), VYN_ALIAS_NOT_FOUND);
}

TEST_F(Blobs, GetAndUpdateKeepsOnlyTheNewContent) {
    ASSERT_EQ(vyn_blob_put(handle, "g", "v1", 2, 0), VYN_SUCCESS);
    EXPECT_EQ(blob_get_and_update(handle, "g", "v2").bytes, "v1");
    EXPECT_EQ(blob_get_and_update(handle, "g", "v3").bytes, "v2");
    EXPECT_EQ(blob_get(handle, "g").bytes, "v3");
}

// Every refusal of an argument, by every call that takes it, before the
// cluster is touched.
TEST_F(Blobs, ArgumentsAreChecked) {
    ASSERT_EQ(vyn_blob_put(handle, "there", "x", 1, 0), VYN_SUCCESS);
    const void *bytes = nullptr;
    uint64_t length = 0;
    const struct {
        const char *what;
        std::function<vyn_error_t(vyn_handle_t)> run;
        vyn_error_t expected;
    } cases[] = {
        {"put null alias", [](vyn_handle_t h) { return vyn_blob_put(h, nullptr, "x", 1, 0); },
         VYN_INVALID_ARGUMENT},
        {"put empty alias", [](vyn_handle_t h) { return vyn_blob_put(h, "", "x", 1, 0); },
         VYN_EMPTY_ALIAS},
        {"put null content with a length",
         [](vyn_handle_t h) { return vyn_blob_put(h, "n", nullptr, 1, 0); }, VYN_INVALID_ARGUMENT},
        {"update empty alias", [](vyn_handle_t h) { return vyn_blob_update(h, "", "x", 1, 0); },
         VYN_EMPTY_ALIAS},
        {"get null content pointer",
         [&](vyn_handle_t h) { return vyn_blob_get(h, "there", nullptr, &length); },
         VYN_INVALID_ARGUMENT},
        {"get null length pointer",
         [&](vyn_handle_t h) { return vyn_blob_get(h, "there", &bytes, nullptr); },
         VYN_INVALID_ARGUMENT},
        {"get_and_remove null out",
         [&](vyn_handle_t h) { return vyn_blob_get_and_remove(h, "there", nullptr, nullptr); },
         VYN_INVALID_ARGUMENT},
        {"get_and_update null out",
         [&](vyn_handle_t h) {
             return vyn_blob_get_and_update(h, "there", "y", 1, 0, &bytes, nullptr);
         },
         VYN_INVALID_ARGUMENT},
        {"cas null comparand with a length",
         [&](vyn_handle_t h) {
             return vyn_blob_compare_and_swap(h, "there", "y", 1, nullptr, 2, 0, &bytes, &length);
         },
         VYN_INVALID_ARGUMENT},
        {"cas null out",
         [&](vyn_handle_t h) {
             return vyn_blob_compare_and_swap(h, "there", "y", 1, "x", 1, 0, nullptr, &length);
         },
         VYN_INVALID_ARGUMENT},
        {"remove_if null comparand with a length",
         [](vyn_handle_t h) { return vyn_blob_remove_if(h, "there", nullptr, 1); },
         VYN_INVALID_ARGUMENT},
        {"int_get null value", [](vyn_handle_t h) { return vyn_int_get(h, "there", nullptr); },
         VYN_INVALID_ARGUMENT},
        {"int_add null result", [](vyn_handle_t h) { return vyn_int_add(h, "there", 1, nullptr); },
         VYN_INVALID_ARGUMENT},
        {"int_put empty alias", [](vyn_handle_t h) { return vyn_int_put(h, "", 1, 0); },
         VYN_EMPTY_ALIAS},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.run(handle), c.expected) << c.what;
        EXPECT_EQ(last_error(handle).rfind(vyn_error(c.expected), 0), 0u) << c.what;
    }
    EXPECT_EQ(blob_get(handle, "there").bytes, "x");
    EXPECT_EQ(entry_type(handle, "n"), -1) << "a refused put made an entry";
}

TEST_F(Blobs, HandleAndConnectionComeFirst) {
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
        {"unconnected handle", unconnected, VYN_NOT_CONNECTED},
    };
    for (const auto &c : cases) {
        const void *bytes = &c; // out-pointers are cleared whatever the refusal
        uint64_t length = 5;
        int64_t value = 5;
        EXPECT_EQ(vyn_blob_put(c.handle, "a", "x", 1, 0), c.expected) << c.what;
        EXPECT_EQ(vyn_blob_get(c.handle, "a", &bytes, &length), c.expected) << c.what;
        EXPECT_EQ(vyn_int_add(c.handle, "a", 1, &value), c.expected) << c.what;
        EXPECT_EQ(vyn_remove(c.handle, "a"), c.expected) << c.what;
        EXPECT_EQ(bytes, nullptr) << c.what;
        EXPECT_EQ(length, 0u) << c.what;
        EXPECT_EQ(value, 0) << c.what;
    }
    // A bad alias on an unconnected handle is the caller's first mistake.
    EXPECT_EQ(vyn_blob_put(unconnected, "", "x", 1, 0), VYN_EMPTY_ALIAS);
}

TEST_F(Blobs, FailuresNameTheAliasButNeverTheContent) {
    vyn_testing::clear_captured_lines();
    ASSERT_EQ(vyn_log_add_callback(vyn_testing::capture_sink_1, nullptr), VYN_SUCCESS);
    const std::string content = "content-never-logged-7f3a";
    ASSERT_EQ(vyn_blob_put(handle, "named", content.data(), content.size(), 0), VYN_SUCCESS);
    EXPECT_EQ(vyn_blob_put(handle, "named", content.data(), content.size(), 0),
              VYN_ALIAS_ALREADY_EXISTS);
    EXPECT_NE(last_error(handle).find("named"), std::string::npos) << last_error(handle);
    EXPECT_EQ(blob_cas(handle, "named", content, "other").code, VYN_UNMATCHED_CONTENT);
    const void *bytes = nullptr;
    uint64_t length = 0;
    EXPECT_EQ(vyn_blob_get(handle, "missing", &bytes, &length), VYN_ALIAS_NOT_FOUND);

    EXPECT_FALSE(vyn_testing::lines_containing("vyn_blob_put").empty()) << "refusal not logged";
    EXPECT_TRUE(vyn_testing::lines_containing(content).empty());
    EXPECT_EQ(last_error(handle).find(content), std::string::npos);
}

TEST_F(Integers, PutGetUpdate) {
    const int64_t values[] = {0, -1, 42, std::numeric_limits<int64_t>::min(),
                              std::numeric_limits<int64_t>::max()};
    int serial = 0;
    for (int64_t value : values) {
        std::string alias = "int-" + std::to_string(++serial);
        ASSERT_EQ(vyn_int_put(handle, alias.c_str(), value, 0), VYN_SUCCESS);
        int64_t got = 1;
        EXPECT_EQ(vyn_int_get(handle, alias.c_str(), &got), VYN_SUCCESS);
        EXPECT_EQ(got, value);
        EXPECT_EQ(vyn_int_put(handle, alias.c_str(), 5, 0), VYN_ALIAS_ALREADY_EXISTS);
        EXPECT_EQ(vyn_int_update(handle, alias.c_str(), value / 2, 0), VYN_SUCCESS);
        EXPECT_EQ(vyn_int_get(handle, alias.c_str(), &got), VYN_SUCCESS);
        EXPECT_EQ(got, value / 2);
    }
    EXPECT_EQ(vyn_int_update(handle, "made", -9, 0), VYN_CREATED);
    int64_t got = 0;
    EXPECT_EQ(vyn_int_get(handle, "made", &got), VYN_SUCCESS);
    EXPECT_EQ(got, -9);

    vyn_entry_metadata_t metadata{};
    ASSERT_EQ(vyn_get_metadata(handle, "made", &metadata), VYN_SUCCESS);
    EXPECT_EQ(metadata.entry_type, VYN_ENTRY_INTEGER);
    EXPECT_EQ(metadata.content_size, 8u);
}

TEST_F(Integers, AddGivesTheNewValueAndRefusesWhatDoesNotFit) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    const struct {
        int64_t start;
        int64_t addend;
        vyn_error_t expected;
    } cases[] = {
        {0, 5, VYN_SUCCESS},         {10, -25, VYN_SUCCESS},    {kMax - 1, 1, VYN_SUCCESS},
        {kMax, 0, VYN_SUCCESS},      {kMax, 1, VYN_OVERFLOW},   {1, kMax, VYN_OVERFLOW},
        {kMin + 1, -1, VYN_SUCCESS}, {kMin, -1, VYN_UNDERFLOW}, {-2, kMin, VYN_UNDERFLOW},
        {kMin, kMax, VYN_SUCCESS},
    };
    int serial = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.addend));
        std::string alias = "add-" + std::to_string(++serial);
        ASSERT_EQ(vyn_int_put(handle, alias.c_str(), c.start, 0), VYN_SUCCESS);
        int64_t result = 77;
        EXPECT_EQ(vyn_int_add(handle, alias.c_str(), c.addend, &result), c.expected);
        int64_t stored = 0;
        ASSERT_EQ(vyn_int_get(handle, alias.c_str(), &stored), VYN_SUCCESS);
        if (c.expected == VYN_SUCCESS) {
            EXPECT_EQ(result, c.start + c.addend);
            EXPECT_EQ(stored, result);
        } else {
            EXPECT_EQ(stored, c.start) << "a refused addition changed the value";
        }
    }
}

TEST_F(Integers, AdditionsAccumulate) {
    ASSERT_EQ(vyn_int_put(handle, "sum", 0, 0), VYN_SUCCESS);
    int64_t expected = 0;
    int64_t result = 0;
    for (int64_t addend = -50; addend <= 100; addend += 7) {
        expected += addend;
        ASSERT_EQ(vyn_int_add(handle, "sum", addend, &result), VYN_SUCCESS);
        EXPECT_EQ(result, expected);
    }
}

TEST_F(Blobs, ClustersKeepTheirOwnEntries) {
    Handle other;
    ASSERT_EQ(vyn_connect(other, unique_uri("elsewhere").c_str()), VYN_SUCCESS);
    ASSERT_EQ(vyn_blob_put(handle, "shared", "1", 1, 0), VYN_SUCCESS);
    EXPECT_EQ(blob_get(other, "shared").code, VYN_ALIAS_NOT_FOUND);
    EXPECT_EQ(vyn_blob_put(other, "shared", "2", 1, 0), VYN_SUCCESS);
    EXPECT_EQ(blob_get(handle, "shared").bytes, "1");
    EXPECT_EQ(vyn_purge_all(other, 1), VYN_SUCCESS);
    EXPECT_EQ(blob_get(handle, "shared").bytes, "1");
    EXPECT_EQ(blob_get(other, "shared").code, VYN_ALIAS_NOT_FOUND);
}

} // namespace
