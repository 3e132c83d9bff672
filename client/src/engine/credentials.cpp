/*
 * Keeps a secret in one NUL-terminated heap buffer and zeroes it before it is freed or replaced.
 */
#include "credentials.h"

#include <cstring>
#include <string.h>

namespace vyn {

void wipe_bytes(void *data, std::size_t size) {
    if (data != nullptr && size != 0) {
        explicit_bzero(data, size);
    }
}

void Secret::assign(const char *text, std::size_t length) {
    // The old buffer goes first, so text must not point into this object's own secret.
    wipe();
    data_.reset(new char[length + 1]);
    std::memcpy(data_.get(), text, length);
    data_[length] = '\0';
    size_ = length;
}

void Secret::wipe() {
    if (data_) {
        wipe_bytes(data_.get(), size_ + 1);
        data_.reset();
    }
    size_ = 0;
}

bool Secret::equals(const char *text, std::size_t length) const {
    return data_ && length == size_ && std::memcmp(data_.get(), text, length) == 0;
}

} // namespace vyn
