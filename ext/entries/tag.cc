/*
 * Mirrors the tag methods of an entry from the tag's side. Attaching, testing and detaching share
 * tag_link_method and differ in the client call and in the code that means false. Listing hands
 * the client's names to an entry collection.
 */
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
    // link_side::tag makes this object's alias the last text of the call and the argument the
    // first. An entry that already carries the tag answers false instead of throwing.
    tag_link_method(execute_data, return_value, link_side::tag, vyn_attach_tag,
                    VYN_TAG_ALREADY_SET);
}

PHP_METHOD(VynTag, getEntries) {
    VYN_METHOD_ARGS(0, 0);
    entry_names_method(execute_data, return_value, vyn_get_tagged, vyn_entry_collection_ce);
}

PHP_METHOD(VynTag, hasEntry) {
    VYN_METHOD_ARGS(1, 1);
    tag_link_method(execute_data, return_value, link_side::tag, vyn_has_tag, VYN_TAG_NOT_SET);
}

PHP_METHOD(VynTag, detachEntry) {
    VYN_METHOD_ARGS(1, 1);
    // Detaching a tag that is not set answers false, like hasEntry.
    tag_link_method(execute_data, return_value, link_side::tag, vyn_detach_tag, VYN_TAG_NOT_SET);
}

#include "tag_arginfo.h"

/* clang-format off */
const zend_function_entry tag_methods[] = {
    VYN_ME(VynTag, attachEntry)
    VYN_ME(VynTag, getEntries)
    VYN_ME(VynTag, hasEntry)
    VYN_ME(VynTag, detachEntry)
    PHP_FE_END
};
/* clang-format on */

} // namespace

void make_tag(zval *return_value, vyn_connection *connection, zval *alias) {
    object_init_ex(return_value, vyn_tag_ce);
    entry_init(return_value, connection, alias);
}

void register_tag_class() {
    vyn_tag_ce = register_class_entry("VynTag", tag_methods, nullptr, vyn_entry_ce);
}
