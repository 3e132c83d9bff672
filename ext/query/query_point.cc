/*
 * Wraps one cell of a query result as a VynQueryPoint: a type number and a PHP value.
 * query_point_from_record makes the object, checks that the type is in range and lets point_value
 * choose the PHP value, turning the markers of an absent cell into null. The accessors first go
 * through point_ready, which tells a converted point from one made with new. The class must be
 * registered before points are made or constants declared, since both use its class entry.
 */
#include "query_point.h"
#include "timestamp.h"
#include "../frame/args.h"
#include "../frame/method.h"
#include "../frame/object.h"

#include <cmath>

zend_class_entry *vyn_query_point_ce;

namespace {

zend_object_handlers query_point_handlers;

void query_point_free(zend_object *object) {
    vyn_query_point_object *point = native_of<vyn_query_point_object>(object);
    zval_ptr_dtor(&point->value);
    zend_object_std_dtor(object);
}

/* The value may be a VynTimestamp, which scripts can make part of a cycle. */
HashTable *query_point_get_gc(VYN_HANDLER_OBJECT(handled), zval **table, int *n) {
    zend_object *object = vyn_handler_object(handled);
    return native_gc(object, &native_of<vyn_query_point_object>(object)->value, 1, table, n);
}

/* The point of a method call, or null after throwing for one made with new. */
vyn_query_point_object *point_ready(zval *object) {
    vyn_query_point_object *point = native_of<vyn_query_point_object>(object);
    // Undefined, not null, marks a point that was never filled: null is a valid value, given to
    // absent cells.
    if (Z_TYPE(point->value) == IS_UNDEF) {
        throw_bad_function_call("VynQueryPoint was not made by a query");
        return nullptr;
    }
    return point;
}

PHP_METHOD(VynQueryPoint, type) {
    VYN_METHOD_ARGS(0, 0);
    if (vyn_query_point_object *point = point_ready(ZEND_THIS)) {
        RETURN_LONG(point->type);
    }
}

PHP_METHOD(VynQueryPoint, value) {
    VYN_METHOD_ARGS(0, 0);
    if (vyn_query_point_object *point = point_ready(ZEND_THIS)) {
        // A timestamp comes back as the same object on each call, not as a fresh copy.
        RETURN_COPY(&point->value);
    }
}

#include "query_point_arginfo.h"

/* clang-format off */
const zend_function_entry query_point_methods[] = {
    VYN_ME_LOCAL(VynQueryPoint, type)
    VYN_ME_LOCAL(VynQueryPoint, value)
    PHP_FE_END
};
/* clang-format on */

/* The PHP value of a cell; absent cells become null. */
void point_value(zval *value, const vyn_point_t *record) {
    switch (record->type) {
    case VYN_POINT_DOUBLE:
        // NaN marks an absent double. It equals nothing, itself included, so the test needs isnan
        // rather than a comparison.
        if (std::isnan(record->value.d)) {
            ZVAL_NULL(value);
        } else {
            ZVAL_DOUBLE(value, record->value.d);
        }
        break;
    case VYN_POINT_INT64:
        if (record->value.i == INT64_MIN) {
            ZVAL_NULL(value);
        } else {
            ZVAL_LONG(value, record->value.i);
        }
        break;
    case VYN_POINT_COUNT:
        // Tested before the cast: as a signed integer the marker would come out as -1.
        if (record->value.count == UINT64_MAX) {
            ZVAL_NULL(value);
        } else {
            ZVAL_LONG(value, static_cast<zend_long>(record->value.count));
        }
        break;
    case VYN_POINT_TIMESTAMP:
        // Both fields must hold the marker: seconds of INT64_MIN with nanoseconds of 0 still gives
        // a VynTimestamp.
        if (record->value.t.seconds == INT64_MIN && record->value.t.nanoseconds == INT64_MIN) {
            ZVAL_NULL(value);
        } else {
            timestamp_from_time_value(value, &record->value.t);
        }
        break;
    case VYN_POINT_BLOB:
    case VYN_POINT_STRING:
        // A zero length is the marker here, so a script sees an empty string or blob as null too.
        if (record->value.bytes.length == 0) {
            ZVAL_NULL(value);
        } else {
            ZVAL_STRINGL(value, static_cast<const char *>(record->value.bytes.data),
                         record->value.bytes.length);
        }
        break;
    // VYN_POINT_NONE is within the known range but has no case of its own, so it gets its null
    // here.
    default:
        ZVAL_NULL(value);
    }
}

} // namespace

bool query_point_from_record(zval *return_value, const vyn_point_t *record) {
    native_object_init(return_value, vyn_query_point_ce);
    vyn_query_point_object *point = native_of<vyn_query_point_object>(return_value);
    // Relies on NONE and STRING being the two ends of the client's numbering: a type numbered
    // above STRING counts as unknown until this test is widened.
    bool known = record->type >= VYN_POINT_NONE && record->type <= VYN_POINT_STRING;
    if (known) {
        point_value(&point->value, record);
    } else {
        ZVAL_NULL(&point->value);
    }
    point->type = record->type;
    return known;
}

void register_query_point_class() {
    vyn_query_point_ce = register_native_class<vyn_query_point_object, &query_point_handlers>(
        "VynQueryPoint", query_point_methods, query_point_free, nullptr);
    query_point_handlers.get_gc = query_point_get_gc;
}

void declare_query_point_constants() {
    struct point_constant {
        const char *name;
        zend_long value;
    };
    // The values are the client's own enumerators, the same numbers that type() returns, so
    // scripts can compare the two directly.
    static const point_constant constants[] = {
        {"NONE", VYN_POINT_NONE},           {"BLOB", VYN_POINT_BLOB},
        {"STRING", VYN_POINT_STRING},       {"COUNT", VYN_POINT_COUNT},
        {"DOUBLE", VYN_POINT_DOUBLE},       {"INT64", VYN_POINT_INT64},
        {"TIMESTAMP", VYN_POINT_TIMESTAMP},
    };
    for (const point_constant &constant : constants) {
        zend_declare_class_constant_long(vyn_query_point_ce, constant.name, strlen(constant.name),
                                         constant.value);
    }
}
