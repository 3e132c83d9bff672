/*
 * The engine loads extensions with RTLD_DEEPBIND, which the sanitizer
 * runtimes refuse (they could not intercept the module's allocations). Under
 * a sanitizer the host takes the engine's dlopen calls and drops that flag:
 * our modules carry no private copies of shared symbols, so binding them the
 * ordinary way changes nothing else.
 */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

#include <dlfcn.h>

extern "C" void *dlopen(const char *file, int mode) {
    using dlopen_t = void *(*)(const char *, int);
    static dlopen_t next = reinterpret_cast<dlopen_t>(dlsym(RTLD_NEXT, "dlopen"));
    return next(file, mode & ~RTLD_DEEPBIND);
}

#endif
