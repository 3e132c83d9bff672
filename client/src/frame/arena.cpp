#include "arena.h"

#include <algorithm>
#include <cstring>

namespace vyn {

char *Arena::allocate(std::size_t size) {
    constexpr std::size_t kLargestBlock = 1024 * 1024;
    if (size > block_size_ / 4) {
        // Large copies get a block of their own; the current one goes on.
        blocks_.emplace_back(new char[size]);
        return blocks_.back().get();
    }
    if (size > left_) {
        blocks_.emplace_back(new char[block_size_]);
        next_ = blocks_.back().get();
        left_ = block_size_;
        // Blocks grow with the arena, so a large result takes few of them.
        block_size_ = std::min(block_size_ * 2, kLargestBlock);
    }
    char *pointer = next_;
    next_ += size;
    left_ -= size;
    return pointer;
}

const char *Arena::copy(const void *data, std::size_t size) {
    char *copy = allocate(size + 1);
    if (size > 0) {
        std::memcpy(copy, data, size);
    }
    copy[size] = '\0';
    return copy;
}

} // namespace vyn
