// Entries of any kind: removal, metadata, expiry and its reclaiming, and the
// test control of entry kinds.
#include "entry_support.h"

#include <cstring>
#include <functional>
#include <limits>
#include <thread>

namespace {

using vyn_testing::blob_cas;
using vyn_testing::blob_get;
using vyn_testing::blob_get_and_remove;
using vyn_testing::blob_get_and_update;
using vyn_testing::broken_links;
using vyn_testing::Connected;
using vyn_testing::entry_type;
using vyn_testing::Handle;
using vyn_testing::Kind;
using vyn_testing::kind_name;
using vyn_testing::make_entry;
using vyn_testing::now_ms;
using vyn_testing::stored;
using vyn_testing::stored_count;
using vyn_testing::tagged_with;
using vyn_testing::tags_of;
using vyn_testing::unique_uri;

class Entries : public Connected {};
class Metadata : public Connected {};
class Expiry : public Connected {};
class EntryTypeControl : public Connected {};

vyn_entry_metadata_t metadata_of(vyn_handle_t handle, const std::string &alias) {
    vyn_entry_metadata_t metadata{};
    EXPECT_EQ(vyn_get_metadata(handle, alias.c_str(), &metadata), VYN_SUCCESS) << alias;
    return metadata;
}

int64_t expiry_ms_of(const vyn_entry_metadata_t &metadata) {
    return metadata.expiry.seconds * 1000 + metadata.expiry.nanoseconds / 1000000;
}

// Makes the entry expire now, without waiting.
void expire(vyn_handle_t handle, const std::string &alias) {
    ASSERT_EQ(vyn_expires_from_now(handle, alias.c_str(), 0), VYN_SUCCESS) << alias;
}

TEST_F(Entries, RemoveTakesEveryKind) {
    for (Kind kind : {Kind::blob, Kind::integer, Kind::tag}) {
        SCOPED_TRACE(kind_name(kind));
        std::string alias = std::string("removed-") + kind_name(kind);
        make_entry(handle, alias, kind);
        EXPECT_EQ(vyn_remove(handle, alias.c_str()), VYN_SUCCESS);
        EXPECT_EQ(entry_type(handle, alias), -1);
        EXPECT_FALSE(stored(handle, alias));
        EXPECT_EQ(vyn_remove(handle, alias.c_str()), VYN_ALIAS_NOT_FOUND);
        // The alias is free again, for any kind.
        EXPECT_EQ(vyn_int_put(handle, alias.c_str(), 1, 0), VYN_SUCCESS);
    }
    EXPECT_EQ(vyn_remove(handle, "never-made"), VYN_ALIAS_NOT_FOUND);
    EXPECT_EQ(vyn_remove(handle, ""), VYN_EMPTY_ALIAS);
    EXPECT_EQ(vyn_remove(handle, nullptr), VYN_INVALID_ARGUMENT);
}

TEST_F(Metadata, DescribesTheEntry) {
    int64_t before = now_ms();
    const std::string content("ab\0cd", 5);
    ASSERT_EQ(vyn_blob_put(handle, "blob", content.data(), content.size(), 0), VYN_SUCCESS);
    ASSERT_EQ(vyn_int_put(handle, "int", 3, 0), VYN_SUCCESS);
    ASSERT_EQ(vyn_attach_tag(handle, "blob", "t1"), VYN_SUCCESS);
    ASSERT_EQ(vyn_attach_tag(handle, "blob", "t2"), VYN_SUCCESS);
    ASSERT_EQ(vyn_attach_tag(handle, "int", "t1"), VYN_SUCCESS);
    int64_t after = now_ms();

    const struct {
        const char *alias;
        int32_t type;
        uint64_t content_size;
        uint32_t tag_count;
        uint64_t tagged_count;
    } cases[] = {
        {"blob", VYN_ENTRY_BLOB, 5, 2, 0},
        {"int", VYN_ENTRY_INTEGER, 8, 1, 0},
        {"t1", VYN_ENTRY_TAG, 0, 0, 2},
        {"t2", VYN_ENTRY_TAG, 0, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.alias);
        vyn_entry_metadata_t m = metadata_of(handle, c.alias);
        EXPECT_EQ(m.entry_type, c.type);
        EXPECT_EQ(m.content_size, c.content_size);
        EXPECT_EQ(m.tag_count, c.tag_count);
        EXPECT_EQ(m.tagged_count, c.tagged_count);
        EXPECT_GE(m.creation_ms, before);
        EXPECT_LE(m.creation_ms, after);
        EXPECT_EQ(m.modification_ms, m.creation_ms);
        EXPECT_EQ(m.reserved, 0u);
        EXPECT_EQ(m.expiry.seconds, 0);
        EXPECT_EQ(m.expiry.nanoseconds, 0);
    }
}

TEST_F(Metadata, IdentifiesTheAliasOnAnyCluster) {
    Handle other;
    ASSERT_EQ(vyn_connect(other, unique_uri("ids").c_str()), VYN_SUCCESS);
    const std::string aliases[] = {"a", "b", "ab", "ba", std::string(300, 'z')};
    std::vector<std::vector<uint64_t>> seen;
    for (const std::string &alias : aliases) {
        ASSERT_EQ(vyn_blob_put(handle, alias.c_str(), "1", 1, 0), VYN_SUCCESS);
        ASSERT_EQ(vyn_int_put(other, alias.c_str(), 1, 0), VYN_SUCCESS);
        vyn_entry_metadata_t here = metadata_of(handle, alias);
        vyn_entry_metadata_t there = metadata_of(other, alias);
        EXPECT_EQ(std::memcmp(here.id, there.id, sizeof here.id), 0) << alias;
        seen.emplace_back(here.id, here.id + 4);
        // Removed and made again: the same identifier.
        ASSERT_EQ(vyn_remove(handle, alias.c_str()), VYN_SUCCESS);
        ASSERT_EQ(vyn_blob_put(handle, alias.c_str(), "2", 1, 0), VYN_SUCCESS);
        vyn_entry_metadata_t again = metadata_of(handle, alias);
        EXPECT_EQ(std::memcmp(here.id, again.id, sizeof here.id), 0) << alias;
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_NE(seen[i], std::vector<uint64_t>(4, 0));
        for (std::size_t j = i + 1; j < seen.size(); ++j) {
            EXPECT_NE(seen[i], seen[j]) << aliases[i] << " and " << aliases[j];
        }
    }
}

TEST_F(Metadata, WritesMoveTheModificationTimeOnly) {
    ASSERT_EQ(vyn_blob_put(handle, "m", "1", 1, 0), VYN_SUCCESS);
    ASSERT_EQ(vyn_int_put(handle, "n", 1, 0), VYN_SUCCESS);
    vyn_entry_metadata_t blob = metadata_of(handle, "m");
    vyn_entry_metadata_t integer = metadata_of(handle, "n");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::function<void()> writes[] = {
        [&] { EXPECT_EQ(vyn_blob_update(handle, "m", "22", 2, 0), VYN_SUCCESS); },
        [&] { EXPECT_EQ(blob_get_and_update(handle, "m", "333").code, VYN_SUCCESS); },
        [&] { EXPECT_EQ(blob_cas(handle, "m", "4", "333").code, VYN_SUCCESS); },
    };
    for (const auto &write : writes) {
        write();
        vyn_entry_metadata_t now = metadata_of(handle, "m");
        EXPECT_EQ(now.creation_ms, blob.creation_ms);
        EXPECT_GT(now.modification_ms, blob.modification_ms);
    }
    int64_t sum = 0;
    ASSERT_EQ(vyn_int_add(handle, "n", 1, &sum), VYN_SUCCESS);
    EXPECT_GT(metadata_of(handle, "n").modification_ms, integer.modification_ms);
    EXPECT_EQ(metadata_of(handle, "n").creation_ms, integer.creation_ms);
}

// The offsets other programs read the record at.
TEST_F(Metadata, KindAt48AndExpiryAt80) {
    int64_t expiry = now_ms() + 3600 * 1000 + 123;
    ASSERT_EQ(vyn_int_put(handle, "laid-out", 1, expiry), VYN_SUCCESS);
    vyn_entry_metadata_t m = metadata_of(handle, "laid-out");
    const char *raw = reinterpret_cast<const char *>(&m);

    int32_t type = -1;
    std::memcpy(&type, raw + 48, sizeof type);
    EXPECT_EQ(type, VYN_ENTRY_INTEGER);

    int64_t seconds = 0, nanoseconds = 0;
    std::memcpy(&seconds, raw + 80, sizeof seconds);
    std::memcpy(&nanoseconds, raw + 88, sizeof nanoseconds);
    EXPECT_EQ(seconds, expiry / 1000);
    EXPECT_EQ(nanoseconds, expiry % 1000 * 1000000);
    int32_t low_half = 0;
    std::memcpy(&low_half, raw + 80, sizeof low_half);
    EXPECT_EQ(low_half, static_cast<int32_t>(expiry / 1000));
}

TEST_F(Metadata, ArgumentsAreChecked) {
    vyn_entry_metadata_t m{};
    EXPECT_EQ(vyn_get_metadata(handle, "absent", &m), VYN_ALIAS_NOT_FOUND);
    ASSERT_EQ(vyn_blob_put(handle, "present", "", 0, 0), VYN_SUCCESS);
    EXPECT_EQ(vyn_get_metadata(handle, "present", nullptr), VYN_INVALID_ARGUMENT);
    EXPECT_EQ(vyn_get_metadata(handle, "", &m), VYN_EMPTY_ALIAS);
    EXPECT_EQ(vyn_get_metadata(handle, nullptr, &m), VYN_INVALID_ARGUMENT);
}

TEST_F(Expiry, WritesSetOrClearIt) {
    int64_t later = now_ms() + 600 * 1000;
    const struct {
        const char *what;
        std::function<vyn_error_t(int64_t)> write;
    } cases[] = {
        {"blob_update", [&](int64_t e) { return vyn_blob_update(handle, "e", "x", 1, e); }},
        {"get_and_update",
         [&](int64_t e) { return blob_get_and_update(handle, "e", "x", e).code; }},
        {"compare_and_swap", [&](int64_t e) { return blob_cas(handle, "e", "x", "x", e).code; }},
    };
    ASSERT_EQ(vyn_blob_put(handle, "e", "x", 1, later), VYN_SUCCESS);
    EXPECT_EQ(expiry_ms_of(metadata_of(handle, "e")), later);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.write(0), VYN_SUCCESS);
        EXPECT_EQ(expiry_ms_of(metadata_of(handle, "e")), 0) << "expiry 0 must leave none";
        EXPECT_EQ(c.write(later + 1), VYN_SUCCESS);
        EXPECT_EQ(expiry_ms_of(metadata_of(handle, "e")), later + 1);
    }
    int64_t sum = 0;
    ASSERT_EQ(vyn_int_update(handle, "i", 1, later), VYN_CREATED);
    ASSERT_EQ(vyn_int_add(handle, "i", 1, &sum), VYN_SUCCESS);
    EXPECT_EQ(expiry_ms_of(metadata_of(handle, "i")), later) << "an addition kept no expiry";
    ASSERT_EQ(vyn_int_update(handle, "i", 1, 0), VYN_SUCCESS);
    EXPECT_EQ(expiry_ms_of(metadata_of(handle, "i")), 0);

    ASSERT_EQ(vyn_expires_at(handle, "i", later + 5), VYN_SUCCESS);
    EXPECT_EQ(expiry_ms_of(metadata_of(handle, "i")), later + 5);
    ASSERT_EQ(vyn_expires_at(handle, "i", 0), VYN_SUCCESS);
    EXPECT_EQ(expiry_ms_of(metadata_of(handle, "i")), 0);
    int64_t from = now_ms();
    ASSERT_EQ(vyn_expires_from_now(handle, "i", 60000), VYN_SUCCESS);
    int64_t set = expiry_ms_of(metadata_of(handle, "i"));
    EXPECT_GE(set, from + 60000);
    EXPECT_LE(set, now_ms() + 60000);
}

