#include "cluster.h"
#include "../frame/args.h"
#include "../frame/method.h"
#include "../frame/exceptions.h"
#include "../frame/module.h"
#include "../frame/object.h"
#include "../batch/batch_result.h"
#include "../entries/entry_factory.h"
#include "../query/query.h"
#include "../timeseries/column_info.h"
#include "../entries/tag.h"
#include "../values/blob.h"
#include "../values/integer.h"

zend_class_entry *vyn_cluster_ce;

namespace {

/* Gives the connection up if __destruct did not (fatal errors and exit skip
 * destructors). */
void cluster_free(zend_object *object) {
    vyn_cluster_object *cluster = native_of<vyn_cluster_object>(object);
    if (cluster->connection) {
        release_connection(cluster->connection);
        cluster->connection = nullptr;
    }
    zend_object_std_dtor(object);
}

PHP_METHOD(VynCluster, __construct) {
    VYN_METHOD_ARGS(1, 1);
    zval *uri = method_arg(execute_data, 1);
    if (Z_TYPE_P(uri) != IS_STRING) {
        throw_invalid_argument("Argument uri must be a string");
        return;
    }
    if (!whole_text(Z_STR_P(uri), "uri")) {
        return;
    }
    vyn_cluster_object *cluster = native_of<vyn_cluster_object>(ZEND_THIS);
    vyn_connection *previous = cluster->connection;
    cluster->connection = acquire_connection(Z_STR_P(uri));
    if (previous) {
        release_connection(previous);
    }
}

void cluster_destruct(vyn_cluster_object *cluster) {
    if (cluster->connection) {
        vyn_connection *connection = cluster->connection;
        cluster->connection = nullptr;
        release_connection(connection);
    }
}

PHP_METHOD(VynCluster, __destruct) {
    VYN_METHOD_ARGS(0, 0);
    cluster_destruct(native_of<vyn_cluster_object>(ZEND_THIS));
}

/* The engine's destruction calls __destruct as a method, which costs as much
 * as the rest of a short-lived VynCluster; for the class itself the same
 * work runs directly. A derived class may declare its own __destruct. */
void cluster_dtor(zend_object *object) {
    if (EXPECTED(object->ce == vyn_cluster_ce)) {
        cluster_destruct(native_of<vyn_cluster_object>(object));
        write_held_lines_outside_methods(); /* as the method would */
        return;
    }
    zend_objects_destroy_object(object);
}

PHP_METHOD(VynCluster, setUserCredentials) {
    VYN_METHOD_ARGS(2, 2);
    zval *user_name = method_arg(execute_data, 1);
    zval *secret_key = method_arg(execute_data, 2);
    if (Z_TYPE_P(user_name) != IS_STRING) {
        throw_invalid_argument("Argument userName must be a string");
        return;
    }
    if (Z_TYPE_P(secret_key) != IS_STRING) {
        throw_invalid_argument("Argument secretKey must be a string");
        return;
    }
    if (!whole_text(Z_STR_P(user_name), "userName") ||
        !whole_text(Z_STR_P(secret_key), "secretKey")) {
        return;
    }
    vyn_connection *connection = cluster_connection(ZEND_THIS);
    if (!connection) {
        return;
    }
    vyn_error_t code = vyn_option_set_user_credentials(connection->handle, Z_STRVAL_P(user_name),
                                                       Z_STRVAL_P(secret_key));
    if (code != 0) {
        throw_client_error(code);
    }
}

PHP_METHOD(VynCluster, setClusterPublicKey) {
    VYN_METHOD_ARGS(1, 1);
    zval *public_key = method_arg(execute_data, 1);
    if (Z_TYPE_P(public_key) != IS_STRING) {
        throw_invalid_argument("Argument publicKey must be a string");
        return;
    }
    if (!whole_text(Z_STR_P(public_key), "publicKey")) {
        return;
    }
    vyn_connection *connection = cluster_connection(ZEND_THIS);
    if (!connection) {
        return;
    }
    vyn_error_t code =
        vyn_option_set_cluster_public_key(connection->handle, Z_STRVAL_P(public_key));
    if (code != 0) {
        throw_client_error(code);
    }
}

PHP_METHOD(VynCluster, purgeAll) {
    VYN_METHOD_ARGS(0, 1);
    int32_t timeout = 300;
    if (ZEND_NUM_ARGS() == 1) {
        zval *given = method_arg(execute_data, 1);
        if (Z_TYPE_P(given) != IS_LONG) {
            throw_invalid_argument("Argument timeout must be a integer");
            return;
        }
        /* Refused rather than narrowed: 2^32 + 5 must not become 5. */
        if (Z_LVAL_P(given) <= 0 || Z_LVAL_P(given) > INT32_MAX) {
            throw_invalid_argument("Argument timeout must be a positive (non-zero) integer");
            return;
        }
        timeout = static_cast<int32_t>(Z_LVAL_P(given));
    }
    vyn_connection *connection = cluster_connection(ZEND_THIS);
    if (!connection) {
        return;
    }
    vyn_error_t code = vyn_purge_all(connection->handle, timeout);
    if (code != 0) {
        throw_client_error(code);
    }
}

PHP_METHOD(VynCluster, makeBatchTable) {
    VYN_METHOD_ARGS(1, 1);
    zval *columns_info = method_arg(execute_data, 1);
    if (Z_TYPE_P(columns_info) != IS_ARRAY) {
        vyn_argument_type_error(1, "array", columns_info);
        return;
    }
    if (vyn_connection *connection = cluster_connection(ZEND_THIS)) {
        make_batch_table(return_value, connection, columns_info);
    }
}

PHP_METHOD(VynCluster, makeQuery) {
    VYN_METHOD_ARGS(1, 1);
    zval *query = method_arg(execute_data, 1);
    if (Z_TYPE_P(query) != IS_STRING) {
        throw_invalid_argument("Argument query must be a string");
        return;
    }
    if (!whole_text(Z_STR_P(query), "query")) {
        return;
    }
    if (vyn_connection *connection = cluster_connection(ZEND_THIS)) {
        run_query(return_value, connection, Z_STRVAL_P(query));
    }
}

/* The alias argument of the factory methods and the cluster's connection, or
 * null after throwing. */
vyn_connection *factory_call(zend_execute_data *execute_data, zval **alias) {
    *alias = method_arg(execute_data, 1);
    if (Z_TYPE_P(*alias) != IS_STRING) {
        throw_invalid_argument("Argument alias must be a string");
        return nullptr;
    }
    if (!whole_text(Z_STR_P(*alias), "alias")) {
        return nullptr;
    }
    return cluster_connection(ZEND_THIS);
}

/* blob, integer: an entry object of the class, without a client call. */
void make_entry_of(zend_execute_data *execute_data, zval *return_value, zend_class_entry *ce) {
    zval *alias;
    if (vyn_connection *connection = factory_call(execute_data, &alias)) {
        object_init_ex(return_value, ce);
        entry_init(return_value, connection, alias);
    }
}

PHP_METHOD(VynCluster, blob) {
    VYN_METHOD_ARGS(1, 1);
    make_entry_of(execute_data, return_value, vyn_blob_ce);
}

PHP_METHOD(VynCluster, entry) {
    VYN_METHOD_ARGS(1, 1);
    zval *alias;
    vyn_connection *connection = factory_call(execute_data, &alias);
    if (!connection) {
        return;
    }
    vyn_error_t code = make_typed_entry(return_value, connection, Z_STRVAL_P(alias));
    if (code != 0) {
        throw_client_error(code);
    }
}

PHP_METHOD(VynCluster, integer) {
    VYN_METHOD_ARGS(1, 1);
    make_entry_of(execute_data, return_value, vyn_integer_ce);
}

PHP_METHOD(VynCluster, runBatch) {
    VYN_METHOD_ARGS(1, 1);
    zval *batch = method_arg(execute_data, 1);
    if (!is_instance_of(batch, vyn_batch_ce)) {
        vyn_argument_type_error(1, "VynBatch", batch);
        return;
    }
    if (vyn_connection *connection = cluster_connection(ZEND_THIS)) {
        run_batch(return_value, connection, batch);
    }
}

PHP_METHOD(VynCluster, tag) {
    VYN_METHOD_ARGS(1, 1);
    zval *alias;
    if (vyn_connection *connection = factory_call(execute_data, &alias)) {
        make_tag(return_value, connection, alias);
    }
}

PHP_METHOD(VynCluster, lastError) {
    VYN_METHOD_ARGS(0, 0);
    vyn_connection *connection = cluster_connection(ZEND_THIS);
    if (!connection) {
        return;
    }
    vyn_message_t message = {nullptr, 0};
    vyn_error_t code = vyn_get_last_error(connection->handle, nullptr, &message);
    if (vyn_failed(code)) {
        throw_client_error(code);
        return;
    }
    if (message.data == nullptr || message.length == 0) {
        RETURN_EMPTY_STRING();
    }
    RETURN_STRINGL(message.data, message.length);
}

ZEND_BEGIN_ARG_INFO_EX(arginfo_construct, 0, 0, 1)
ZEND_ARG_INFO(0, uri)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_none, 0, 0, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_set_user_credentials, 0, 0, 2)
ZEND_ARG_INFO(0, userName)
ZEND_ARG_INFO(0, secretKey)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_set_cluster_public_key, 0, 0, 1)
ZEND_ARG_INFO(0, publicKey)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_make_batch_table, 0, 0, 1)
ZEND_ARG_TYPE_INFO(0, columns_info, IS_ARRAY, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_make_query, 0, 0, 1)
ZEND_ARG_INFO(0, query)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_alias, 0, 0, 1)
ZEND_ARG_INFO(0, alias)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_run_batch, 0, 0, 1)
ZEND_ARG_OBJ_INFO(0, batch, VynBatch, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_purge_all, 0, 0, 0)
ZEND_ARG_INFO(0, timeout)
ZEND_END_ARG_INFO()

