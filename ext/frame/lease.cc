/*
 * Raises the error for objects whose __destruct already released their lease.
 */
#include "lease.h"

void throw_given_back(zval *object, const char *given_back) {
    zend_throw_exception_ex(spl_ce_BadFunctionCallException, 0, "%s was destroyed: its %s",
                            ZSTR_VAL(Z_OBJCE_P(object)->name), given_back);
}
