/*
 * Prepares handler tables and registers class entries for the native classes.
 */
#include "object.h"

void native_handlers_init(zend_object_handlers *handlers, int offset,
                          zend_object_free_obj_t free_obj) {
    memcpy(handlers, zend_get_std_object_handlers(), sizeof(*handlers));
    // The engine subtracts this from the object's address to free the whole allocation.
    handlers->offset = offset;
    handlers->free_obj = free_obj ? free_obj : zend_object_std_dtor;
    // With no clone handler, `clone` throws instead of copying the native block.
    handlers->clone_obj = nullptr;
}

zend_class_entry *register_class_entry(const char *name, const zend_function_entry *methods,
                                       zend_object *(*create)(zend_class_entry *),
                                       zend_class_entry *parent) {
    zend_class_entry ce;
    INIT_CLASS_ENTRY_EX(ce, name, strlen(name), methods);
    ce.create_object = create;
    return zend_register_internal_class_ex(&ce, parent);
}
