/*
 * Gives the entry tests one set of helpers that works on both the embedded engine and a networked
 * Redis cluster. Connected::SetUp picks the cluster; the blob and tag helpers then go through the
 * public calls, copying each result and releasing the library's buffer at once. The storage checks
 * further down bypass those calls: they ask redis_of for the engine, query Redis keys when it
 * gives one, and otherwise read the embedded cluster's entries directly.
 */
#include "entry_support.h"
#include "embedded_support.h"
#include "redis_engine.h"

#include <hiredis/hiredis.h>
#include "session.h"

#include <chrono>
#include <cstdlib>

namespace vyn_testing {

// An unset variable and an empty one give the same result, which SetUp takes as a request for the
// embedded engine.
std::string networked_uri() {
    const char *uri = std::getenv("VYN_TEST_URI");
    return uri != nullptr ? uri : "";
}

void Connected::SetUp() {
    LibraryTest::SetUp();
    // With VYN_TEST_URI the same tests run on that networked cluster, one
    // at a time, each from an empty cluster.
    std::string networked = networked_uri();
    // Each embedded test gets a URI of its own, so it needs no purge.
    if (networked.empty()) {
        ASSERT_EQ(vyn_connect(handle, unique_uri("entries").c_str()), VYN_SUCCESS);
        return;
    }
    ASSERT_EQ(vyn_connect(handle, networked.c_str()), VYN_SUCCESS) << last_error(handle);
    // The networked cluster outlives a test, so whatever the previous one left must go before this
    // one starts.
    ASSERT_EQ(vyn_purge_all(handle, 1000), VYN_SUCCESS) << last_error(handle);
}

// Copies what a get handed out, then releases it; the copy has to come first because the buffer is
// gone afterwards. `handed_out` tells empty content (a buffer with length 0) from no content (a
// null pointer), which `bytes` alone cannot show. The terminator sits one past the length, so
// reading that byte is within the buffer.
Content take_content(vyn_handle_t handle, vyn_error_t code, const void *bytes, uint64_t length) {
    Content content;
    content.code = code;
    if (bytes != nullptr) {
        content.handed_out = true;
        content.bytes.assign(static_cast<const char *>(bytes), length);
        EXPECT_EQ(static_cast<const char *>(bytes)[length], '\0') << "not NUL-terminated";
        EXPECT_EQ(vyn_release(handle, bytes), VYN_SUCCESS);
    } else {
        EXPECT_EQ(length, 0u) << "a length without content";
    }
    return content;
}

Content blob_get(vyn_handle_t handle, const std::string &alias) {
    const void *bytes = nullptr;
    uint64_t length = 0;
    vyn_error_t code = vyn_blob_get(handle, alias.c_str(), &bytes, &length);
    return take_content(handle, code, bytes, length);
}

Content blob_get_and_remove(vyn_handle_t handle, const std::string &alias) {
    const void *bytes = nullptr;
    uint64_t length = 0;
    vyn_error_t code = vyn_blob_get_and_remove(handle, alias.c_str(), &bytes, &length);
    return take_content(handle, code, bytes, length);
}

Content blob_get_and_update(vyn_handle_t handle, const std::string &alias,
                            const std::string &content, int64_t expiry_ms) {
    const void *bytes = nullptr;
    uint64_t length = 0;
    vyn_error_t code = vyn_blob_get_and_update(handle, alias.c_str(), content.data(),
                                               content.size(), expiry_ms, &bytes, &length);
    return take_content(handle, code, bytes, length);
}

// The new content comes before the comparand, as in the C call. Both are strings, so swapping them
// compiles without complaint.
Content blob_cas(vyn_handle_t handle, const std::string &alias, const std::string &content,
                 const std::string &comparand, int64_t expiry_ms) {
    const void *bytes = nullptr;
    uint64_t length = 0;
    vyn_error_t code =
        vyn_blob_compare_and_swap(handle, alias.c_str(), content.data(), content.size(),
                                  comparand.data(), comparand.size(), expiry_ms, &bytes, &length);
    return take_content(handle, code, bytes, length);
}

namespace {

// Stores the result before looking at the array, so a caller that passes `code` sees the failure
// even when there are no names. Without `code` the result is dropped, though a success without an
// array still fails the test.
std::vector<std::string> take_names(vyn_handle_t handle, vyn_error_t result,
                                    const char *const *names, uint64_t count, vyn_error_t *code) {
    if (code != nullptr) {
        *code = result;
    }
    std::vector<std::string> found;
    if (names == nullptr) {
        EXPECT_NE(result, VYN_SUCCESS) << "a success without an array";
        return found;
    }
    // `count` leaves out the closing null: with two names, names[2] is the null checked below. The
    // strings are copied here because the single release frees them together with the array.
    for (uint64_t n = 0; n < count; ++n) {
        found.emplace_back(names[n]);
    }
    EXPECT_EQ(names[count], nullptr) << "the array does not end with null";
    EXPECT_EQ(vyn_release(handle, names), VYN_SUCCESS);
    return found;
}

} // namespace

std::vector<std::string> tags_of(vyn_handle_t handle, const std::string &alias, vyn_error_t *code) {
    const char *const *names = nullptr;
    uint64_t count = 0;
    vyn_error_t result = vyn_get_tags(handle, alias.c_str(), &names, &count);
    return take_names(handle, result, names, count, code);
}

std::vector<std::string> tagged_with(vyn_handle_t handle, const std::string &tag,
                                     vyn_error_t *code) {
    const char *const *names = nullptr;
    uint64_t count = 0;
    vyn_error_t result = vyn_get_tagged(handle, tag.c_str(), &names, &count);
    return take_names(handle, result, names, count, code);
}

const char *kind_name(Kind kind) {
    switch (kind) {
    case Kind::missing:
        return "missing";
    case Kind::blob:
        return "blob";
    case Kind::integer:
        return "integer";
    case Kind::tag:
        return "tag";
    }
    // Reached only by a value outside the enumerators. With no default case, the compiler can warn
    // when a new kind is not handled.
    return "?";
}

// Sets up an entry of the given kind. A failed ASSERT leaves only this function, so the calling
// test runs on unless it checks for a fatal failure itself.
void make_entry(vyn_handle_t handle, const std::string &alias, Kind kind) {
    const std::string old = "old content";
    switch (kind) {
    case Kind::missing:
        // Nothing is removed here, so the alias must not exist beforehand.
        break;
    case Kind::blob:
        ASSERT_EQ(vyn_blob_put(handle, alias.c_str(), old.data(), old.size(), 0), VYN_SUCCESS);
        break;
    case Kind::integer:
        ASSERT_EQ(vyn_int_put(handle, alias.c_str(), 7, 0), VYN_SUCCESS);
        break;
    case Kind::tag: {
        // A tag comes into being by being attached to something. For alias "t" this also leaves a
        // blob "t.carrier", which tests that count entries must allow for.
        std::string carrier = alias + ".carrier";
        ASSERT_EQ(vyn_blob_put(handle, carrier.c_str(), "", 0, 0), VYN_SUCCESS);
        ASSERT_EQ(vyn_attach_tag(handle, carrier.c_str(), alias.c_str()), VYN_SUCCESS);
        break;
    }
    }
}

// Gives -1 for an absent alias, so a test can compare presence and type in one value. Any other
// error fails the test but still returns a value.
int32_t entry_type(vyn_handle_t handle, const std::string &alias) {
    vyn_entry_metadata_t metadata{};
    vyn_error_t code = vyn_get_metadata(handle, alias.c_str(), &metadata);
    if (code == VYN_ALIAS_NOT_FOUND) {
        return -1;
    }
    EXPECT_EQ(code, VYN_SUCCESS);
    return metadata.entry_type;
}

// Only for a handle connected to the embedded engine, since the pointer is dereferenced without a
// check; the helpers below try redis_of first. The reference does not keep the cluster alive, so
// the handle must stay connected while it is used.
vyn::Cluster &cluster_of(vyn_handle_t handle) {
    return *embedded_cluster(handle);
}

namespace {

// Null for an unknown handle or another engine, which is how the storage checks choose their
// branch. The raw pointer owns nothing: it relies on the session, so the handle must stay open
// while it is used.
vyn::RedisEngine *redis_of(vyn_handle_t handle) {
    std::shared_ptr<vyn::Session> session = vyn::find_session(handle);
    return session ? dynamic_cast<vyn::RedisEngine *>(vyn::session_engine(*session).get())
                   : nullptr;
}

// One command on the node of `key`; fails the test when it gets no reply.
vyn::Reply redis_command(vyn::RedisEngine &engine, const std::string &key,
                         std::initializer_list<std::string_view> parts) {
    std::vector<vyn::Command> commands(1);
    for (std::string_view part : parts) {
        commands[0] << part;
    }
    std::vector<vyn::Routed> items;
    // Commands and keys go in parallel, one key for the one command, and the key only decides the
    // node. It is not added to the command, so callers also name it among `parts`.
    engine.run_routed(commands, {&key}, items);
    EXPECT_TRUE(items[0].reply) << items[0].failure.reason;
    // The expectation above does not stop the function, so a null reply can be returned and
    // callers must test it before reading.
    return std::move(items[0].reply);
}

std::vector<std::string> redis_keys(vyn::RedisEngine &engine, const char *pattern) {
    std::vector<std::string> keys;
    // Keys are spread over the primaries and SCAN covers only the node it is sent to, so each one
    // is walked with its own cursor.
    for (vyn::RedisNode *node : engine.primaries()) {
        std::string cursor = "0";
        // Cursor "0" both starts a scan and marks its end, hence the test after the first call. A
        // reply may hold no keys and still not be the last, so only the cursor ends the loop.
        do {
            vyn::Command scan;
            scan << "SCAN" << cursor << "MATCH" << pattern << "COUNT"
                 << "1000";
            vyn::Failure failure;
            vyn::Reply reply = node->call(scan, failure);
            if (!reply || reply->type != REDIS_REPLY_ARRAY) {
                ADD_FAILURE() << "SCAN failed: " << failure.reason;
                // The keys found so far are returned, but the test has already been marked as
                // failed.
                return keys;
            }
            // Copied into a string because the next command needs the cursor after this reply has
            // been freed.
            cursor = std::string(vyn::reply_text(reply->element[0]));
            for (std::size_t n = 0; n < reply->element[1]->elements; ++n) {
                keys.emplace_back(vyn::reply_text(reply->element[1]->element[n]));
            }
        } while (cursor != "0");
    }
    return keys;
}

std::string redis_broken_links(vyn::RedisEngine &engine) {
    // A link is the entry's (its tags hash naming the tag's incarnation);
    // a live one must be in the tag's index too, or the tag's readers miss it.
    std::string broken;
    for (const std::string &key : redis_keys(engine, "vyn:g:*")) {
        std::string alias = vyn::alias_of_key(key);
        vyn::Reply links = redis_command(engine, key, {"HGETALL", key});
        // HGETALL answers with fields and values in turn, so two links make four elements, read at
        // n = 0 and n = 2. The field is the tag's name, the value the incarnation it was linked
        // to.
        for (std::size_t n = 0; links && n + 1 < links->elements; n += 2) {
            std::string tag(vyn::reply_text(links->element[n]));
            std::string incarnation(vyn::reply_text(links->element[n + 1]));
            vyn::EntryKeys tag_keys = vyn::keys_of(tag);
            vyn::Reply found = redis_command(engine, tag_keys.entry, {"HGET", tag_keys.entry, "n"});
            if (!found || vyn::reply_text(found.get()) != incarnation) {
                continue; // a link to a tag since gone: reads drop it
            }
            vyn::Reply indexed =
                redis_command(engine, tag_keys.tagged, {"HEXISTS", tag_keys.tagged, alias});
            // HEXISTS answers 1 when the field is there; a missing reply counts as broken too, so
            // a failed command cannot pass for a sound link.
            if (!indexed || indexed->integer != 1) {
                broken += alias + " -> " + tag + "; ";
            }
        }
    }
    return broken;
}

} // namespace

std::vector<std::string> networked_keys(vyn_handle_t handle, const char *pattern) {
    vyn::RedisEngine *engine = redis_of(handle);
    if (engine == nullptr) {
        ADD_FAILURE() << "the handle is not connected to a networked cluster";
        return {};
    }
    return redis_keys(*engine, pattern);
}

// Null when the handle is on another engine or the command got no reply; the test is failed in
// both cases but goes on, so check the reply before using it.
vyn::Reply networked_command(vyn_handle_t handle, const std::string &key,
                             std::initializer_list<std::string_view> parts) {
    vyn::RedisEngine *engine = redis_of(handle);
    if (engine == nullptr) {
        ADD_FAILURE() << "the handle is not connected to a networked cluster";
        return nullptr;
    }
    return redis_command(*engine, key, parts);
}

// Looks in the storage itself instead of asking through the public calls, so a test can tell an
// entry that is really gone from one that is merely not reported.
bool stored(vyn_handle_t handle, const std::string &alias) {
    if (vyn::RedisEngine *engine = redis_of(handle)) {
        std::string key = vyn::keys_of(alias).entry;
        vyn::Reply reply = redis_command(*engine, key, {"EXISTS", key});
        return reply && reply->integer == 1;
    }
    return cluster_of(handle).read([&](const vyn::Entries &e) { return e.count(alias) != 0; });
}

// Tags are entries of their own, so they count as well: one blob with one tag makes two.
std::size_t stored_count(vyn_handle_t handle) {
    if (vyn::RedisEngine *engine = redis_of(handle)) {
        return redis_keys(*engine, "vyn:e:*").size();
    }
    return cluster_of(handle).read([](const vyn::Entries &e) { return e.size(); });
}

// Empty when the links hold; otherwise a list of the broken ones for the failure message. On Redis
// only the way from entry to tag is checked, and links to a tag that is gone or was made anew are
// passed over. The embedded check goes both ways and accepts no link to a missing entry.
std::string broken_links(vyn_handle_t handle) {
    if (vyn::RedisEngine *engine = redis_of(handle)) {
        return redis_broken_links(*engine);
    }
    return cluster_of(handle).read([](const vyn::Entries &entries) {
        std::string broken;
        for (const auto &[alias, entry] : entries) {
            // Tags live in the same map as the entries that carry them. If "a" lists tag "t" but
            // "t" is absent or does not list "a", this adds "a -> t; ".
            for (const std::string &tag : entry.tags) {
                auto found = entries.find(tag);
                if (found == entries.end() || found->second.tagged.count(alias) == 0) {
                    broken += alias + " -> " + tag + "; ";
                }
            }
            // The reverse way: if "t" lists carrier "a" but "a" does not list "t", this adds "t <-
            // a; ".
            for (const std::string &carrier : entry.tagged) {
                auto found = entries.find(carrier);
                if (found == entries.end() || found->second.tags.count(alias) == 0) {
                    broken += alias + " <- " + carrier + "; ";
                }
            }
        }
        return broken;
    });
}

int64_t now_ms() {
    using namespace std::chrono;
    // Wall-clock time since the epoch, not a steady clock, so a change of the system's time shifts
    // it.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace vyn_testing
