/*
 * Every difference between the engine versions we build against (7.4 to 8.4)
 * lives here, so the class code reads the same on all of them.
 */
#ifndef VYN_COMPAT_H
#define VYN_COMPAT_H

#include "engine.h"

#if PHP_VERSION_ID >= 80000
extern "C" {
#include "zend_attributes.h"
}
#endif

#ifndef ZEND_THIS
#define ZEND_THIS (&EX(This))
#endif

#ifndef RETURN_COPY
#define RETURN_COPY(zv) RETURN_ZVAL(zv, 1, 0)
#endif

#ifndef RETURN_THROWS
#define RETURN_THROWS() return
#endif

/* Object handlers take the zend_object from 8.0 on, its zval before. */
#if PHP_VERSION_ID >= 80000
#define VYN_HANDLER_OBJECT(name) zend_object *name
inline zend_object *vyn_handler_object(zend_object *object) {
    return object;
}
#else
#define VYN_HANDLER_OBJECT(name) zval *name
inline zend_object *vyn_handler_object(zval *object) {
    return Z_OBJ_P(object);
}
#endif

/* The property table of an object, built from its declared properties when
 * it has none yet. 8.4 renamed the builder for internal use and has callers go
 * through a getter that also serves lazy objects (a native one never is). */
inline HashTable *vyn_object_properties(zend_object *object) {
#if PHP_VERSION_ID >= 80400
    return zend_std_get_properties_ex(object);
#else
    if (object->properties == nullptr) {
        rebuild_object_properties(object);
    }
    return object->properties;
#endif
}

/* 8.1 declares tentative return types on Countable, ArrayAccess and Iterator;
 * implementations must repeat them or a deprecation notice is raised. */
#if PHP_VERSION_ID >= 80100
#define VYN_BEGIN_TENTATIVE_ARG_INFO(name, required, type, allow_null)                             \
    ZEND_BEGIN_ARG_WITH_TENTATIVE_RETURN_TYPE_INFO_EX(name, 0, required, type, allow_null)
#else
#define VYN_BEGIN_TENTATIVE_ARG_INFO(name, required, type, allow_null)                             \
    ZEND_BEGIN_ARG_INFO_EX(name, 0, 0, required)
#endif

/* The TypeError the engine raises for an argument of a declared class or type.
 * 7.x checks declared types itself before an internal method runs; 8.x leaves
 * it to the method. */
inline void vyn_argument_type_error(uint32_t n, const char *type, zval *arg) {
#if PHP_VERSION_ID >= 80000
    zend_argument_type_error(n, "must be of type %s, %s given", type, zend_zval_type_name(arg));
#else
    zend_type_error("Argument %u passed to %s%s%s() must be of the type %s, %s given", n,
                    get_active_class_name(nullptr), "::", get_active_function_name(), type,
                    zend_zval_type_name(arg));
#endif
}

/* Marks a parameter so that stack traces redact it (8.2 and later). */
inline void vyn_mark_sensitive_parameter(zend_class_entry *ce, const char *lc_method,
                                         uint32_t offset) {
#if PHP_VERSION_ID >= 80200
    zend_function *fn = static_cast<zend_function *>(
        zend_hash_str_find_ptr(&ce->function_table, lc_method, strlen(lc_method)));
    if (fn) {
        zend_add_parameter_attribute(fn, offset, ZSTR_KNOWN(ZEND_STR_SENSITIVEPARAMETER), 0);
    }
#else
    (void)ce;
    (void)lc_method;
    (void)offset;
#endif
}

#endif
