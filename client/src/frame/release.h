// Everything handed out to callers, until vyn_release() or vyn_close().
#ifndef VYN_RELEASE_H
#define VYN_RELEASE_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vyn {

// Records `pointer` as handed out through the handle of serial `owner` (0:
// no handle, kept until released); `keep` owns the memory, and dropping it
// is the release. A pointer already
// registered is replaced and its earlier allocation freed.
void register_allocation(const void *pointer, uint64_t owner, std::shared_ptr<const void> keep);

// Hands out an object the caller gives back by its address.
template <typename T> T *hand_out(uint64_t owner, std::unique_ptr<T> object) {
    T *pointer = object.get();
    register_allocation(pointer, owner, std::shared_ptr<const void>(std::move(object)));
    return pointer;
}

// A copy of `size` bytes, NUL-terminated beyond them; non-null even when empty.
const void *hand_out_bytes(uint64_t owner, const void *data, std::size_t size);

// Bytes from malloc, as the registry frees them.
struct FreeBytes {
    void operator()(char *bytes) const { std::free(bytes); }
};
using ByteArray = std::unique_ptr<char[], FreeBytes>;
// A copy of `size` bytes followed by a NUL; throws std::bad_alloc.
ByteArray copy_of_bytes(const void *data, std::size_t size);

// Hands out a NUL-terminated array of bytes the caller gives back by its address.
const void *hand_out_byte_array(uint64_t owner, ByteArray bytes);

// An array of copies of `texts`, with a null pointer after the last one.
const char *const *hand_out_texts(uint64_t owner, const std::vector<std::string> &texts);

// False when `pointer` is not live (null, unknown, or released before).
bool release_allocation(const void *pointer);

// Frees everything still held through the handle of serial `owner`.
void release_allocations_of(uint64_t owner);

uint64_t live_allocation_count();

} // namespace vyn

#endif