TEST_F(Expiry, RefusedWhenInThePast) {
    ASSERT_EQ(vyn_blob_put(handle, "b", "x", 1, 0), VYN_SUCCESS);
    ASSERT_EQ(vyn_int_put(handle, "i", 1, 0), VYN_SUCCESS);
    int64_t past = now_ms() - 1000;
    const struct {
        const char *what;
        std::function<vyn_error_t()> run;
        vyn_error_t expected;
    } cases[] = {
        {"blob_put", [&] { return vyn_blob_put(handle, "new", "x", 1, past); }, VYN_EXPIRY_IN_PAST},
        {"blob_update", [&] { return vyn_blob_update(handle, "b", "y", 1, past); },
         VYN_EXPIRY_IN_PAST},
        {"get_and_update", [&] { return blob_get_and_update(handle, "b", "y", past).code; },
         VYN_EXPIRY_IN_PAST},
        {"compare_and_swap", [&] { return blob_cas(handle, "b", "y", "x", past).code; },
         VYN_EXPIRY_IN_PAST},
        {"int_put", [&] { return vyn_int_put(handle, "new", 1, past); }, VYN_EXPIRY_IN_PAST},
        {"int_update", [&] { return vyn_int_update(handle, "i", 2, past); }, VYN_EXPIRY_IN_PAST},
        {"expires_at", [&] { return vyn_expires_at(handle, "b", past); }, VYN_EXPIRY_IN_PAST},
        {"expires_at, negative", [&] { return vyn_expires_at(handle, "b", -5); },
         VYN_EXPIRY_IN_PAST},
        {"expires_from_now, negative", [&] { return vyn_expires_from_now(handle, "b", -1); },
         VYN_EXPIRY_IN_PAST},
        {"expires_from_now, beyond the clock",
         [&] { return vyn_expires_from_now(handle, "b", std::numeric_limits<int64_t>::max()); },
         VYN_INVALID_ARGUMENT},
        {"expires_at, missing entry",
         [&] { return vyn_expires_at(handle, "absent", now_ms() + 1000); }, VYN_ALIAS_NOT_FOUND},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.run(), c.expected) << c.what;
    }
    EXPECT_EQ(entry_type(handle, "new"), -1);
    EXPECT_EQ(blob_get(handle, "b").bytes, "x");
    int64_t value = 0;
    EXPECT_EQ(vyn_int_get(handle, "i", &value), VYN_SUCCESS);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(expiry_ms_of(metadata_of(handle, "b")), 0);
}

