#include "release.h"
#include "calls.h"
#include "logging.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace vyn {

namespace {

// A copy of bytes is held as the bare array, so that handing one out costs
// no shared_ptr control block; anything else is held through `keep`.
struct Allocation {
    uint64_t owner = 0;
    std::shared_ptr<const void> keep;
    std::unique_ptr<char[]> bytes;
};

uint64_t mix_address(const void *pointer) {
    auto x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdu;
    return x ^ (x >> 29);
}

// Open addressing by address: every get hands a buffer out and takes it
// back, and a node-based map would allocate and free a node each time.
// Linear probing, at most half full, deletion by shifting back, so no
// tombstones build up.
class AddressTable {
  public:
    Allocation *find(const void *pointer) {
        if (count_ == 0) {
            return nullptr;
        }
        for (std::size_t i = home(pointer);; i = next(i)) {
            if (slots_[i].pointer == pointer) {
                return &slots_[i].allocation;
            }
            if (slots_[i].pointer == nullptr) {
                return nullptr;
            }
        }
    }

    // The allocation the pointer held before, if any, comes back in `replaced`.
    void put(const void *pointer, Allocation allocation, Allocation &replaced) {
        if (Allocation *found = find(pointer)) {
            replaced = std::exchange(*found, std::move(allocation));
            return;
        }
        if ((count_ + 1) * 2 > slots_.size()) {
            grow();
        }
        place(pointer, std::move(allocation));
        ++count_;
    }

    bool take(const void *pointer, Allocation &taken) {
        if (count_ == 0) {
            return false;
        }
        std::size_t i = home(pointer);
        while (slots_[i].pointer != pointer) {
            if (slots_[i].pointer == nullptr) {
                return false;
            }
            i = next(i);
        }
        taken = std::move(slots_[i].allocation);
        // Shift back every later slot of the run whose home does not lie
        // between the hole and itself.
        for (std::size_t j = next(i);; j = next(j)) {
            if (slots_[j].pointer == nullptr) {
                break;
            }
            std::size_t h = home(slots_[j].pointer);
            bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
            if (!stays) {
                slots_[i] = std::move(slots_[j]);
                i = j;
            }
        }
        slots_[i] = Slot();
        --count_;
        return true;
    }

    // Moves every allocation of `owner` into `out`.
    void take_owned_by(uint64_t owner, std::vector<Allocation> &out) {
        std::vector<const void *> pointers;
        for (const Slot &slot : slots_) {
            if (slot.pointer != nullptr && slot.allocation.owner == owner) {
                pointers.push_back(slot.pointer);
            }
        }
        for (const void *pointer : pointers) {
            out.emplace_back();
            take(pointer, out.back());
        }
    }

    std::size_t size() const { return count_; }

  private:
    struct Slot {
        const void *pointer = nullptr;
        Allocation allocation;
    };

    std::size_t home(const void *pointer) const {
        return mix_address(pointer) & (slots_.size() - 1);
    }
    std::size_t next(std::size_t i) const { return (i + 1) & (slots_.size() - 1); }

    void place(const void *pointer, Allocation allocation) {
        std::size_t i = home(pointer);
        while (slots_[i].pointer != nullptr) {
            i = next(i);
        }
        slots_[i].pointer = pointer;
        slots_[i].allocation = std::move(allocation);
    }

    void grow() {
        std::vector<Slot> old(std::max<std::size_t>(16, slots_.size() * 2));
        old.swap(slots_);
        for (Slot &slot : old) {
            if (slot.pointer != nullptr) {
                place(slot.pointer, std::move(slot.allocation));
            }
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// Split by address so that threads handing out and releasing buffers rarely
// meet on one mutex.
constexpr std::size_t kShards = 16;

struct Shard {
    std::mutex mutex;
    AddressTable live;
};

struct Allocations {
    Shard shards[kShards];
};

Allocations &allocations() {
    static Allocations instance;
    return instance;
}

Shard &shard_of(const void *pointer) {
    return allocations().shards[(mix_address(pointer) >> 56) % kShards];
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
    shard.live.put(pointer, std::move(allocation), replaced);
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
    return shard.live.take(pointer, released);
}

void release_allocations_of(uint64_t owner) {
    std::vector<Allocation> released;
    for (Shard &shard : allocations().shards) {
        std::lock_guard<std::mutex> lock(shard.mutex);
        shard.live.take_owned_by(owner, released);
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
