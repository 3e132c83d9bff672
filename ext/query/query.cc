/*
 * Runs a query through the client and turns its result into PHP arrays held by a VynQuery object.
 * run_query makes the object, starts its lease, lets the client store the result there, then has
 * convert_result fill the arrays before the script gets the object. The accessor methods read just
 * the arrays and the count, not the client's result, so they don't depend on the lease. A failure
 * in the client call or the conversion drops the object and throws.
 */
#include "query.h"
#include "query_point.h"
#include "../frame/args.h"
#include "../frame/method.h"
#include "../frame/client_call.h"
#include "../frame/object.h"

zend_class_entry *vyn_query_ce;

namespace {

zend_object_handlers query_handlers;

void query_free(zend_object *object) {
    vyn_query_object *query = native_of<vyn_query_object>(object);
    lease_release(&query->result);
    zval_ptr_dtor(&query->names_array);
    zval_ptr_dtor(&query->rows_array);
    zend_object_std_dtor(object);
}

// The rows hold points whose values may be objects, so PHP's cycle collector must be shown the
// arrays. The count is a plain integer and is left out.
HashTable *query_get_gc(VYN_HANDLER_OBJECT(handled), zval **table, int *n) {
    zend_object *object = vyn_handler_object(handled);
    static_assert(offsetof(vyn_query_object, rows_array) ==
                      offsetof(vyn_query_object, names_array) + sizeof(zval),
                  "the arrays are reported as one table");
    return native_gc(object, &native_of<vyn_query_object>(object)->names_array, 2, table, n);
}

/* The query of a method call, or null after throwing for one made with new. */
vyn_query_object *query_ready(zval *object) {
    vyn_query_object *query = native_of<vyn_query_object>(object);
    // convert_result makes rows_array an array even when the client gave no result, so another
    // type here means the conversion never ran.
    if (Z_TYPE(query->rows_array) != IS_ARRAY) {
        throw_bad_function_call("VynQuery was not made by VynCluster::makeQuery");
        return nullptr;
    }
    return query;
}

/* A packed array with room for `size` elements, to be filled in place. */
void packed_array_init(zval *array, uint32_t size) {
    array_init_size(array, size);
    // Sizing alone leaves the storage unallocated; the fill macros write straight into packed
    // slots, so these must exist first.
    zend_hash_real_init_packed(Z_ARRVAL_P(array));
}

/* Fills the arrays from the client's result, each at its final size and in
 * place. False after the row holding a cell of an unknown point type. */
bool convert_result(vyn_query_object *query) {
    const vyn_query_result_t *result = query->result.held;
    if (!result) {
        array_init(&query->names_array);
        array_init(&query->rows_array);
        ZVAL_LONG(&query->scanned_count, 0);
        return true;
    }
    ZVAL_LONG(&query->scanned_count, static_cast<zend_long>(result->scanned_point_count));
    const uint32_t columns = static_cast<uint32_t>(result->column_count);
    array_init_size(&query->names_array, columns);
    for (uint64_t c = 0; c < result->column_count; ++c) {
        // Copies the bytes, so the names outlive the client's result.
        add_next_index_stringl(&query->names_array, result->column_names[c].data,
                               result->column_names[c].length);
    }
    const uint32_t rows = static_cast<uint32_t>(result->row_count);
    packed_array_init(&query->rows_array, rows);
    bool known = true;
    ZEND_HASH_FILL_PACKED(Z_ARRVAL(query->rows_array)) {
        // Stops after the first row with an unknown type. With 3 rows and the bad cell in the
        // second, that row is still completed and added, and the end of the fill records 2
        // elements, so the array can be freed like a full one.
        for (uint32_t r = 0; r < rows && known; ++r) {
            zval row;
            packed_array_init(&row, columns);
            const vyn_point_t *cells = result->rows[r];
            ZEND_HASH_FILL_PACKED(Z_ARRVAL(row)) {
                for (uint32_t c = 0; c < columns; ++c) {
                    zval point;
                    // The call comes first in the && so that it runs for each cell even after a
                    // bad one; reversed, it would be skipped and an uninitialised zval would be
                    // added to the row.
                    known = query_point_from_record(&point, &cells[c]) && known;
                    ZEND_HASH_FILL_ADD(&point);
                }
            }
            ZEND_HASH_FILL_END();
            ZEND_HASH_FILL_ADD(&row);
        }
    }
    ZEND_HASH_FILL_END();
    return known;
}

PHP_METHOD(VynQuery, __destruct) {
    VYN_METHOD_ARGS(0, 0);
    lease_destruct(&native_of<vyn_query_object>(ZEND_THIS)->result);
}

PHP_METHOD(VynQuery, columnNames) {
    VYN_METHOD_ARGS(0, 0);
    if (vyn_query_object *query = query_ready(ZEND_THIS)) {
        // The script gets the same array with one more reference; PHP separates it on write, so
        // changes made there don't reach the object.
        RETURN_COPY(&query->names_array);
    }
}

PHP_METHOD(VynQuery, rows) {
    VYN_METHOD_ARGS(0, 0);
    if (vyn_query_object *query = query_ready(ZEND_THIS)) {
        RETURN_COPY(&query->rows_array);
    }
}

PHP_METHOD(VynQuery, scannedPointCount) {
    VYN_METHOD_ARGS(0, 0);
    if (vyn_query_object *query = query_ready(ZEND_THIS)) {
        RETURN_COPY(&query->scanned_count);
    }
}

#include "query_arginfo.h"

/* clang-format off */
const zend_function_entry query_methods[] = {
    VYN_ME(VynQuery, __destruct)
    VYN_ME_LOCAL(VynQuery, columnNames)
    VYN_ME_LOCAL(VynQuery, rows)
    VYN_ME_LOCAL(VynQuery, scannedPointCount)
    PHP_FE_END
};
/* clang-format on */

} // namespace

void run_query(zval *return_value, vyn_connection *connection, const char *text) {
    /* The object exists before the client hands anything out, so its free
     * step gives the result back whatever happens next. */
    object_init_ex(return_value, vyn_query_ce);
    vyn_query_object *query = native_of<vyn_query_object>(return_value);
    lease_start(&query->result, connection);
    vyn_error_t code = vyn_query(connection->handle, text, &query->result.held);
    if (is_failure_code(code)) {
        drop_return_value(return_value);
        throw_client_error(code);
        return;
    }
    // Some rows may already be converted by now; they belong to the object and go with it.
    if (!convert_result(query)) {
        drop_return_value(return_value);
        throw_out_of_bounds("Wrong point type received from VynBase");
    }
}

void register_query_class() {
    vyn_query_ce = register_native_class<vyn_query_object, &query_handlers>(
        "VynQuery", query_methods, query_free, nullptr);
    query_handlers.get_gc = query_get_gc;
}
