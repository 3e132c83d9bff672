#include "entry_support.h"
#include "embedded_support.h"
#include "session.h"

#include <chrono>

namespace vyn_testing {

void Connected::SetUp() {
    LibraryTest::SetUp();
    ASSERT_EQ(vyn_connect(handle, unique_uri("entries").c_str()), VYN_SUCCESS);
}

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
    return "?";
}

void make_entry(vyn_handle_t handle, const std::string &alias, Kind kind) {
    const std::string old = "old content";
    switch (kind) {
    case Kind::missing:
        break;
    case Kind::blob:
        ASSERT_EQ(vyn_blob_put(handle, alias.c_str(), old.data(), old.size(), 0), VYN_SUCCESS);
        break;
    case Kind::integer:
        ASSERT_EQ(vyn_int_put(handle, alias.c_str(), 7, 0), VYN_SUCCESS);
        break;
    case Kind::tag: {
        std::string carrier = alias + ".carrier";
        ASSERT_EQ(vyn_blob_put(handle, carrier.c_str(), "", 0, 0), VYN_SUCCESS);
        ASSERT_EQ(vyn_attach_tag(handle, carrier.c_str(), alias.c_str()), VYN_SUCCESS);
        break;
    }
    }
}

int32_t entry_type(vyn_handle_t handle, const std::string &alias) {
    vyn_entry_metadata_t metadata{};
    vyn_error_t code = vyn_get_metadata(handle, alias.c_str(), &metadata);
    if (code == VYN_ALIAS_NOT_FOUND) {
        return -1;
    }
    EXPECT_EQ(code, VYN_SUCCESS);
    return metadata.entry_type;
}

vyn::Cluster &cluster_of(vyn_handle_t handle) {
    return *embedded_cluster(handle);
}

bool stored(vyn_handle_t handle, const std::string &alias) {
    return cluster_of(handle).read([&](const vyn::Entries &e) { return e.count(alias) != 0; });
}

std::size_t stored_count(vyn_handle_t handle) {
    return cluster_of(handle).read([](const vyn::Entries &e) { return e.size(); });
}

std::string broken_links(vyn_handle_t handle) {
    return cluster_of(handle).read([](const vyn::Entries &entries) {
        std::string broken;
        for (const auto &[alias, entry] : entries) {
            for (const std::string &tag : entry.tags) {
                auto found = entries.find(tag);
                if (found == entries.end() || found->second.tagged.count(alias) == 0) {
                    broken += alias + " -> " + tag + "; ";
                }
            }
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
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace vyn_testing
