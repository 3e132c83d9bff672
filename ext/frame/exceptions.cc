#include "exceptions.h"

namespace {

enum exception_index {
    VYN_EXCEPTION,
    CONNECTION_EXCEPTION,
    INPUT_EXCEPTION,
    OPERATION_EXCEPTION,
    PROTOCOL_EXCEPTION,
    SYSTEM_EXCEPTION,
    ALIAS_ALREADY_EXISTS,
    ALIAS_NOT_FOUND,
    CONTAINER_EMPTY,
    INCOMPATIBLE_TYPE,
    OPERATION_DISABLED,
    EXCEPTION_COUNT,
    ENGINE_EXCEPTION = -1
};

struct exception_class {
    const char *name;
    int parent;
};

/* Registration order; every parent comes before its children. */
const exception_class exception_classes[EXCEPTION_COUNT] = {
    {"VynException", ENGINE_EXCEPTION},
    {"VynConnectionException", VYN_EXCEPTION},
    {"VynInputException", VYN_EXCEPTION},
    {"VynOperationException", VYN_EXCEPTION},
    {"VynProtocolException", VYN_EXCEPTION},
    {"VynSystemException", VYN_EXCEPTION},
    {"VynAliasAlreadyExistsException", OPERATION_EXCEPTION},
    {"VynAliasNotFoundException", OPERATION_EXCEPTION},
    {"VynContainerEmptyException", OPERATION_EXCEPTION},
    {"VynIncompatibleTypeException", OPERATION_EXCEPTION},
    {"VynOperationDisabledException", OPERATION_EXCEPTION},
};

zend_class_entry *exception_entries[EXCEPTION_COUNT];

struct specific_code {
    vyn_error_t code;
    exception_index exception;
};

/* Whole-code matches, tried before the origin. */
const specific_code specific_codes[] = {
    {0xB1000008u, ALIAS_NOT_FOUND},    {0xB1000009u, ALIAS_ALREADY_EXISTS},
    {0xB1000022u, INCOMPATIBLE_TYPE},  {0xB1000023u, CONTAINER_EMPTY},
    {0xB200002Eu, OPERATION_DISABLED},
};

/* Indexed by the origin, the code's top four bits. */
const exception_index origin_exceptions[16] = {
    VYN_EXCEPTION,   VYN_EXCEPTION,        VYN_EXCEPTION,      VYN_EXCEPTION,
    VYN_EXCEPTION,   VYN_EXCEPTION,        VYN_EXCEPTION,      VYN_EXCEPTION,
    VYN_EXCEPTION,   VYN_EXCEPTION,        PROTOCOL_EXCEPTION, OPERATION_EXCEPTION,
    INPUT_EXCEPTION, CONNECTION_EXCEPTION, SYSTEM_EXCEPTION,   SYSTEM_EXCEPTION,
};

exception_index exception_for(vyn_error_t code) {
    for (const specific_code &specific : specific_codes) {
        if (specific.code == code) {
            return specific.exception;
        }
    }
    return origin_exceptions[code >> 28];
}

} // namespace

void register_exception_classes() {
    for (int i = 0; i < EXCEPTION_COUNT; ++i) {
        const exception_class &cls = exception_classes[i];
        zend_class_entry ce;
        INIT_CLASS_ENTRY_EX(ce, cls.name, strlen(cls.name), nullptr);
        zend_class_entry *parent =
            cls.parent == ENGINE_EXCEPTION ? zend_ce_exception : exception_entries[cls.parent];
        exception_entries[i] = zend_register_internal_class_ex(&ce, parent);
    }
}

void throw_client_error(vyn_error_t code) {
    zend_throw_exception(exception_entries[exception_for(code)], vyn_error(code), 0);
}
