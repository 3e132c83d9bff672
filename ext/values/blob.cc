#include "blob.h"
#include "../frame/object.h"

zend_class_entry *vyn_blob_ce;

void register_blob_class() {
    vyn_blob_ce = register_native_class<vyn_entry_object>("VynBlob", nullptr, entry_free,
                                                          vyn_expirable_entry_ce);
}
