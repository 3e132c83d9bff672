/*
 * Registers the module's exception classes and throws the one that fits a client error code.
 * Registration fills a table of class entries indexed by the enum; a throw picks its index from
 * the code, by whole-code match and then by origin, and reads that table. Registration must
 * therefore have run before the first throw.
 */
#include "exceptions.h"

namespace {

// Each value from 0 up indexes both exception_classes and exception_entries, so a new class takes
// the same position here and in exception_classes, ahead of EXCEPTION_COUNT.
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

struct code_exception {
    vyn_error_t code;
    exception_index exception;
};

/* Whole-code matches, tried before the origin. */
const code_exception specific_codes[] = {
    {VYN_ALIAS_NOT_FOUND, ALIAS_NOT_FOUND},       {VYN_ALIAS_ALREADY_EXISTS, ALIAS_ALREADY_EXISTS},
    {VYN_INCOMPATIBLE_TYPE, INCOMPATIBLE_TYPE},   {VYN_CONTAINER_EMPTY, CONTAINER_EMPTY},
    {VYN_OPERATION_DISABLED, OPERATION_DISABLED},
};

/* By the code's origin. Origins below the protocol's are nobody's: the
 * VynException itself. */
const code_exception origin_exceptions[] = {
    {VYN_ORIGIN_PROTOCOL, PROTOCOL_EXCEPTION}, {VYN_ORIGIN_OPERATION, OPERATION_EXCEPTION},
    {VYN_ORIGIN_INPUT, INPUT_EXCEPTION},       {VYN_ORIGIN_CONNECTION, CONNECTION_EXCEPTION},
    {VYN_ORIGIN_SYSTEM, SYSTEM_EXCEPTION},
};

exception_index exception_for(vyn_error_t code) {
    for (const code_exception &specific : specific_codes) {
        if (specific.code == code) {
            return specific.exception;
        }
    }
    // Masking leaves just the origin, so codes that differ only in their other bits share a class:
    // any unlisted code of origin VYN_ORIGIN_INPUT becomes a VynInputException.
    const vyn_error_t origin = code & VYN_ORIGIN_MASK;
    for (const code_exception &by_origin : origin_exceptions) {
        if (by_origin.code == origin) {
            return by_origin.exception;
        }
    }
    /* The one origin above the system's has no name: it maps as the
     * system's. */
    return origin > VYN_ORIGIN_SYSTEM ? SYSTEM_EXCEPTION : VYN_EXCEPTION;
}

} // namespace

void register_exception_classes() {
    for (int i = 0; i < EXCEPTION_COUNT; ++i) {
        const exception_class &cls = exception_classes[i];
        zend_class_entry ce;
        INIT_CLASS_ENTRY_EX(ce, cls.name, strlen(cls.name), nullptr);
        // For i = 6 the parent is OPERATION_EXCEPTION, 3, whose entry was stored three passes
        // earlier. A child listed before its parent would read a null entry here and be registered
        // without a base class.
        zend_class_entry *parent =
            cls.parent == ENGINE_EXCEPTION ? zend_ce_exception : exception_entries[cls.parent];
        exception_entries[i] = zend_register_internal_class_ex(&ce, parent);
    }
}

void throw_client_error(vyn_error_t code) {
    zend_throw_exception(exception_entries[exception_for(code)], vyn_error(code), 0);
}
