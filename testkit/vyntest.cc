/*
 * vyntest: exposes the client library's test control to .phpt tests, so they
 * can see what reached the client and make it answer what a test needs.
 * Loaded only by the test runner.
 */
extern "C" {
#ifdef HAVE_CONFIG_H
#include "config.h"
#endif
#include "php.h"
#include "ext/standard/info.h"
}

#include <vyn_test.h>

namespace {

/* vynbase holds the log lines of a client call and writes them when its
 * method returns; a test function standing for a client call does the same.
 * Found at start-up, read-only afterwards. */
void (*write_held_lines)() = nullptr;

void arg_to_zval(const vyn_test_arg_t *arg, zval *out);

/* A list whose items all carry names is a record: keyed by the names. */
void list_to_zval(const vyn_test_arg_t *arg, zval *out) {
    bool named = arg->item_count > 0;
    for (uint64_t i = 0; i < arg->item_count; ++i) {
        named = named && arg->items[i].name && arg->items[i].name[0];
    }
    array_init_size(out, static_cast<uint32_t>(arg->item_count));
    for (uint64_t i = 0; i < arg->item_count; ++i) {
        zval item;
        arg_to_zval(&arg->items[i], &item);
        if (named) {
            zend_hash_str_update(Z_ARRVAL_P(out), arg->items[i].name, strlen(arg->items[i].name),
                                 &item);
        } else {
            zend_hash_next_index_insert(Z_ARRVAL_P(out), &item);
        }
    }
}

void arg_to_zval(const vyn_test_arg_t *arg, zval *out) {
    switch (arg->kind) {
    case VYN_TEST_ARG_TEXT:
    case VYN_TEST_ARG_BYTES:
        ZVAL_STRINGL(out, arg->bytes ? arg->bytes : "", arg->length);
        break;
    case VYN_TEST_ARG_INT:
        ZVAL_LONG(out, arg->i);
        break;
    case VYN_TEST_ARG_UINT:
    case VYN_TEST_ARG_HANDLE:
    case VYN_TEST_ARG_POINTER:
        ZVAL_LONG(out, static_cast<zend_long>(arg->u));
        break;
    case VYN_TEST_ARG_DOUBLE:
        ZVAL_DOUBLE(out, arg->d);
        break;
    case VYN_TEST_ARG_LIST:
        list_to_zval(arg, out);
        break;
    case VYN_TEST_ARG_SECRET:
        ZVAL_STR(out, zend_strpprintf(0, "[secret of %llu bytes]",
                                      static_cast<unsigned long long>(arg->length)));
        break;
    default:
        ZVAL_NULL(out);
    }
}

void call_to_zval(const vyn_test_call_t *call, zval *out) {
    array_init_size(out, 4);
    add_assoc_string(out, "function", call->function);
    add_assoc_long(out, "result", static_cast<zend_long>(call->result));
    add_assoc_long(out, "thread", static_cast<zend_long>(call->thread));
    zval args;
    array_init_size(&args, static_cast<uint32_t>(call->arg_count));
    for (uint64_t i = 0; i < call->arg_count; ++i) {
        zval value;
        arg_to_zval(&call->args[i], &value);
        const char *name = call->args[i].name ? call->args[i].name : "";
        zend_hash_str_update(Z_ARRVAL(args), name, strlen(name), &value);
    }
    add_assoc_zval(out, "args", &args);
}

} // namespace

/* vyntest_record(bool $on = true): switches recording; on clears the log. */
PHP_FUNCTION(vyntest_record) {
    zend_bool on = 1;
    if (zend_parse_parameters(ZEND_NUM_ARGS(), "|b", &on) == FAILURE) {
        return;
    }
    vyn_test_record(on);
}

/* vyntest_calls(?string $function = null): the recorded calls, oldest first,
 * optionally only those of one function. */
PHP_FUNCTION(vyntest_calls) {
    char *function = nullptr;
    size_t function_len = 0;
    if (zend_parse_parameters(ZEND_NUM_ARGS(), "|s!", &function, &function_len) == FAILURE) {
        return;
    }
    vyn_test_calls_t *calls = vyn_test_take_calls();
    uint64_t count = vyn_test_calls_count(calls);
    array_init(return_value);
    for (uint64_t i = 0; i < count; ++i) {
        const vyn_test_call_t *call = vyn_test_calls_at(calls, i);
        if (function && strcmp(function, call->function) != 0) {
            continue;
        }
        zval entry;
        call_to_zval(call, &entry);
        zend_hash_next_index_insert(Z_ARRVAL_P(return_value), &entry);
    }
    vyn_test_calls_free(calls);
}