/* clang-format off */
const zend_function_entry cluster_methods[] = {
    VYN_ME(VynCluster, __construct, arginfo_construct, ZEND_ACC_PUBLIC)
    VYN_ME(VynCluster, __destruct, arginfo_none, ZEND_ACC_PUBLIC)
    VYN_ME(VynCluster, setUserCredentials, arginfo_set_user_credentials, ZEND_ACC_PUBLIC)
    VYN_ME(VynCluster, setClusterPublicKey, arginfo_set_cluster_public_key, ZEND_ACC_PUBLIC)
    VYN_ME(VynCluster, makeBatchTable, arginfo_make_batch_table, ZEND_ACC_PUBLIC)
    VYN_ME(VynCluster, makeQuery, arginfo_make_query, ZEND_ACC_PUBLIC)
    PHP_ME(VynCluster, blob, arginfo_alias, ZEND_ACC_PUBLIC)
    VYN_ME(VynCluster, entry, arginfo_alias, ZEND_ACC_PUBLIC)
    PHP_ME(VynCluster, integer, arginfo_alias, ZEND_ACC_PUBLIC)
    VYN_ME(VynCluster, purgeAll, arginfo_purge_all, ZEND_ACC_PUBLIC)
    VYN_ME(VynCluster, runBatch, arginfo_run_batch, ZEND_ACC_PUBLIC)
    PHP_ME(VynCluster, tag, arginfo_alias, ZEND_ACC_PUBLIC)
    VYN_ME(VynCluster, lastError, arginfo_none, ZEND_ACC_PUBLIC)
    PHP_FE_END
};
/* clang-format on */

} // namespace

vyn_connection *cluster_connection(zval *cluster) {
    vyn_connection *connection = native_of<vyn_cluster_object>(cluster)->connection;
    if (!connection) {
        throw_bad_function_call("VynCluster is not connected");
    }
    return connection;
}

void register_cluster_class() {
    vyn_cluster_ce = register_native_class<vyn_cluster_object>("VynCluster", cluster_methods,
                                                               cluster_free, nullptr);
    native_class<vyn_cluster_object>::handlers.dtor_obj = cluster_dtor;
    vyn_mark_sensitive_parameter(vyn_cluster_ce, "setusercredentials", 1);
}
