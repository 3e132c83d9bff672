/*
 * Gives PHP entry objects their alias, tagging and removal methods, along with helpers that serve
 * tags as well. An entry holds a counted connection and an alias, both set by entry_init, and
 * methods pass through entry_ready before using them. Arguments that name another entry or tag are
 * reduced to C strings by entry_name_argument. tag_link_method and entry_names_method carry the
 * shared path from those strings through a client function to a PHP value or an exception.
 */
#include "entry.h"
#include "tag.h"
#include "tag_collection.h"
#include "name_list.h"
#include "../frame/args.h"
#include "../frame/method.h"
#include "../frame/client_call.h"
#include "../frame/object.h"

zend_class_entry *vyn_entry_ce;

namespace {

zend_object_handlers entry_handlers;

// Gives back what entry_init took: the alias reference and the connection holder. If this was the
// last holder, the handle closes here.
void entry_free(zend_object *object) {
    vyn_entry_object *entry = native_of<vyn_entry_object>(object);
    zval_ptr_dtor(&entry->alias);
    ZVAL_UNDEF(&entry->alias);
    drop_connection(&entry->connection);
    zend_object_std_dtor(object);
}

/* Tag texts of attachTags up to this count live on the stack. */
constexpr uint32_t stack_tag_count = 16;

PHP_METHOD(VynEntry, attachTag) {
    VYN_METHOD_ARGS(1, 1);
    // The last argument is the code to be reported as an answer of the method instead of as a
    // failure.
    tag_link_method(execute_data, return_value, link_side::entry, vyn_attach_tag,
                    VYN_TAG_ALREADY_SET);
}

PHP_METHOD(VynEntry, attachTags) {
    VYN_METHOD_ARGS(1, 1);
    zval *tags = method_arg(execute_data, 1);
    if (Z_TYPE_P(tags) != IS_ARRAY) {
        /* The declared type: 7.x refuses before the method runs, 8.x here. */
        vyn_argument_type_error(1, "array", tags);
        return;
    }
    int32_t count = static_cast<int32_t>(zend_hash_num_elements(Z_ARRVAL_P(tags)));
    if (count <= 0) {
        throw_invalid_argument("Argument tags cannot be empty");
        return;
    }
    const char *on_stack[stack_tag_count];
    // 16 tags still fit on the stack; 17 take a heap array, which must be freed on every path
    // below. The stored pointers are borrowed from the argument array's strings and objects, which
    // stay alive during the call.
    const char **texts =
        count <= static_cast<int32_t>(stack_tag_count)
            ? on_stack
            : static_cast<const char **>(safe_emalloc(count, sizeof(const char *), 0));
    int32_t filled = 0;
    zval *tag;
    ZEND_HASH_FOREACH_VAL(Z_ARRVAL_P(tags), tag) {
        // An array element may be a PHP reference; without this step a referenced string would
        // fail the type check.
        ZVAL_DEREF(tag);
        const char *text = entry_name_argument(tag, vyn_tag_ce, "tags",
                                               "Argument tag must be a VynTag or a string");
        if (!text) {
            // Leaves the loop instead of the method, so that a heap array is still freed below.
            break;
        }
        texts[filled++] = text;
    }
    ZEND_HASH_FOREACH_END();
    // All names must have been accepted before the client is called. With 20 tags and a bad third
    // one, filled is 2, entry stays null and no tag is attached.
    vyn_entry_object *entry = filled == count ? entry_ready(ZEND_THIS) : nullptr;
    vyn_error_t code = entry ? vyn_attach_tags(entry->connection->handle, entry_alias(entry), texts,
                                               static_cast<uint64_t>(count))
                             : 0;
    if (texts != on_stack) {
        efree(texts);
    }
    // A null entry means the call was never made and the reason was already raised; the 0 in code
    // is then only a filler.
    if (entry) {
        zero_or_throw(code);
    }
}

PHP_METHOD(VynEntry, alias) {
    VYN_METHOD_ARGS(0, 0);
    if (vyn_entry_object *entry = entry_ready(ZEND_THIS)) {
        // Adds a reference to the stored string instead of duplicating its characters.
        RETURN_COPY(&entry->alias);
    }
}

PHP_METHOD(VynEntry, getTags) {
    VYN_METHOD_ARGS(0, 0);
    entry_names_method(execute_data, return_value, vyn_get_tags, vyn_tag_collection_ce);
}

PHP_METHOD(VynEntry, hasTag) {
    VYN_METHOD_ARGS(1, 1);
    tag_link_method(execute_data, return_value, link_side::entry, vyn_has_tag, VYN_TAG_NOT_SET);
}

PHP_METHOD(VynEntry, remove) {
    VYN_METHOD_ARGS(0, 0);
    if (vyn_entry_object *entry = entry_ready(ZEND_THIS)) {
        // The object keeps its alias and connection afterwards, so later calls still reach the
        // client under the same alias.
        zero_or_throw(vyn_remove(entry->connection->handle, entry_alias(entry)));
    }
}

PHP_METHOD(VynEntry, detachTag) {
    VYN_METHOD_ARGS(1, 1);
    tag_link_method(execute_data, return_value, link_side::entry, vyn_detach_tag, VYN_TAG_NOT_SET);
}

#include "entry_arginfo.h"

/* clang-format off */
const zend_function_entry entry_methods[] = {
    VYN_ME(VynEntry, attachTag)
    VYN_ME(VynEntry, attachTags)
    VYN_ME_LOCAL(VynEntry, alias)
    VYN_ME(VynEntry, getTags)
    VYN_ME(VynEntry, hasTag)
    VYN_ME(VynEntry, remove)
    VYN_ME(VynEntry, detachTag)
    PHP_FE_END
};
/* clang-format on */

} // namespace