/* vyntest_functions(): names of the recorded calls, in order. */
PHP_FUNCTION(vyntest_functions) {
    if (zend_parse_parameters_none() == FAILURE) {
        return;
    }
    vyn_test_calls_t *calls = vyn_test_take_calls();
    uint64_t count = vyn_test_calls_count(calls);
    array_init(return_value);
    for (uint64_t i = 0; i < count; ++i) {
        add_next_index_string(return_value, vyn_test_calls_at(calls, i)->function);
    }
    vyn_test_calls_free(calls);
}

PHP_FUNCTION(vyntest_clear_calls) {
    if (zend_parse_parameters_none() == FAILURE) {
        return;
    }
    vyn_test_clear_calls();
}

/* vyntest_inject(string $function, int $code, int $times = 1, bool $do_work = false) */
PHP_FUNCTION(vyntest_inject) {
    char *function;
    size_t function_len;
    zend_long code, times = 1;
    zend_bool do_work = 0;
    if (zend_parse_parameters(ZEND_NUM_ARGS(), "sl|lb", &function, &function_len, &code, &times,
                              &do_work) == FAILURE) {
        return;
    }
    vyn_test_inject(function, static_cast<vyn_error_t>(code), static_cast<uint32_t>(times),
                    do_work);
}

PHP_FUNCTION(vyntest_clear_injections) {
    if (zend_parse_parameters_none() == FAILURE) {
        return;
    }
    vyn_test_clear_injections();
}

PHP_FUNCTION(vyntest_live_allocations) {
    if (zend_parse_parameters_none() == FAILURE) {
        return;
    }
    RETURN_LONG(static_cast<zend_long>(vyn_test_live_allocations()));
}

PHP_FUNCTION(vyntest_open_handles) {
    if (zend_parse_parameters_none() == FAILURE) {
        return;
    }
    RETURN_LONG(static_cast<zend_long>(vyn_test_open_handles()));
}

PHP_FUNCTION(vyntest_log_callbacks) {
    if (zend_parse_parameters_none() == FAILURE) {
        return;
    }
    RETURN_LONG(static_cast<zend_long>(vyn_test_log_callbacks()));
}

PHP_FUNCTION(vyntest_credentials_held) {
    char *user, *secret;
    size_t user_len, secret_len;
    if (zend_parse_parameters(ZEND_NUM_ARGS(), "ss", &user, &user_len, &secret, &secret_len) ==
        FAILURE) {
        return;
    }
    RETURN_BOOL(vyn_test_credentials_held(user, secret));
}

/* vyntest_log(int $level, string $message, ?array $time = null,
 *             bool $from_library_thread = false); $time is
 * [year, month, day, hour, minute, second]. */
PHP_FUNCTION(vyntest_log) {
    zend_long level;
    char *message;
    size_t message_len;
    HashTable *time = nullptr;
    zend_bool from_library_thread = 0;
    if (zend_parse_parameters(ZEND_NUM_ARGS(), "ls|h!b", &level, &message, &message_len, &time,
                              &from_library_thread) == FAILURE) {
        return;
    }
    vyn_log_time_t stamp = {0, 0, 0, 0, 0, 0};
    if (time) {
        int32_t *fields[] = {&stamp.year, &stamp.month,  &stamp.day,
                             &stamp.hour, &stamp.minute, &stamp.second};
        for (uint32_t i = 0; i < 6; ++i) {
            zval *field = zend_hash_index_find(time, i);
            *fields[i] = field ? static_cast<int32_t>(zval_get_long(field)) : 0;
        }
    }
    vyn_test_log(static_cast<int32_t>(level), time ? &stamp : nullptr, message,
                 from_library_thread);
    if (write_held_lines) {
        write_held_lines();
    }
}

PHP_FUNCTION(vyntest_reset) {
    if (zend_parse_parameters_none() == FAILURE) {
        return;
    }
    vyn_test_reset();
}

PHP_FUNCTION(vyntest_thread_id) {
    if (zend_parse_parameters_none() == FAILURE) {
        return;
    }
    RETURN_LONG(static_cast<zend_long>(vyn_test_thread_id()));
}

