#include "release.h"
#include "calls.h"
#include "logging.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace vyn {

namespace {

// What one handed-out pointer holds. A copy of bytes is a bare malloc'd
// array, so that handing one out costs no control block; anything else is
// held through `keep`. Released, it is freed by its destructor, which the
// callers let run after the shard's lock is let go: a destructor may take
// other locks of the library.
struct Allocation {
    uint64_t owner = 0;
    char *bytes = nullptr;
    std::shared_ptr<const void> keep;

    Allocation() = default;
    Allocation(Allocation &&other) noexcept
        : owner(other.owner), bytes(std::exchange(other.bytes, nullptr)),
          keep(std::move(other.keep)) {}
    Allocation &operator=(Allocation &&other) noexcept {
        std::swap(owner, other.owner);
        std::swap(bytes, other.bytes);
        keep.swap(other.keep);
        return *this;
    }
    ~Allocation() { std::free(bytes); }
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
    // Records the pointer; what it held before, if anything, moves to
    // `replaced`.
    void put(const void *pointer, uint64_t owner, char *bytes, std::shared_ptr<const void> keep,
             Allocation &replaced) {
        if (count_ != 0) {
            std::size_t i = locate(pointer);
            if (i != kNone) {
                replaced = std::move(slots_[i].allocation);
                slots_[i].allocation.owner = owner;
                slots_[i].allocation.bytes = bytes;
                slots_[i].allocation.keep = std::move(keep);
                return;
            }
        }
        if ((count_ + 1) * 2 > slots_.size()) {
            grow();
        }
        Slot &slot = slots_[free_slot(pointer)];
        slot.pointer = pointer;
        slot.allocation.owner = owner;
        slot.allocation.bytes = bytes;
        slot.allocation.keep = std::move(keep);
        ++count_;
    }

    bool take(const void *pointer, Allocation &taken) {
        std::size_t i = count_ == 0 ? kNone : locate(pointer);
        if (i == kNone) {
            return false;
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
                slots_[i].pointer = slots_[j].pointer;
                slots_[i].allocation = std::move(slots_[j].allocation);
                i = j;
            }
        }
        slots_[i].pointer = nullptr;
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
    // A free slot's allocation is empty: take() leaves it so.
    struct Slot {
        const void *pointer = nullptr;
        Allocation allocation;
    };
    static constexpr std::size_t kNone = ~std::size_t{0};

    std::size_t home(const void *pointer) const {
        return mix_address(pointer) & (slots_.size() - 1);
    }
    std::size_t next(std::size_t i) const { return (i + 1) & (slots_.size() - 1); }

    std::size_t locate(const void *pointer) const {
        for (std::size_t i = home(pointer);; i = next(i)) {
            if (slots_[i].pointer == pointer) {
                return i;
            }
            if (slots_[i].pointer == nullptr) {
                return kNone;
            }
        }
    }

    std::size_t free_slot(const void *pointer) const {
        std::size_t i = home(pointer);
        while (slots_[i].pointer != nullptr) {
            i = next(i);
        }
        return i;
    }

    void grow() {
        std::vector<Slot> old(std::max<std::size_t>(16, slots_.size() * 2));
        old.swap(slots_);
        for (Slot &slot : old) {
            if (slot.pointer != nullptr) {
                Slot &moved = slots_[free_slot(slot.pointer)];
                moved.pointer = slot.pointer;
                moved.allocation = std::move(slot.allocation);
            }
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

// Held for a few dozen instructions at a time (a probe and a store), where
// a mutex's own bookkeeping would cost more than the work; waiting threads
// yield rather than spin for long.
class SpinLock {
  public:
    void lock() {
        while (locked_.exchange(true, std::memory_order_acquire)) {
            while (locked_.load(std::memory_order_relaxed)) {
                std::this_thread::yield();
            }
        }
    }
    void unlock() { locked_.store(false, std::memory_order_release); }

  private:
    std::atomic<bool> locked_{false};
};

// Split by address so that threads handing out and releasing buffers rarely
// meet on one lock.
constexpr std::size_t kShards = 16;

struct Shard {
    SpinLock lock;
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

void insert(const void *pointer, uint64_t owner, char *bytes, std::shared_ptr<const void> keep) {
    Shard &shard = shard_of(pointer);
    Allocation replaced;
    std::lock_guard<SpinLock> lock(shard.lock);
    shard.live.put(pointer, owner, bytes, std::move(keep), replaced);
}

} // namespace

void register_allocation(const void *pointer, uint64_t owner, std::shared_ptr<const void> keep) {
    insert(pointer, owner, nullptr, std::move(keep));
}

ByteArray copy_of_bytes(const void *data, std::size_t size) {
    ByteArray copy(static_cast<char *>(std::malloc(size + 1)));
    if (!copy) {
        throw std::bad_alloc();
    }
    if (size > 0) {
        std::memcpy(copy.get(), data, size);
    }
    copy[size] = '\0';
    return copy;
}

const void *hand_out_bytes(uint64_t owner, const void *data, std::size_t size) {
    return hand_out_byte_array(owner, copy_of_bytes(data, size));
}

const void *hand_out_byte_array(uint64_t owner, ByteArray bytes) {
    char *pointer = bytes.get();
    insert(pointer, owner, pointer, nullptr);
    bytes.release(); // the registry frees it from here on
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
    std::lock_guard<SpinLock> lock(shard.lock);
    return shard.live.take(pointer, released);
}

void release_allocations_of(uint64_t owner) {
    std::vector<Allocation> released;
    for (Shard &shard : allocations().shards) {
        std::lock_guard<SpinLock> lock(shard.lock);
        shard.live.take_owned_by(owner, released);
    }
}

uint64_t live_allocation_count() {
    uint64_t count = 0;
    for (Shard &shard : allocations().shards) {
        std::lock_guard<SpinLock> lock(shard.lock);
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
