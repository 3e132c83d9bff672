// The shared library unloaded and loaded again, as across a PHP module
// restart: its state must still be there and usable.
#include "vyn_api.h"
#include "vyn_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>

namespace {

// The functions this test needs from one loaded copy of the library.
struct Library {
    void *module = nullptr;
    decltype(&vyn_open_tcp) open_tcp = nullptr;
    decltype(&vyn_connect) connect = nullptr;
    decltype(&vyn_close) close = nullptr;
    decltype(&vyn_purge_all) purge_all = nullptr;
    decltype(&vyn_log_add_callback) log_add_callback = nullptr;
    decltype(&vyn_log_remove_callback) log_remove_callback = nullptr;
    decltype(&vyn_test_open_handles) open_handles = nullptr;
    decltype(&vyn_test_log_callbacks) log_callbacks = nullptr;
};

template <typename F> void bind(void *module, const char *name, F &function) {
    function = reinterpret_cast<F>(dlsym(module, name));
    ASSERT_NE(function, nullptr) << name;
}

void load(Library &lib) {
    lib.module = dlopen(VYN_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib.module, nullptr) << dlerror();
    bind(lib.module, "vyn_open_tcp", lib.open_tcp);
    bind(lib.module, "vyn_connect", lib.connect);
    bind(lib.module, "vyn_close", lib.close);
    bind(lib.module, "vyn_purge_all", lib.purge_all);
    bind(lib.module, "vyn_log_add_callback", lib.log_add_callback);
    bind(lib.module, "vyn_log_remove_callback", lib.log_remove_callback);
    bind(lib.module, "vyn_test_open_handles", lib.open_handles);
    bind(lib.module, "vyn_test_log_callbacks", lib.log_callbacks);
}

std::atomic<int> reload_lines{0};

void reload_sink(int32_t, const vyn_log_time_t *, uint64_t, uint64_t, const char *) {
    ++reload_lines;
}

TEST(Reload, StateOutlivesUnloading) {
    Library first;
    ASSERT_NO_FATAL_FAILURE(load(first));
    vyn_handle_t handle = first.open_tcp();
    ASSERT_EQ(first.connect(handle, "vyn+embedded://reload"), VYN_SUCCESS);
    vyn_log_callback_id_t id = 0;
    ASSERT_EQ(first.log_add_callback(reload_sink, &id), VYN_SUCCESS);
    // Module shutdown: the callback goes, the library is unloaded.
    ASSERT_EQ(first.log_remove_callback(id), VYN_SUCCESS);
    ASSERT_EQ(dlclose(first.module), 0);

    Library second;
    ASSERT_NO_FATAL_FAILURE(load(second));
    EXPECT_EQ(second.open_handles(), 1u);
    EXPECT_EQ(second.connect(handle, "vyn+embedded://reload"), VYN_INVALID_STATE);
    EXPECT_EQ(second.log_callbacks(), 0u);

    // Module start-up again: the callback registers and hears the library.
    reload_lines = 0;
    ASSERT_EQ(second.log_add_callback(reload_sink, &id), VYN_SUCCESS);
    EXPECT_EQ(second.purge_all(handle, 1), VYN_SUCCESS);
    EXPECT_GT(reload_lines.load(), 0);
    second.close(handle);
    EXPECT_EQ(second.open_handles(), 0u);
    EXPECT_EQ(second.log_remove_callback(id), VYN_SUCCESS);
    dlclose(second.module);
}

} // namespace