PHP_FUNCTION(vyntest_error_text) {
    zend_long code;
    if (zend_parse_parameters(ZEND_NUM_ARGS(), "l", &code) == FAILURE) {
        return;
    }
    RETURN_STRING(vyn_error(static_cast<vyn_error_t>(code)));
}

/* vyntest_set_entry_type(string $uri, string $alias, int $type): makes the
 * entry report that kind, through a handle of its own on the URI's cluster. */
PHP_FUNCTION(vyntest_set_entry_type) {
    char *uri, *alias;
    size_t uri_len, alias_len;
    zend_long type;
    if (zend_parse_parameters(ZEND_NUM_ARGS(), "ssl", &uri, &uri_len, &alias, &alias_len, &type) ==
        FAILURE) {
        return;
    }
    vyn_handle_t handle = vyn_open_tcp();
    vyn_error_t code = vyn_connect(handle, uri);
    if (code == 0) {
        code = vyn_test_set_entry_type(handle, alias, static_cast<int32_t>(type));
    }
    vyn_close(handle);
    RETURN_LONG(static_cast<zend_long>(code));
}

/* vyntest_query_result(int $code, ?array $columns, array $rows = [],
 *                      int $scanned = 0): the next vyn_query returns this.
 * $columns null: no result. Each row is a list of cells [type, a, b]: a is
 * the first word as an integer, or a float's bits, or the bytes of a BLOB or
 * STRING cell; b the second word. */
PHP_FUNCTION(vyntest_query_result) {
    zend_long code, scanned = 0;
    HashTable *columns = nullptr, *rows = nullptr;
    if (zend_parse_parameters(ZEND_NUM_ARGS(), "lh!|hl", &code, &columns, &rows, &scanned) ==
        FAILURE) {
        return;
    }
    vyn_test_query_result_begin(static_cast<vyn_error_t>(code), columns != nullptr,
                                static_cast<uint64_t>(scanned));
    zval *item;
    if (columns) {
        ZEND_HASH_FOREACH_VAL(columns, item) {
            zend_string *name = zval_get_string(item);
            vyn_test_query_result_column(ZSTR_VAL(name), ZSTR_LEN(name));
            zend_string_release(name);
        }
        ZEND_HASH_FOREACH_END();
    }
    if (rows) {
        zval *row;
        ZEND_HASH_FOREACH_VAL(rows, row) {
            vyn_test_query_result_row();
            if (Z_TYPE_P(row) != IS_ARRAY) {
                continue;
            }
            ZEND_HASH_FOREACH_VAL(Z_ARRVAL_P(row), item) {
                if (Z_TYPE_P(item) != IS_ARRAY) {
                    continue;
                }
                zval *type = zend_hash_index_find(Z_ARRVAL_P(item), 0);
                zval *a = zend_hash_index_find(Z_ARRVAL_P(item), 1);
                zval *b = zend_hash_index_find(Z_ARRVAL_P(item), 2);
                uint64_t word0 = 0, word1 = b ? static_cast<uint64_t>(zval_get_long(b)) : 0;
                const char *bytes = nullptr;
                uint64_t length = 0;
                if (a && Z_TYPE_P(a) == IS_STRING) {
                    bytes = Z_STRVAL_P(a);
                    length = Z_STRLEN_P(a);
                } else if (a && Z_TYPE_P(a) == IS_DOUBLE) {
                    double d = Z_DVAL_P(a);
                    memcpy(&word0, &d, sizeof(word0));
                } else if (a) {
                    word0 = static_cast<uint64_t>(zval_get_long(a));
                }
                vyn_test_query_result_cell(type ? static_cast<int32_t>(zval_get_long(type)) : 0,
                                           word0, word1, bytes, length);
            }
            ZEND_HASH_FOREACH_END();
        }
        ZEND_HASH_FOREACH_END();
    }
    vyn_test_query_result_end();
}

