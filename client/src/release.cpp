#include "release.h"
#include "calls.h"
#include "logging.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace vyn {

namespace {

// A copy of bytes is held as the bare array, so that handing one out costs
// no shared_ptr control block; anything else is held through `keep`.
struct Allocation {
    uint64_t owner = 0;
    std::shared_ptr<const void> keep;
    std::unique_ptr<char[]> bytes;
};

// Split by address so that threads handing out and releasing buffers rarely
// meet on one mutex.
constexpr std::size_t kShards = 16;

struct Shard {
    std::mutex mutex;
    std::unordered_map<const void *, Allocation> live;
};

struct Allocations {
    Shard shards[kShards];
};

Allocations &allocations() {
    static Allocations instance;
    return instance;
}

Shard &shard_of(const void *pointer) {
    auto bits = reinterpret_cast<uintptr_t>(pointer);
    return allocations().shards[(bits >> 4 ^ bits >> 12) % kShards];
}

struct TextArray {
    std::vector<std::string> texts;
    std::vector<const char *> pointers;
};

// Freed by the caller after the shard's lock is let go: a destructor may
// take other locks of the library.
void insert(const void *pointer, Allocation allocation) {
    Shard &shard = shard_of(pointer);
    Allocation replaced;
    std::lock_guard<std::mutex> lock(shard.mutex);
    Allocation &slot = shard.live[pointer];
    replaced = std::move(slot);
    slot = std::move(allocation);
}

} // namespace

void register_allocation(const void *pointer, uint64_t owner, std::shared_ptr<const void> keep) {
    Allocation allocation;
    allocation.owner = owner;
    allocation.keep = std::move(keep);
    insert(pointer, std::move(allocation));
}

const void *hand_out_bytes(uint64_t owner, const void *data, std::size_t size) {
    std::unique_ptr<char[]> copy(new char[size + 1]);
    if (size > 0) {
        std::memcpy(copy.get(), data, size);
    }
    copy[size] = '\0';
    return hand_out_byte_array(owner, std::move(copy));
}

const void *hand_out_byte_array(uint64_t owner, std::unique_ptr<char[]> bytes) {
    const char *pointer = bytes.get();
    Allocation allocation;
    allocation.owner = owner;
    allocation.bytes = std::move(bytes);
    insert(pointer, std::move(allocation));
    return pointer;
}

const char *const *hand_out_texts(uint64_t owner, const std::vector<std::string> &texts) {
    auto array = std::make_unique<TextArray>();
    array->texts = texts;
    for (const std::string &text : array->texts) {
        array->pointers.push_back(text.c_str());
    }
    array->pointers.push_back(nullptr);
    const char *const *pointer = array->pointers.data();
    register_allocation(pointer, owner, std::shared_ptr<const TextArray>(std::move(array)));
    return pointer;
}

bool release_allocation(const void *pointer) {
    if (pointer == nullptr) {
        return false;
    }
    Allocation released;
    Shard &shard = shard_of(pointer);
    std::lock_guard<std::mutex> lock(shard.mutex);
    auto found = shard.live.find(pointer);
    if (found == shard.live.end()) {
        return false;
    }
    released = std::move(found->second);
    shard.live.erase(found);
    return true;
}

void release_allocations_of(uint64_t owner) {
    std::vector<Allocation> released;
    for (Shard &shard : allocations().shards) {
        std::lock_guard<std::mutex> lock(shard.mutex);
        for (auto it = shard.live.begin(); it != shard.live.end();) {
            if (it->second.owner == owner) {
                released.push_back(std::move(it->second));
                it = shard.live.erase(it);
            } else {
                ++it;
            }
        }
    }
}

uint64_t live_allocation_count() {
    uint64_t count = 0;
    for (Shard &shard : allocations().shards) {
        std::lock_guard<std::mutex> lock(shard.mutex);
        count += shard.live.size();
    }
    return count;
}

} // namespace vyn

using namespace vyn;

vyn_error_t vyn_release(vyn_handle_t handle, const void *pointer) {
    return api_call(
        "vyn_release", handle,
        [&] {
            return Args{arg_handle("handle", handle), arg_pointer("pointer", pointer)};
        },
        [&](Call &) { return release_allocation(pointer) ? VYN_SUCCESS : VYN_UNKNOWN_POINTER; });
}