// Once expired, an entry is absent to every call, and its alias is free.
TEST_F(Expiry, ExpiredEntriesAreAbsent) {
    const struct {
        const char *what;
        Kind kind;
        std::function<vyn_error_t(const char *)> run;
        vyn_error_t expected;
    } cases[] = {
        {"blob_get", Kind::blob, [&](const char *a) { return blob_get(handle, a).code; },
         VYN_ALIAS_NOT_FOUND},
        {"blob_put", Kind::blob, [&](const char *a) { return vyn_blob_put(handle, a, "n", 1, 0); },
         VYN_SUCCESS},
        {"blob_update", Kind::blob,
         [&](const char *a) { return vyn_blob_update(handle, a, "n", 1, 0); }, VYN_CREATED},
        {"get_and_remove", Kind::blob,
         [&](const char *a) { return blob_get_and_remove(handle, a).code; }, VYN_ALIAS_NOT_FOUND},
        {"get_and_update", Kind::blob,
         [&](const char *a) { return blob_get_and_update(handle, a, "n").code; },
         VYN_ALIAS_NOT_FOUND},
        {"compare_and_swap", Kind::blob,
         [&](const char *a) { return blob_cas(handle, a, "n", "old content").code; },
         VYN_ALIAS_NOT_FOUND},
        {"remove_if", Kind::blob,
         [&](const char *a) { return vyn_blob_remove_if(handle, a, "old content", 11); },
         VYN_ALIAS_NOT_FOUND},
        {"get_metadata", Kind::blob,
         [&](const char *a) {
             vyn_entry_metadata_t m{};
             return vyn_get_metadata(handle, a, &m);
         },
         VYN_ALIAS_NOT_FOUND},
        {"remove", Kind::blob, [&](const char *a) { return vyn_remove(handle, a); },
         VYN_ALIAS_NOT_FOUND},
        {"expires_at", Kind::blob, [&](const char *a) { return vyn_expires_at(handle, a, 0); },
         VYN_ALIAS_NOT_FOUND},
        {"attach_tag", Kind::blob, [&](const char *a) { return vyn_attach_tag(handle, a, "t"); },
         VYN_ALIAS_NOT_FOUND},
        {"get_tags", Kind::blob,
         [&](const char *a) {
             vyn_error_t code = 0;
             tags_of(handle, a, &code);
             return code;
         },
         VYN_ALIAS_NOT_FOUND},
        {"int_get", Kind::integer,
         [&](const char *a) {
             int64_t v = 0;
             return vyn_int_get(handle, a, &v);
         },
         VYN_ALIAS_NOT_FOUND},
        {"int_add", Kind::integer,
         [&](const char *a) {
             int64_t v = 0;
             return vyn_int_add(handle, a, 1, &v);
         },
         VYN_ALIAS_NOT_FOUND},
        {"int_put", Kind::integer, [&](const char *a) { return vyn_int_put(handle, a, 1, 0); },
         VYN_SUCCESS},
        {"int_put over a blob", Kind::blob,
         [&](const char *a) { return vyn_int_put(handle, a, 1, 0); }, VYN_SUCCESS},
        {"get_tagged", Kind::tag,
         [&](const char *a) {
             vyn_error_t code = 0;
             tagged_with(handle, a, &code);
             return code;
         },
         VYN_ALIAS_NOT_FOUND},
        {"attach_tag of an expired tag", Kind::tag,
         [&](const char *a) {
             return vyn_attach_tag(handle, (std::string(a) + ".carrier").c_str(), a);
         },
         VYN_SUCCESS},
    };
    int serial = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string alias = "expired-" + std::to_string(++serial);
        make_entry(handle, alias, c.kind);
        expire(handle, alias);
        EXPECT_EQ(c.run(alias.c_str()), c.expected);
        if (c.expected == VYN_SUCCESS || c.expected == VYN_CREATED) {
            // Made anew: fresh, without the old expiry.
            EXPECT_EQ(expiry_ms_of(metadata_of(handle, alias)), 0);
        }
    }
    EXPECT_EQ(broken_links(handle), "");
}