ZEND_BEGIN_ARG_INFO_EX(arginfo_set_entry_type, 0, 0, 3)
ZEND_ARG_INFO(0, uri)
ZEND_ARG_INFO(0, alias)
ZEND_ARG_INFO(0, type)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_query_result, 0, 0, 2)
ZEND_ARG_INFO(0, code)
ZEND_ARG_INFO(0, columns)
ZEND_ARG_INFO(0, rows)
ZEND_ARG_INFO(0, scanned)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_none, 0, 0, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_record, 0, 0, 0)
ZEND_ARG_INFO(0, on)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_calls, 0, 0, 0)
ZEND_ARG_INFO(0, function)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_inject, 0, 0, 2)
ZEND_ARG_INFO(0, function)
ZEND_ARG_INFO(0, code)
ZEND_ARG_INFO(0, times)
ZEND_ARG_INFO(0, do_work)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_credentials_held, 0, 0, 2)
ZEND_ARG_INFO(0, user)
ZEND_ARG_INFO(0, secret)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_log, 0, 0, 2)
ZEND_ARG_INFO(0, level)
ZEND_ARG_INFO(0, message)
ZEND_ARG_INFO(0, time)
ZEND_ARG_INFO(0, from_library_thread)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_code, 0, 0, 1)
ZEND_ARG_INFO(0, code)
ZEND_END_ARG_INFO()

/* clang-format off */
static const zend_function_entry vyntest_functions[] = {
    PHP_FE(vyntest_record, arginfo_record)
    PHP_FE(vyntest_calls, arginfo_calls)
    PHP_FE(vyntest_functions, arginfo_none)
    PHP_FE(vyntest_clear_calls, arginfo_none)
    PHP_FE(vyntest_inject, arginfo_inject)
    PHP_FE(vyntest_clear_injections, arginfo_none)
    PHP_FE(vyntest_live_allocations, arginfo_none)
    PHP_FE(vyntest_open_handles, arginfo_none)
    PHP_FE(vyntest_log_callbacks, arginfo_none)
    PHP_FE(vyntest_credentials_held, arginfo_credentials_held)
    PHP_FE(vyntest_log, arginfo_log)
    PHP_FE(vyntest_reset, arginfo_none)
    PHP_FE(vyntest_thread_id, arginfo_none)
    PHP_FE(vyntest_error_text, arginfo_code)
    PHP_FE(vyntest_set_entry_type, arginfo_set_entry_type)
    PHP_FE(vyntest_query_result, arginfo_query_result)
    PHP_FE_END
};
/* clang-format on */

/* The count is the process's: a host whose requests overlap on several
 * threads (VYNTEST_REQUEST_ALLOCATIONS=off) checks once, at its end. */
static bool check_request_allocations = true;

/* After the engine has freed every object of the request: whatever the client
 * still holds was never given back. Reported on stderr so the test fails. */
static ZEND_MODULE_POST_ZEND_DEACTIVATE_D(vyntest) {
    uint64_t live = check_request_allocations ? vyn_test_live_allocations() : 0;
    if (live != 0) {
        fprintf(stderr, "vyntest: %llu client allocations still live at the end of the request\n",
                static_cast<unsigned long long>(live));
    }
    return SUCCESS;
}

static PHP_MINIT_FUNCTION(vyntest) {
    const char *allocations = getenv("VYNTEST_REQUEST_ALLOCATIONS");
    check_request_allocations = allocations == nullptr || strcmp(allocations, "off") != 0;
    auto *vynbase = static_cast<zend_module_entry *>(
        zend_hash_str_find_ptr(&module_registry, "vynbase", sizeof("vynbase") - 1));
    if (vynbase && vynbase->handle) {
        write_held_lines = reinterpret_cast<void (*)()>(
            DL_FETCH_SYMBOL(vynbase->handle, "vynbase_write_held_log_lines"));
    }
    return SUCCESS;
}

static PHP_MINFO_FUNCTION(vyntest) {
    php_info_print_table_start();
    php_info_print_table_row(2, "vyntest", "test control of vyn_api; never load in production");
    php_info_print_table_end();
}

zend_module_entry vyntest_module_entry = {
    STANDARD_MODULE_HEADER,
    "vyntest",
    vyntest_functions,
    PHP_MINIT(vyntest),
    nullptr,
    nullptr,
    nullptr,
    PHP_MINFO(vyntest),
    "1.0.0",
    NO_MODULE_GLOBALS,
    ZEND_MODULE_POST_ZEND_DEACTIVATE_N(vyntest),
    STANDARD_MODULE_PROPERTIES_EX,
};

#ifdef COMPILE_DL_VYNTEST
extern "C" {
ZEND_GET_MODULE(vyntest)
}
#endif
