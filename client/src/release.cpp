#include "release.h"
#include "calls.h"
#include "logging.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace vyn {

namespace {

struct Allocation {
    uint64_t owner;
    std::shared_ptr<const void> keep;
};

struct Allocations {
    std::mutex mutex;
    std::unordered_map<const void *, Allocation> live;
};

Allocations &allocations() {
    static Allocations instance;
    return instance;
}

struct TextArray {
    std::vector<std::string> texts;
    std::vector<const char *> pointers;
};

} // namespace

void register_allocation(const void *pointer, uint64_t owner, std::shared_ptr<const void> keep) {
    Allocations &a = allocations();
    std::shared_ptr<const void> replaced;
    std::lock_guard<std::mutex> lock(a.mutex);
    Allocation &slot = a.live[pointer];
    replaced = std::move(slot.keep);
    slot = Allocation{owner, std::move(keep)};
}

const void *hand_out_bytes(uint64_t owner, const void *data, std::size_t size) {
    std::unique_ptr<char[]> copy(new char[size + 1]);
    if (size > 0) {
        std::memcpy(copy.get(), data, size);
    }
    copy[size] = '\0';
    const char *pointer = copy.get();
    register_allocation(pointer, owner, std::shared_ptr<const char[]>(std::move(copy)));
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
    std::shared_ptr<const void> released;
    Allocations &a = allocations();
    std::lock_guard<std::mutex> lock(a.mutex);
    auto found = a.live.find(pointer);
    if (found == a.live.end()) {
        return false;
    }
    released = std::move(found->second.keep);
    a.live.erase(found);
    return true;
}

void release_allocations_of(uint64_t owner) {
    std::vector<std::shared_ptr<const void>> released;
    Allocations &a = allocations();
    std::lock_guard<std::mutex> lock(a.mutex);
    for (auto it = a.live.begin(); it != a.live.end();) {
        if (it->second.owner == owner) {
            released.push_back(std::move(it->second.keep));
            it = a.live.erase(it);
        } else {
            ++it;
        }
    }
}

uint64_t live_allocation_count() {
    Allocations &a = allocations();
    std::lock_guard<std::mutex> lock(a.mutex);
    return a.live.size();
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
