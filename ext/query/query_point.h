/* VynQueryPoint: one typed cell of a query result. */
#ifndef VYN_QUERY_POINT_H
#define VYN_QUERY_POINT_H

#include "../frame/compat.h"
#include "../frame/client.h"

/* A query makes one per cell: with the type as a bare integer the object
 * takes 64 bytes, one cache line, where a zval for it would take 80. A point
 * made with new has an undefined value. */
struct vyn_query_point_object {
    zend_long type;
    zval value; /* null, float, integer, string or VynTimestamp; held */
    zend_object std;
};

extern zend_class_entry *vyn_query_point_ce;

void register_query_point_class();
/* Declared once every class is registered. */
void declare_query_point_constants();

/* A new VynQueryPoint for one cell. False when the cell's type is outside the
 * known range: the point is made with a null value and the caller throws. */
bool query_point_from_record(zval *return_value, const vyn_point_t *record);

#endif
