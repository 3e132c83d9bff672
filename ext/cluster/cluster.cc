/*
 * Implements the PHP class whose object owns one counted connection and lends it to whatever it
 * creates. A method checks its arguments first, then asks cluster_connection for the connection,
 * which throws when there is none. It then either calls the client and turns the returned code
 * into an exception, or passes the connection to the code that builds an entry, tag, query, batch
 * result or batch table. The constructor fills the connection field; __destruct, the destruction
 * handler and the free step each empty it through drop_connection, so whichever runs first
 * releases the holder and the later ones find null.
 */
#include "cluster.h"
#include "../frame/args.h"
#include "../frame/method.h"
#include "../frame/client_call.h"
#include "../frame/module.h"
#include "../frame/object.h"
#include "../batch/batch_result.h"
#include "../entries/entry_factory.h"
#include "../query/query.h"
#include "../timeseries/batch_table.h"
#include "../entries/tag.h"
#include "../values/blob.h"
#include "../values/integer.h"

zend_class_entry *vyn_cluster_ce;

namespace {

zend_object_handlers cluster_handlers;

/* Gives the connection up if __destruct did not (fatal errors and exit skip
 * destructors). */
void cluster_free(zend_object *object) {
    // A field that is already null is left alone, so running after __destruct does not release the
    // same holder twice.
    drop_connection(&native_of<vyn_cluster_object>(object)->connection);
    zend_object_std_dtor(object);
}

PHP_METHOD(VynCluster, __construct) {
    VYN_METHOD_ARGS(1, 1);
    zval *uri = method_arg(execute_data, 1);
    if (Z_TYPE_P(uri) != IS_STRING) {
        throw_invalid_argument("Argument uri must be a string");
        return;
    }
    // The URI reaches the client as a bare C string without its length, so it has to be usable
    // whole in that form before a connection is tried.
    if (!whole_text(Z_STR_P(uri), "uri")) {
        return;
    }
    vyn_cluster_object *cluster = native_of<vyn_cluster_object>(ZEND_THIS);
    vyn_connection *previous = cluster->connection;
    // Calling __construct again replaces the connection. The new holder is taken before the old
    // one is dropped: for the same persistent URI the count goes 2, 3, 2 and the handle stays
    // open. If connecting fails, the field becomes null, the previous holder is still released,
    // and later methods throw as not connected.
    cluster->connection = acquire_connection(Z_STR_P(uri));
    if (previous) {
        release_connection(previous);
    }
}

// A script may call this directly; the object then counts as not connected. Entries made earlier
// keep working, because each took its own holder.
PHP_METHOD(VynCluster, __destruct) {
    VYN_METHOD_ARGS(0, 0);
    drop_connection(&native_of<vyn_cluster_object>(ZEND_THIS)->connection);
}

/* The engine's destruction calls __destruct as a method, which costs as much
 * as the rest of a short-lived VynCluster; for the class itself the same
 * work runs directly. A derived class may declare its own __destruct. */
void cluster_dtor(zend_object *object) {
    // The exact class is compared, not instanceof, so an object of a derived class goes through
    // the engine's way and its own __destruct is found.
    if (EXPECTED(object->ce == vyn_cluster_ce)) {
        drop_connection(&native_of<vyn_cluster_object>(object)->connection);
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
    // Looked up after the argument checks, so a wrong argument is reported first even on an object
    // that has no connection.
    vyn_connection *connection = cluster_connection(ZEND_THIS);
    if (!connection) {
        return;
    }
    // The credentials belong to the handle, not to this object. With persistent connections, two
    // VynCluster objects of the same URI in one thread share a handle, so this affects both, until
    // connection_table_reset clears it at the end of the request.
    zero_or_throw(vyn_option_set_user_credentials(connection->handle, Z_STRVAL_P(user_name),
                                                  Z_STRVAL_P(secret_key)));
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
    // Like the credentials, the key is set on the shared handle and so applies to every holder of
    // this connection.
    zero_or_throw(vyn_option_set_cluster_public_key(connection->handle, Z_STRVAL_P(public_key)));
}

PHP_METHOD(VynCluster, purgeAll) {
    VYN_METHOD_ARGS(0, 1);
    int32_t timeout = 300;
    // Only an omitted argument selects the default of 300. An explicit null counts as one argument
    // and is refused below, as it is not an integer.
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
        // The range check makes this cast exact: 2147483647 passes unchanged, while 0, -1 and
        // 2147483648 have already thrown.
        timeout = static_cast<int32_t>(Z_LVAL_P(given));
    }
    vyn_connection *connection = cluster_connection(ZEND_THIS);
    if (!connection) {
        return;
    }
    zero_or_throw(vyn_purge_all(connection->handle, timeout));
}

PHP_METHOD(VynCluster, makeBatchTable) {
    VYN_METHOD_ARGS(1, 1);
    zval *columns_info = method_arg(execute_data, 1);
    if (Z_TYPE_P(columns_info) != IS_ARRAY) {
        vyn_argument_type_error(1, "array", columns_info);
        return;
    }
    // Without a connection the exception is already pending, and return_value is left as the
    // engine set it.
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
        // Only the characters are passed on, without a length, which is why the query text is
        // checked whole above.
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
    // ZEND_THIS expands to a use of the variable execute_data, so this helper works only while its
    // parameter keeps that name. Callers need to test just the returned pointer: when it is not
    // null, the alias is a checked string.
    return cluster_connection(ZEND_THIS);
}

/* blob, integer: an entry object of the class, without a client call. */
void make_entry_of(zend_execute_data *execute_data, zval *return_value, zend_class_entry *ce) {
    zval *alias;
    if (vyn_connection *connection = factory_call(execute_data, &alias)) {
        object_init_ex(return_value, ce);
        // entry_init takes a holder and a reference to the alias of its own, so the entry can
        // outlive this cluster object. As the client is not asked, an alias that does not exist
        // goes unnoticed here.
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
    // The class of the result is not fixed here as it is for blob and integer; make_typed_entry
    // fills return_value, and the code it returns decides whether an exception follows.
    zero_or_throw(make_typed_entry(return_value, connection, Z_STRVAL_P(alias)));
}

PHP_METHOD(VynCluster, integer) {
    VYN_METHOD_ARGS(1, 1);
    make_entry_of(execute_data, return_value, vyn_integer_ce);
}

PHP_METHOD(VynCluster, runBatch) {
    VYN_METHOD_ARGS(1, 1);
    zval *batch = method_arg(execute_data, 1);
    // run_batch does no type check of its own before handing the object to the conversion, so
    // anything but a VynBatch or a class derived from it must stop here.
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
    // Starts out empty, so a call that succeeds without setting a message yields an empty string.
    vyn_message_t message = {nullptr, 0};
    if (!no_failure_or_throw(vyn_get_last_error(connection->handle, nullptr, &message))) {
        return;
    }
    if (message.data == nullptr || message.length == 0) {
        RETURN_EMPTY_STRING();
    }
    // Copies the bytes into a PHP string, so the result does not depend on how long the client
    // keeps its message.
    RETURN_STRINGL(message.data, message.length);
}

#include "cluster_arginfo.h"

/* clang-format off */
const zend_function_entry cluster_methods[] = {
    VYN_ME(VynCluster, __construct)
    VYN_ME(VynCluster, __destruct)
    VYN_ME(VynCluster, setUserCredentials)
    VYN_ME(VynCluster, setClusterPublicKey)
    VYN_ME(VynCluster, makeBatchTable)
    VYN_ME(VynCluster, makeQuery)
    VYN_ME_LOCAL(VynCluster, blob)
    VYN_ME(VynCluster, entry)
    VYN_ME_LOCAL(VynCluster, integer)
    VYN_ME(VynCluster, purgeAll)
    VYN_ME(VynCluster, runBatch)
    VYN_ME_LOCAL(VynCluster, tag)
    VYN_ME(VynCluster, lastError)
    PHP_FE_END
};
/* clang-format on */

} // namespace

// The pointer is borrowed: no holder is added. Code that keeps it beyond the current call must use
// connection_hold, as entry_init does.
vyn_connection *cluster_connection(zval *cluster) {
    vyn_connection *connection = native_of<vyn_cluster_object>(cluster)->connection;
    if (!connection) {
        throw_bad_function_call("VynCluster is not connected");
    }
    return connection;
}

void register_cluster_class() {
    vyn_cluster_ce = register_native_class<vyn_cluster_object, &cluster_handlers>(
        "VynCluster", cluster_methods, cluster_free, nullptr);
    // The handler table belongs to this class, so the shortcut changes no other class.
    // cluster_dtor itself sorts out derived classes, whose objects may arrive here too.
    cluster_handlers.dtor_obj = cluster_dtor;
    // The method name is in lower case because the engine keys its method tables that way.
    vyn_mark_sensitive_parameter(vyn_cluster_ce, "setusercredentials", 1);
}