TEST_F(Expiry, EntriesLiveUntilTheirTime) {
    // Long enough for the calls before the wait even on a slow machine.
    constexpr int64_t kLife = 300;
    ASSERT_EQ(vyn_blob_put(handle, "absolute", "a", 1, now_ms() + kLife), VYN_SUCCESS);
    ASSERT_EQ(vyn_int_put(handle, "relative", 1, 0), VYN_SUCCESS);
    ASSERT_EQ(vyn_expires_from_now(handle, "relative", kLife), VYN_SUCCESS);
    ASSERT_EQ(vyn_blob_put(handle, "cleared", "c", 1, now_ms() + kLife), VYN_SUCCESS);
    ASSERT_EQ(vyn_expires_at(handle, "cleared", 0), VYN_SUCCESS);
    int64_t value = 0;
    EXPECT_EQ(blob_get(handle, "absolute").code, VYN_SUCCESS);
    EXPECT_EQ(vyn_int_get(handle, "relative", &value), VYN_SUCCESS);

    std::this_thread::sleep_for(std::chrono::milliseconds(kLife + 50));
    EXPECT_EQ(blob_get(handle, "absolute").code, VYN_ALIAS_NOT_FOUND);
    EXPECT_EQ(vyn_int_get(handle, "relative", &value), VYN_ALIAS_NOT_FOUND);
    EXPECT_EQ(blob_get(handle, "cleared").bytes, "c") << "a cleared expiry still removed it";
}

