// Bump allocation for many small copies that are freed together.
#ifndef VYN_ARENA_H
#define VYN_ARENA_H

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace vyn {

// A block for many copies instead of an allocation each. What it hands out
// never moves, so pointers into it stay valid while the arena lives, also
// when the arena itself is moved.
class Arena {
  public:
    Arena() = default;
    // A moved-from arena starts empty rather than bumping into blocks it
    // no longer owns.
    Arena(Arena &&other) noexcept { *this = std::move(other); }
    Arena &operator=(Arena &&other) noexcept {
        blocks_ = std::move(other.blocks_);
        next_ = std::exchange(other.next_, nullptr);
        left_ = std::exchange(other.left_, 0);
        block_size_ = std::exchange(other.block_size_, kFirstBlock);
        other.blocks_.clear();
        return *this;
    }

    char *allocate(std::size_t size);
    // A copy of `size` bytes followed by a NUL.
    const char *copy(const void *data, std::size_t size);

  private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char *next_ = nullptr;
    std::size_t left_ = 0;
    static constexpr std::size_t kFirstBlock = 16 * 1024;
    std::size_t block_size_ = kFirstBlock;
};

} // namespace vyn

#endif
