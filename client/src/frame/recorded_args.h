// The arguments a call is recorded with. Declared in every build, so each
// exported function says in one place what test control records of it;
// defined (recording.cpp) only in a library built with test control, where
// alone a call ever builds them.
#ifndef VYN_RECORDED_ARGS_H
#define VYN_RECORDED_ARGS_H

#include "vyn_api.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vyn {

// One recorded argument; mirrors vyn_test_arg_t.
struct RecordedArg {
    const char *name = ""; // a literal: the parameter name in vyn_api.h
    int32_t kind = 0;      // a VYN_TEST_ARG_ kind of vyn_test.h
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    std::string bytes; // TEXT, BYTES
    uint64_t length = 0;
    std::vector<RecordedArg> items;
};

using Args = std::vector<RecordedArg>;

// Arguments as the caller passed them. A null pointer is always NULL kind.
RecordedArg arg_null(const char *name);
RecordedArg arg_text(const char *name, const char *text);
RecordedArg arg_bytes(const char *name, const void *data, uint64_t length);
RecordedArg arg_secret(const char *name, const char *secret); // length only
RecordedArg arg_int(const char *name, int64_t value);
RecordedArg arg_uint(const char *name, uint64_t value);
RecordedArg arg_double(const char *name, double value);
RecordedArg arg_handle(const char *name, vyn_handle_t handle);
RecordedArg arg_pointer(const char *name, const void *pointer);
RecordedArg arg_list(const char *name, Args items);
// A list of `count` texts (items unnamed); NULL kind when `texts` is null.
RecordedArg arg_texts(const char *name, const char *const *texts, uint64_t count);

} // namespace vyn

#endif
