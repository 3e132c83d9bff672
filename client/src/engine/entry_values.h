// Values every engine reads and hands out the same way: argument checks,
// the clock, and copies of bytes handed to the caller.
#ifndef VYN_ENTRY_VALUES_H
#define VYN_ENTRY_VALUES_H

#include "arena.h"
#include "release.h"
#include "vyn_api.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vyn {

// Wall clock, ms since the Unix epoch.
int64_t now_ms();

// VYN_SUCCESS, VYN_INVALID_ARGUMENT (null) or VYN_EMPTY_ALIAS.
inline vyn_error_t check_alias(const char *alias) {
    if (alias == nullptr) {
        return VYN_INVALID_ARGUMENT;
    }
    return *alias == '\0' ? VYN_EMPTY_ALIAS : VYN_SUCCESS;
}
// 0 or not before `now`; otherwise VYN_EXPIRY_IN_PAST.
vyn_error_t check_expiry(int64_t expiry_ms, int64_t now);
// Null only with length 0 (empty content).
inline bool valid_bytes(const void *data, uint64_t length) {
    return data != nullptr || length == 0;
}
std::string_view bytes_view(const void *data, uint64_t length);

// Bytes copied out of an entry under the lock and handed out after it.
struct Bytes {
    ByteArray data; // size + 1 bytes, NUL-terminated
    std::size_t size = 0;
    Arena *arena = nullptr;       // when set, the copy goes there instead of `data`
    const char *placed = nullptr; // the copy in `arena`, NUL-terminated
};
Bytes copy_bytes(std::string_view content);
// A copy into out.arena when there is one, otherwise into out.data.
void copy_into(Bytes &out, std::string_view content);
// Registers the copy as handed out through the handle of serial `owner`.
const void *hand_out_copy(uint64_t owner, Bytes bytes);

// Stable 256-bit identifier of an alias.
void alias_id(const std::string &alias, uint64_t id[4]);

} // namespace vyn

#endif