// Meant for a freshly created object: the fields are overwritten without releasing earlier values,
// so a second call would leak a holder and an alias reference. The caller keeps its own holder and
// its own alias.
void entry_init(zval *object, vyn_connection *connection, zval *alias) {
    vyn_entry_object *entry = native_of<vyn_entry_object>(object);
    entry->connection = connection_hold(connection);
    ZVAL_COPY(&entry->alias, alias);
}

// Returns the native object, or null after throwing if entry_init never filled it in. The message
// uses the object's actual class name, so a derived class appears under its own.
vyn_entry_object *entry_ready(zval *object) {
    vyn_entry_object *entry = native_of<vyn_entry_object>(object);
    if (!entry->connection || Z_TYPE(entry->alias) != IS_STRING) {
        zend_throw_exception_ex(spl_ce_BadFunctionCallException, 0,
                                "%s has no alias: entries are made by VynCluster",
                                ZSTR_VAL(Z_OBJCE_P(object)->name));
        return nullptr;
    }
    return entry;
}

// Accepts a string or an object of the given class and returns its text, or null when refused. The
// pointer is borrowed from the value, so it must not be used after the value is gone.
const char *entry_name_argument(zval *value, zend_class_entry *ce, const char *argument,
                                const char *message) {
    if (Z_TYPE_P(value) == IS_STRING) {
        return whole_text(Z_STR_P(value), argument) ? Z_STRVAL_P(value) : nullptr;
    }
    if (is_instance_of(value, ce)) {
        // Only the alias of the named object is used. Its connection must exist, but the client
        // call runs on the connection of the object whose method was called.
        vyn_entry_object *named = entry_ready(value);
        return named ? entry_alias(named) : nullptr;
    }
    throw_invalid_argument(message);
    return nullptr;
}

void tag_link_method(zend_execute_data *execute_data, zval *return_value, link_side self_is,
                     tag_link_call call, vyn_error_t answer) {
    const bool on_tag = self_is == link_side::tag;
    const char *named =
        on_tag ? entry_name_argument(method_arg(execute_data, 1), vyn_entry_ce, "entry",
                                     "Argument entry must be a VynEntry or a string")
               : entry_name_argument(method_arg(execute_data, 1), vyn_tag_ce, "tag",
                                     "Argument tag must be a VynTag or a string");
    vyn_entry_object *self = named ? entry_ready(ZEND_THIS) : nullptr;
    if (!self) {
        return;
    }
    // The client function takes the entry first and the tag second, whichever side the method
    // belongs to. Entry "a" given tag "t" and tag "t" given entry "a" both end as the call with
    // "a", "t".
    const char *entry = on_tag ? named : entry_alias(self);
    const char *tag = on_tag ? entry_alias(self) : named;
    return_bool_answer(return_value, call(self->connection->handle, entry, tag), answer);
}

void entry_names_method(zend_execute_data *execute_data, zval *return_value, entry_names_call call,
                        zend_class_entry *list_ce) {
    vyn_entry_object *entry = entry_ready(ZEND_THIS);
    if (!entry) {
        return;
    }
    // Starts as null so that a failing call that sets nothing leaves a defined value for the
    // release step.
    const char *const *names = nullptr;
    uint64_t count = 0;
    vyn_error_t code = call(entry->connection->handle, entry_alias(entry), &names, &count);
    if (code != 0) {
        /* A failing call may still have handed out an array. */
        release_client_buffer(entry->connection->handle, names);
    }
    if (zero_or_throw(code)) {
        // The names are not copied here: the client's array goes to the list object along with the
        // connection it came from.
        name_list_init(return_value, list_ce, entry->connection, names, count);
    }
}

// Must run before tag methods are used, since they compare their object arguments with the class
// entry set here.
void register_entry_class() {
    vyn_entry_ce = register_native_class<vyn_entry_object, &entry_handlers>(
        "VynEntry", entry_methods, entry_free, nullptr);
}
