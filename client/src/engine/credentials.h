// Who a handle acts as on a cluster that has users.
#ifndef VYN_CREDENTIALS_H
#define VYN_CREDENTIALS_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vyn {

// Holds a secret and wipes it before its memory is given back.
class Secret {
  public:
    Secret() = default;
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;
    ~Secret() { wipe(); }

    void assign(const char *text, std::size_t length);
    void wipe();
    bool equals(const char *text, std::size_t length) const;
    std::size_t size() const { return size_; }
    std::string_view view() const { return std::string_view(data_.get(), size_); }

  private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

// Set once, then shared by the handle and its engine until replaced; the
// secret is wiped when the last of them lets go.
struct Credentials {
    std::string user_name;
    Secret secret_key;
};

// Overwrites bytes that held a secret, in a way the compiler keeps.
void wipe_bytes(void *data, std::size_t size);

} // namespace vyn

#endif
