/*
 * The native object pattern: each class keeps its native fields in a struct
 * whose last member is the engine object, so both live in one allocation and
 * the native block is one subtraction away from the zend_object.
 */
#ifndef VYN_OBJECT_H
#define VYN_OBJECT_H

#include "compat.h"

template <typename T> inline T *native_of(zend_object *object) {
    return reinterpret_cast<T *>(reinterpret_cast<char *>(object) - XtOffsetOf(T, std));
}

template <typename T> inline T *native_of(zval *value) {
    return native_of<T>(Z_OBJ_P(value));
}

/* Creation handler of the classes whose native block is T and whose objects
 * use `handlers`. Each class file owns the table of the class it registers
 * with it, so setting one class's handlers never touches another's. A
 * derived class always gets its parent's creation handler from the engine,
 * and with it the parent's table. */
template <typename T, const zend_object_handlers *handlers>
zend_object *native_create(zend_class_entry *ce) {
    /* Zero-filled native block, standard object initialisation. */
    T *native = static_cast<T *>(zend_object_alloc(sizeof(T), ce));
    zend_object_std_init(&native->std, ce);
    if (ce->default_properties_count != 0) { // only a derived class declares any
        object_properties_init(&native->std, ce);
    }
    native->std.handlers = handlers;
    return &native->std;
}

/* Standard handlers with the native block's offset, the free step and no
 * clone operation. free_obj releases what the block still holds and then
 * calls zend_object_std_dtor; null means the standard destruction alone. */
void native_handlers_init(zend_object_handlers *handlers, int offset,
                          zend_object_free_obj_t free_obj);

/* Registers a class. A derived class passes null: the engine gives it the
 * parent's creation handler whatever is set. */
zend_class_entry *register_class_entry(const char *name, const zend_function_entry *methods,
                                       zend_object *(*create)(zend_class_entry *),
                                       zend_class_entry *parent);

/* Registers a class whose objects carry the native block T and use the
 * class file's table `handlers`, filled here once; the file sets its own
 * handlers on it afterwards. */
template <typename T, zend_object_handlers *handlers, typename... Interfaces>
zend_class_entry *register_native_class(const char *name, const zend_function_entry *methods,
                                        zend_object_free_obj_t free_obj, zend_class_entry *parent,
                                        Interfaces... interfaces) {
    native_handlers_init(handlers, XtOffsetOf(T, std), free_obj);
    zend_class_entry *ce = register_class_entry(name, methods, native_create<T, handlers>, parent);
    zend_class_entry *implemented[] = {nullptr, interfaces...};
    for (size_t i = 1; i < sizeof(implemented) / sizeof(implemented[0]); ++i) {
        zend_class_implements(ce, 1, implemented[i]);
    }
    return ce;
}

/* The get_gc answer of an object whose native block holds `count` zvals
 * from `fields` on: those, and the properties (dynamic ones, or the declared
 * ones of a derived class). Without it the collector never sees a cycle that
 * runs through the native block. */
inline HashTable *native_gc(zend_object *object, zval *fields, int count, zval **table, int *n) {
    *table = fields;
    *n = count;
    if (object->properties == nullptr && object->ce->default_properties_count == 0) {
        return nullptr;
    }
    return vyn_object_properties(object);
}

/* A new object of a native class, made by its creation handler directly:
 * the checks of object_init_ex only matter until the class's constants are
 * resolved, which it falls back to. For objects made by the thousand. */
inline void native_object_init(zval *value, zend_class_entry *ce) {
    if (EXPECTED(ce->ce_flags & ZEND_ACC_CONSTANTS_UPDATED)) {
        ZVAL_OBJ(value, ce->create_object(ce));
    } else {
        object_init_ex(value, ce);
    }
}

/* An object of the class or of a class derived from it. */
inline bool is_instance_of(const zval *value, const zend_class_entry *ce) {
    return Z_TYPE_P(value) == IS_OBJECT && instanceof_function(Z_OBJCE_P(value), ce);
}

#endif
