// The client's own work per networked call, which timings on a shared
// machine hide: heap allocations counted here, instructions by callgrind
// (run.sh runs it once per loop, collecting only inside that loop).
//   calls URI COUNT
#include "vyn_api.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Every allocation of the process passes here, the library's and hiredis's
// included; glibc's own entry points do the work.
extern "C" void *__libc_malloc(std::size_t size);
extern "C" void *__libc_calloc(std::size_t count, std::size_t size);
extern "C" void *__libc_realloc(void *pointer, std::size_t size);

namespace {

long allocations = 0;

constexpr int kKeys = 100;

vyn_handle_t handle;
std::vector<std::string> aliases;
std::string content(100, 'v');

void fail(const char *what, vyn_error_t code) {
    std::fprintf(stderr, "calls: %s failed: %s\n", what, vyn_error(code));
    std::exit(1);
}

} // namespace

extern "C" void *malloc(std::size_t size) {
    ++allocations;
    return __libc_malloc(size);
}

extern "C" void *calloc(std::size_t count, std::size_t size) {
    ++allocations;
    return __libc_calloc(count, size);
}

extern "C" void *realloc(void *pointer, std::size_t size) {
    ++allocations;
    return __libc_realloc(pointer, size);
}

namespace {

void gets(int count) {
    for (int i = 0; i < count; ++i) {
        const void *bytes = nullptr;
        uint64_t length = 0;
        if (vyn_error_t code = vyn_blob_get(handle, aliases[i % kKeys].c_str(), &bytes, &length)) {
            fail("get", code);
        }
        vyn_release(handle, bytes);
    }
}

void updates(int count) {
    for (int i = 0; i < count; ++i) {
        vyn_error_t code =
            vyn_blob_update(handle, aliases[i % kKeys].c_str(), content.data(), content.size(), 0);
        if (code != VYN_SUCCESS && code != VYN_CREATED) {
            fail("update", code);
        }
    }
}

} // namespace

// The measured rounds, not inlined: callgrind collects by these names.
__attribute__((noinline)) void get_loop(int count) {
    gets(count);
}

__attribute__((noinline)) void update_loop(int count) {
    updates(count);
}

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: calls URI COUNT\n");
        return 2;
    }
    int count = std::atoi(argv[2]);
    handle = vyn_open_tcp();
    if (vyn_error_t code = vyn_connect(handle, argv[1])) {
        fail("connect", code);
    }
    for (int i = 0; i < kKeys; ++i) {
        aliases.push_back("calls.key." + std::to_string(i));
    }
    // The first round connects, loads the functions and grows the buffers.
    updates(kKeys);
    gets(kKeys);
    long before = allocations;
    get_loop(count);
    long gets = allocations - before;
    before = allocations;
    update_loop(count);
    long updates = allocations - before;
    std::printf("allocations per get %.2f, per update %.2f\n", double(gets) / count,
                double(updates) / count);
    vyn_close(handle);
    return 0;
}
