/*
 * Turns status codes into fixed English texts and answers the exported calls for the version, the
 * build and the text of a code. One constant table backs both error_catalogue(), which hands it
 * out whole, and error_text(), which searches it for vyn_error. The exported calls here return
 * text instead of a status and take no handle, so they run through plain_call rather than
 * api_call. The strings they return have static storage: callers keep the pointers as long as they
 * like and free nothing.
 */
#include "errors.h"
#include "calls.h"

namespace vyn {

// The extern declaration in errors.h gives this constant external linkage. Without it, a const at
// namespace scope would be visible in this translation unit only.
const char *const kUnknownErrorText = "Unknown error.";

namespace {

// The # operator takes the argument as spelled, before macro expansion, so the name field reads
// "VYN_TIMEOUT" and not the number behind it. Code and name therefore cannot drift apart.
#define VYN_CODE(name, text)                                                                       \
    { name, #name, text }

// Rows may stand in any order as long as no code appears twice, since the lookup stops at the
// first match. A code without a row is reported with kUnknownErrorText.
const ErrorInfo kCatalogue[] = {
    VYN_CODE(VYN_SUCCESS, "Success."),
    VYN_CODE(VYN_CREATED, "The entry was created."),
    VYN_CODE(VYN_UNMATCHED_CONTENT, "The comparand does not match the content of the entry."),
    VYN_CODE(VYN_TAG_ALREADY_SET, "The entry already carries the tag."),
    VYN_CODE(VYN_TAG_NOT_SET, "The entry does not carry the tag."),
    VYN_CODE(VYN_ALIAS_NOT_FOUND, "An entry matching the provided alias cannot be found."),
    VYN_CODE(VYN_ALIAS_ALREADY_EXISTS, "An entry matching the provided alias already exists."),
    VYN_CODE(VYN_INCOMPATIBLE_TYPE, "The entry has a type incompatible with the operation."),
    VYN_CODE(VYN_CONTAINER_EMPTY, "The container is empty."),
    VYN_CODE(VYN_OPERATION_DISABLED, "The operation is disabled on this cluster."),
    VYN_CODE(VYN_ACCESS_DENIED, "The user's rights do not allow the operation."),
    VYN_CODE(VYN_OVERFLOW, "The operation would overflow the value."),
    VYN_CODE(VYN_UNDERFLOW, "The operation would underflow the value."),
    VYN_CODE(VYN_OUT_OF_BOUNDS, "The index is out of bounds."),
    VYN_CODE(VYN_INVALID_STATE, "The operation is not allowed in the current state."),
    VYN_CODE(VYN_INVALID_ARGUMENT, "An argument is invalid."),
    VYN_CODE(VYN_INVALID_HANDLE, "The handle is invalid."),
    VYN_CODE(VYN_UNKNOWN_POINTER,
             "The pointer was not handed out by the library or was already released."),
    VYN_CODE(VYN_ALIAS_TOO_LONG, "The alias is too long."),
    VYN_CODE(VYN_INVALID_QUERY, "The query is invalid."),
    VYN_CODE(VYN_INVALID_URI, "The provided URI is invalid."),
    VYN_CODE(VYN_UNKNOWN_COLUMN, "The column is unknown."),
    VYN_CODE(VYN_TYPE_MISMATCH, "The value or function does not match the type of the column."),
    VYN_CODE(VYN_EMPTY_RANGE, "The time range is empty."),
    VYN_CODE(VYN_COLUMN_OUT_OF_RANGE, "The column index is out of range."),
    VYN_CODE(VYN_RESERVED_ALIAS, "The alias is reserved."),
    VYN_CODE(VYN_EMPTY_ALIAS, "The alias is empty."),
    VYN_CODE(VYN_EXPIRY_IN_PAST, "The expiry is in the past."),
    VYN_CODE(VYN_OPERATION_NOT_RUN, "The operation has not been run."),
    VYN_CODE(VYN_NOT_CONNECTED, "The handle is not connected to a cluster."),
    VYN_CODE(VYN_CONNECTION_REFUSED, "The connection was refused."),
    VYN_CODE(VYN_AUTHENTICATION_REQUIRED, "The cluster requires credentials."),
    VYN_CODE(VYN_AUTHENTICATION_FAILED,
             "The credentials were refused: wrong user name or secret key, or a disabled user."),
    VYN_CODE(VYN_TIMEOUT, "The operation timed out."),
    VYN_CODE(VYN_PROTOCOL_ERROR, "The peer did not follow the protocol."),
    VYN_CODE(VYN_NO_MEMORY, "The system is out of memory."),
    VYN_CODE(VYN_INTERNAL_ERROR, "An internal error occurred in the client library."),
};

#undef VYN_CODE

} // namespace

// The pointer must not be null, as it is written unchecked. The count comes from the array's size,
// so a new row is included without further edits.
const ErrorInfo *error_catalogue(std::size_t *count) {
    *count = sizeof kCatalogue / sizeof kCatalogue[0];
    return kCatalogue;
}

// Compares the whole code, severity bits included. VYN_SUCCESS has a row of its own and yields
// "Success." instead of the fallback.
const char *error_text(vyn_error_t code) {
    for (const ErrorInfo &info : kCatalogue) {
        if (info.code == code) {
            return info.text;
        }
    }
    return kUnknownErrorText;
}

} // namespace vyn

using namespace vyn;

const char *vyn_version(void) {
    return plain_call<const char *>(
        "vyn_version", VYN_VERSION_TEXT, [] { return Args{}; }, [] { return VYN_VERSION_TEXT; });
}

const char *vyn_build(void) {
    // Adjacent literals join into one string at compile time. Being static, the array outlives the
    // call, and the lambda can use it without a capture.
    static const char kBuild[] = "vyn_api " VYN_VERSION_TEXT " built " VYN_BUILD_DATE;
    return plain_call<const char *>(
        "vyn_build", kBuild, [] { return Args{}; }, [] { return kBuild; });
}

const char *vyn_error(vyn_error_t code) {
    return plain_call<const char *>(
        "vyn_error", kUnknownErrorText, [&] { return Args{arg_uint("code", code)}; },
        [&] { return error_text(code); });
}
