/*
 * Supplies the clock, the expiry check, the byte copies and the alias identifiers that engines
 * share. Content comes in as a view, is copied by copy_bytes() or copy_into(), and hand_out_copy()
 * then passes an owned copy to the caller.
 */
#include "entry_values.h"

#include <chrono>

namespace vyn {

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

vyn_error_t check_expiry(int64_t expiry_ms, int64_t now) {
    // With now = 1000, an expiry of 999 is refused, while 1000 and 0 (none) pass.
    return expiry_ms != 0 && expiry_ms < now ? VYN_EXPIRY_IN_PAST : VYN_SUCCESS;
}

std::string_view bytes_view(const void *data, uint64_t length) {
    return data == nullptr ? std::string_view()
                           : std::string_view(static_cast<const char *>(data), length);
}

Bytes copy_bytes(std::string_view content) {
    Bytes bytes;
    bytes.data = copy_of_bytes(content.data(), content.size());
    bytes.size = content.size();
    return bytes;
}

void copy_into(Bytes &out, std::string_view content) {
    // Without an arena, out owns the copy; with one, out only points at it and out.data stays
    // untouched.
    if (out.arena == nullptr) {
        out = copy_bytes(content);
        return;
    }
    out.placed = out.arena->copy(content.data(), content.size());
    out.size = content.size();
}

const void *hand_out_copy(uint64_t owner, Bytes bytes) {
    return hand_out_byte_array(owner, std::move(bytes.data));
}

namespace {

uint64_t mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9u;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebu;
    return x ^ (x >> 31);
}

} // namespace

void alias_id(const std::string &alias, uint64_t id[4]) {
    // Four independently seeded FNV-1a lanes, each finished by a mixer.
    for (uint64_t lane = 0; lane < 4; ++lane) {
        // Seeds start from lane + 1 because mix(0) is 0.
        uint64_t hash = 0xcbf29ce484222325u ^ mix(lane + 1);
        for (unsigned char byte : alias) {
            hash ^= byte;
            hash *= 0x100000001b3u;
        }
        id[lane] = mix(hash ^ alias.size());
    }
}

} // namespace vyn
