/* What the engine sees: the module entry, start-up, shutdown, phpinfo. */
#include "module.h"
#include "exceptions.h"
#include "log_bridge.h"
#include "settings.h"

#include "../batch/batch.h"
#include "../batch/batch_result.h"
#include "../cluster/cluster.h"
#include "../cluster/connection.h"
#include "../entries/entry.h"
#include "../entries/entry_collection.h"
#include "../entries/expirable_entry.h"
#include "../entries/tag.h"
#include "../entries/tag_collection.h"
#include "../query/query.h"
#include "../query/query_point.h"
#include "../query/timestamp.h"
#include "../timeseries/batch_table.h"
#include "../timeseries/column_info.h"
#include "../values/blob.h"
#include "../values/integer.h"

ZEND_DECLARE_MODULE_GLOBALS(vynbase)

#if defined(ZTS) && defined(COMPILE_DL_VYNBASE)
ZEND_TSRMLS_CACHE_DEFINE()
#endif

namespace {

/* Registration order of the classes. */
void (*const class_registrations[])() = {
    register_entry_class,
    register_expirable_entry_class,
    register_entry_collection_class,
    register_batch_class,
    register_batch_result_class,
    register_blob_class,
    register_cluster_class,
    register_integer_class,
    register_query_class,
    register_query_point_class,
    register_tag_class,
    register_tag_collection_class,
    register_timestamp_class,
    register_column_info_class,
    register_batch_table_class,
};

/* Runs for every thread's record, the threads that exist at start-up and
 * every later one; the settings then overwrite the first two fields. */
PHP_GINIT_FUNCTION(vynbase) {
#if defined(ZTS) && defined(COMPILE_DL_VYNBASE)
    ZEND_TSRMLS_CACHE_UPDATE();
#endif
    vynbase_globals->log_level = 0;
    vynbase_globals->log_to_error_log = 0;
    vynbase_globals->persistent = 1;
    vynbase_globals->tearing_down = 0;
    vynbase_globals->in_method = 0;
    vynbase_globals->held_lines = nullptr;
    vynbase_globals->held_length = 0;
    vynbase_globals->held_capacity = 0;
    connection_table_init(&vynbase_globals->connections);
}

/* Each thread's connections are closed with its record: when the thread
 * ends, and for the remaining ones when the module shuts down. */
PHP_GSHUTDOWN_FUNCTION(vynbase) {
    vynbase_globals->tearing_down = 1;
    connection_table_destroy(&vynbase_globals->connections);
    free(vynbase_globals->held_lines);
    vynbase_globals->held_lines = nullptr;
}

PHP_MINIT_FUNCTION(vynbase) {
    register_settings(type, module_number);
    register_exception_classes();
    for (auto registration : class_registrations) {
        registration();
    }
    declare_query_point_constants();
    log_bridge_set_active(true);
    return SUCCESS;
}

PHP_MSHUTDOWN_FUNCTION(vynbase) {
    log_bridge_set_active(false);
    unregister_settings(type, module_number);
    return SUCCESS;
}

/* What objects freed outside a method logged goes out with the request.
 * Output handlers have ended by now, so this runs no script code. A bailout
 * may have left a method marked as running. */
PHP_RSHUTDOWN_FUNCTION(vynbase) {
    VYNBASE_G(in_method) = 0;
    write_held_lines_if_any();
    return SUCCESS;
}

/* Lines of objects freed after the output closed are never for the next
 * request, nor is anything the request set on its thread's connections:
 * by now every object of the request is gone. */
ZEND_MODULE_POST_ZEND_DEACTIVATE_D(vynbase) {
    connection_table_reset(&VYNBASE_G(connections));
    drop_held_lines();
    return SUCCESS;
}

PHP_MINFO_FUNCTION(vynbase) {
    php_info_print_table_start();
    php_info_print_table_row(2, "vynbase php extension version", VYNBASE_VERSION);
    php_info_print_table_row(2, "vynbase client version", vyn_version());
    php_info_print_table_row(2, "vynbase client build", vyn_build());
    php_info_print_table_end();
    DISPLAY_INI_ENTRIES();
}

} // namespace

zend_module_entry vynbase_module_entry = {
    STANDARD_MODULE_HEADER,
    VYNBASE_NAME,
    nullptr, /* no functions: classes only */
    PHP_MINIT(vynbase),
    PHP_MSHUTDOWN(vynbase),
    nullptr,
    PHP_RSHUTDOWN(vynbase),
    PHP_MINFO(vynbase),
    VYNBASE_VERSION,
    PHP_MODULE_GLOBALS(vynbase),
    PHP_GINIT(vynbase),
    PHP_GSHUTDOWN(vynbase),
    ZEND_MODULE_POST_ZEND_DEACTIVATE_N(vynbase),
    STANDARD_MODULE_PROPERTIES_EX,
};

#ifdef COMPILE_DL_VYNBASE
extern "C" {
ZEND_GET_MODULE(vynbase)
}
#endif