// Reads and writes alike give back the memory of what expired, also of
// entries no call names.
TEST_F(Expiry, ExpiredEntriesAreReclaimed) {
    const struct {
        const char *what;
        std::function<void(vyn_handle_t)> next_call;
    } cases[] = {
        {"a read", [](vyn_handle_t h) { blob_get(h, "unrelated"); }},
        {"a write", [](vyn_handle_t h) { vyn_blob_update(h, "unrelated", "u", 1, 0); }},
        {"a failed call", [](vyn_handle_t h) { vyn_blob_put(h, "keeper", "k", 1, 0); }},
        {"a batch",
         [](vyn_handle_t h) {
             vyn_operation_t op{};
             op.kind = VYN_OP_BLOB_PUT;
             op.alias = "batched";
             vyn_run_batch(h, &op, 1);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Handle h;
        ASSERT_EQ(vyn_connect(h, unique_uri("reclaim").c_str()), VYN_SUCCESS);
        ASSERT_EQ(vyn_blob_put(h, "keeper", "k", 1, 0), VYN_SUCCESS);
        // All due at once, after the calls that set them up.
        constexpr int kEntries = 20;
        constexpr int64_t kLife = 100;
        int64_t due = now_ms() + kLife;
        for (int n = 0; n < kEntries; ++n) {
            std::string alias = "short-" + std::to_string(n);
            make_entry(h, alias, n % 2 ? Kind::blob : Kind::integer);
            ASSERT_EQ(vyn_attach_tag(h, alias.c_str(), "kept-tag"), VYN_SUCCESS);
            ASSERT_EQ(vyn_expires_at(h, alias.c_str(), due), VYN_SUCCESS);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(due - now_ms() + 10));
        ASSERT_EQ(stored_count(h), std::size_t{kEntries} + 2) << "reclaimed before any call";
        c.next_call(h);
        for (int n = 0; n < kEntries; ++n) {
            EXPECT_FALSE(stored(h, "short-" + std::to_string(n))) << n;
        }
        EXPECT_TRUE(stored(h, "keeper"));
        EXPECT_EQ(tagged_with(h, "kept-tag"), std::vector<std::string>{});
        EXPECT_EQ(broken_links(h), "");
    }
}

TEST_F(Expiry, ExpiredTagsLeaveTheirEntries) {
    ASSERT_EQ(vyn_blob_put(handle, "carrier", "c", 1, 0), VYN_SUCCESS);
    ASSERT_EQ(vyn_attach_tag(handle, "carrier", "fading"), VYN_SUCCESS);
    ASSERT_EQ(vyn_attach_tag(handle, "carrier", "staying"), VYN_SUCCESS);
    expire(handle, "fading");
    EXPECT_EQ(tags_of(handle, "carrier"), std::vector<std::string>{"staying"});
    EXPECT_EQ(metadata_of(handle, "carrier").tag_count, 1u);
    EXPECT_EQ(vyn_has_tag(handle, "carrier", "fading"), VYN_TAG_NOT_SET);
    EXPECT_FALSE(stored(handle, "fading"));
    EXPECT_EQ(broken_links(handle), "");
    EXPECT_EQ(vyn_attach_tag(handle, "carrier", "fading"), VYN_SUCCESS) << "a new tag of that name";
}

TEST_F(Expiry, AReplacedExpiryDoesNotRemoveTheEntry) {
    ASSERT_EQ(vyn_blob_put(handle, "renewed", "r", 1, now_ms() + 20), VYN_SUCCESS);
    ASSERT_EQ(vyn_blob_update(handle, "renewed", "r2", 2, now_ms() + 60000), VYN_SUCCESS);
    ASSERT_EQ(vyn_blob_put(handle, "recreated", "r", 1, now_ms() + 20), VYN_SUCCESS);
    ASSERT_EQ(vyn_remove(handle, "recreated"), VYN_SUCCESS);
    ASSERT_EQ(vyn_blob_put(handle, "recreated", "r3", 2, 0), VYN_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(blob_get(handle, "renewed").bytes, "r2");
    EXPECT_EQ(blob_get(handle, "recreated").bytes, "r3");
    EXPECT_TRUE(stored(handle, "renewed"));
}

TEST_F(Expiry, PurgeLeavesNothingToReclaimWrongly) {
    ASSERT_EQ(vyn_blob_put(handle, "p", "1", 1, now_ms() + 20), VYN_SUCCESS);
    ASSERT_EQ(vyn_purge_all(handle, 1), VYN_SUCCESS);
    ASSERT_EQ(vyn_blob_put(handle, "p", "2", 1, 0), VYN_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(blob_get(handle, "p").bytes, "2");
}

TEST_F(EntryTypeControl, MakesTheEntryReportTheKind) {
    ASSERT_EQ(vyn_blob_put(handle, "odd", "x", 1, 0), VYN_SUCCESS);
    for (int32_t type : {2, 99, -7, VYN_ENTRY_TIMESERIES}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(vyn_test_set_entry_type(handle, "odd", type), VYN_SUCCESS);
        EXPECT_EQ(entry_type(handle, "odd"), type);
        EXPECT_EQ(blob_get(handle, "odd").code, VYN_INCOMPATIBLE_TYPE);
        EXPECT_EQ(vyn_blob_put(handle, "odd", "y", 1, 0), VYN_ALIAS_ALREADY_EXISTS);
    }
    ASSERT_EQ(vyn_test_set_entry_type(handle, "odd", VYN_ENTRY_BLOB), VYN_SUCCESS);
    EXPECT_EQ(blob_get(handle, "odd").bytes, "x") << "the content must stay";

    EXPECT_EQ(vyn_test_set_entry_type(handle, "fresh", 42), VYN_SUCCESS);
    EXPECT_EQ(entry_type(handle, "fresh"), 42);
    EXPECT_EQ(metadata_of(handle, "fresh").content_size, 0u);
    EXPECT_EQ(vyn_remove(handle, "fresh"), VYN_SUCCESS);
}

TEST_F(EntryTypeControl, RefusesWhatCallsRefuse) {
    Handle unconnected;
    EXPECT_EQ(vyn_test_set_entry_type(nullptr, "a", 2), VYN_INVALID_HANDLE);
    EXPECT_EQ(vyn_test_set_entry_type(unconnected, "a", 2), VYN_NOT_CONNECTED);
    EXPECT_EQ(vyn_test_set_entry_type(handle, nullptr, 2), VYN_INVALID_ARGUMENT);
    EXPECT_EQ(vyn_test_set_entry_type(handle, "", 2), VYN_EMPTY_ALIAS);
    vyn_test_record(1);
    vyn_test_set_entry_type(handle, "a", 2);
    vyn_testing::Calls calls;
    EXPECT_EQ(calls.size(), 0u) << "test control is not recorded";
}

class Releases : public Connected {};

// Every buffer or array a call hands out counts as live until it is given
// back; calls that hand out nothing add nothing.
TEST_F(Releases, HandedOutContentsCountUntilGivenBack) {
    ASSERT_EQ(vyn_blob_put(handle, "b", "content", 7, 0), VYN_SUCCESS);
    ASSERT_EQ(vyn_attach_tag(handle, "b", "t"), VYN_SUCCESS);
    const void *bytes = nullptr;
    uint64_t length = 0;
    const char *const *names = nullptr;
    uint64_t count = 0;
    const struct {
        const char *what;
        std::function<vyn_error_t()> run;
        const void *const *handed_out; // null: the call hands nothing out
    } cases[] = {
        {"get", [&] { return vyn_blob_get(handle, "b", &bytes, &length); }, &bytes},
        {"get missing", [&] { return vyn_blob_get(handle, "x", &bytes, &length); }, nullptr},
        {"cas mismatch",
         [&] { return vyn_blob_compare_and_swap(handle, "b", "n", 1, "z", 1, 0, &bytes, &length); },
         &bytes},
        {"cas match",
         [&] {
             return vyn_blob_compare_and_swap(handle, "b", "c2", 2, "content", 7, 0, &bytes,
                                              &length);
         },
         nullptr},
        {"get_and_update",
         [&] { return vyn_blob_get_and_update(handle, "b", "c3", 2, 0, &bytes, &length); }, &bytes},
        {"get_tags", [&] { return vyn_get_tags(handle, "b", &names, &count); },
         reinterpret_cast<const void *const *>(&names)},
        {"get_tagged", [&] { return vyn_get_tagged(handle, "t", &names, &count); },
         reinterpret_cast<const void *const *>(&names)},
        {"get_tagged missing", [&] { return vyn_get_tagged(handle, "u", &names, &count); },
         nullptr},
        {"get_and_remove", [&] { return vyn_blob_get_and_remove(handle, "b", &bytes, &length); },
         &bytes},
    };
    for (const auto &c : cases) {
        uint64_t live = vyn_test_live_allocations();
        vyn_error_t code = c.run();
        if (c.handed_out == nullptr) {
            EXPECT_EQ(vyn_test_live_allocations(), live) << c.what;
            continue;
        }
        EXPECT_TRUE(code == VYN_SUCCESS || code == VYN_UNMATCHED_CONTENT) << c.what;
        EXPECT_EQ(vyn_test_live_allocations(), live + 1) << c.what;
        EXPECT_EQ(vyn_release(handle, *c.handed_out), VYN_SUCCESS) << c.what;
        EXPECT_EQ(vyn_test_live_allocations(), live) << c.what;
    }
}

TEST_F(Releases, CloseGivesBackWhatIsStillHeld) {
    uint64_t live = vyn_test_live_allocations();
    {
        Handle own;
        ASSERT_EQ(vyn_connect(own, unique_uri("held").c_str()), VYN_SUCCESS);
        ASSERT_EQ(vyn_blob_put(own, "b", "x", 1, 0), VYN_SUCCESS);
        ASSERT_EQ(vyn_attach_tag(own, "b", "t"), VYN_SUCCESS);
        const void *bytes = nullptr;
        uint64_t length = 0;
        const char *const *names = nullptr;
        uint64_t count = 0;
        ASSERT_EQ(vyn_blob_get(own, "b", &bytes, &length), VYN_SUCCESS);
        ASSERT_EQ(vyn_blob_get(own, "b", &bytes, &length), VYN_SUCCESS);
        ASSERT_EQ(vyn_get_tags(own, "b", &names, &count), VYN_SUCCESS);
        EXPECT_EQ(vyn_test_live_allocations(), live + 3);
    }
    EXPECT_EQ(vyn_test_live_allocations(), live);
}

} // namespace
