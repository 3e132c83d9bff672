#include "tag.h"
#include "entry_collection.h"
#include "../frame/args.h"
#include "../frame/method.h"
#include "../frame/client_call.h"
#include "../frame/object.h"

zend_class_entry *vyn_tag_ce;

namespace {

PHP_METHOD(VynTag, attachEntry) {
    VYN_METHOD_ARGS(1, 1);
    tag_link_method(execute_data, return_value, true, vyn_attach_tag, VYN_TAG_ALREADY_SET);
}

PHP_METHOD(VynTag, getEntries) {
    VYN_METHOD_ARGS(0, 0);
    vyn_entry_object *tag = entry_ready(ZEND_THIS);
    if (!tag) {
        return;
    }
    const char *const *names = nullptr;
    uint64_t count = 0;
    vyn_error_t code = vyn_get_tagged(tag->connection->handle, entry_alias(tag), &names, &count);
    if (code != 0) {
        /* A failing call may still have handed out an array. */
        release_client_buffer(tag->connection->handle, names);
    }
    if (client_succeeded(code)) {
        make_entry_collection(return_value, tag->connection, names, count);
    }
}

PHP_METHOD(VynTag, hasEntry) {
    VYN_METHOD_ARGS(1, 1);
    tag_link_method(execute_data, return_value, true, vyn_has_tag, VYN_TAG_NOT_SET);
}

PHP_METHOD(VynTag, detachEntry) {
    VYN_METHOD_ARGS(1, 1);
    tag_link_method(execute_data, return_value, true, vyn_detach_tag, VYN_TAG_NOT_SET);
}

ZEND_BEGIN_ARG_INFO_EX(arginfo_entry, 0, 0, 1)
ZEND_ARG_INFO(0, entry)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_none, 0, 0, 0)
ZEND_END_ARG_INFO()

/* clang-format off */
const zend_function_entry tag_methods[] = {
    VYN_ME(VynTag, attachEntry, arginfo_entry, ZEND_ACC_PUBLIC)
    VYN_ME(VynTag, getEntries, arginfo_none, ZEND_ACC_PUBLIC)
    VYN_ME(VynTag, hasEntry, arginfo_entry, ZEND_ACC_PUBLIC)
    VYN_ME(VynTag, detachEntry, arginfo_entry, ZEND_ACC_PUBLIC)
    PHP_FE_END
};
/* clang-format on */

} // namespace

void make_tag(zval *return_value, vyn_connection *connection, zval *alias) {
    object_init_ex(return_value, vyn_tag_ce);
    entry_init(return_value, connection, alias);
}

void register_tag_class() {
    vyn_tag_ce =
        register_native_class<vyn_entry_object>("VynTag", tag_methods, entry_free, vyn_entry_ce);
}
