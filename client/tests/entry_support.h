// Helpers of the entry, tag and batch tests.
#ifndef VYN_ENTRY_SUPPORT_H
#define VYN_ENTRY_SUPPORT_H

#include "cluster.h"
#include "redis_node.h"
#include "errors.h"
#include "session.h"
#include "support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vyn_testing {

// The networked cluster the entry tests run on (VYN_TEST_URI), or empty.
std::string networked_uri();

// A handle connected to a cluster of its own, or to the networked one.
class Connected : public LibraryTest {
  protected:
    void SetUp() override;
    Handle handle;
};

// The bytes of a std::string as (pointer, length) arguments.
inline const void *data_of(const std::string &text) {
    return text.data();
}

// What a call handing out content gave: its code and a copy of the content,
// the buffer already given back. `handed_out` says whether there was one.
struct Content {
    vyn_error_t code = 0;
    bool handed_out = false;
    std::string bytes;
};

Content blob_get(vyn_handle_t handle, const std::string &alias);
Content blob_get_and_remove(vyn_handle_t handle, const std::string &alias);
Content blob_get_and_update(vyn_handle_t handle, const std::string &alias,
                            const std::string &content, int64_t expiry_ms = 0);
Content blob_cas(vyn_handle_t handle, const std::string &alias, const std::string &content,
                 const std::string &comparand, int64_t expiry_ms = 0);
// Takes over a buffer a call handed out: copies it and gives it back.
Content take_content(vyn_handle_t handle, vyn_error_t code, const void *bytes, uint64_t length);

// Names of get_tags/get_tagged, the array given back; code through `code`.
std::vector<std::string> tags_of(vyn_handle_t handle, const std::string &alias,
                                 vyn_error_t *code = nullptr);
std::vector<std::string> tagged_with(vyn_handle_t handle, const std::string &tag,
                                     vyn_error_t *code = nullptr);

// The kinds an alias can be set up as.
enum class Kind { missing, blob, integer, tag };
const char *kind_name(Kind kind);
// Makes `alias` an entry of that kind (a tag by attaching it to a helper entry).
void make_entry(vyn_handle_t handle, const std::string &alias, Kind kind);
// The kind metadata reports, or -1 when the entry is absent.
int32_t entry_type(vyn_handle_t handle, const std::string &alias);

// A command of the networked cluster's own, sent to the node of `key`.
vyn::Reply networked_command(vyn_handle_t handle, const std::string &key,
                             std::initializer_list<std::string_view> parts);

// The networked cluster's keys matching a SCAN pattern, on every primary.
std::vector<std::string> networked_keys(vyn_handle_t handle, const char *pattern);

// The cluster's own data, to see what is kept in memory.
vyn::Cluster &cluster_of(vyn_handle_t handle);
// Whether the alias is still held in memory, live or expired.
bool stored(vyn_handle_t handle, const std::string &alias);
std::size_t stored_count(vyn_handle_t handle);
// Empty when every tag link has its counterpart and links only entries held.
std::string broken_links(vyn_handle_t handle);

int64_t now_ms();

} // namespace vyn_testing

#endif
