/* VynQueryPoint: one typed cell of a query result. */
#ifndef VYN_QUERY_POINT_H
#define VYN_QUERY_POINT_H

#include "../frame/compat.h"
#include "../frame/client.h"

struct vyn_query_point_object {
    zval type;
    zval value;
    zend_object std;
};

extern zend_class_entry *vyn_query_point_ce;

void register_query_point_class();
/* Declared once every class is registered. */
void declare_query_point_constants();

#endif
