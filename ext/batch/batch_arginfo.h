/* clang-format off */
/* The arginfo of VynBatch, generated from vynbase.stub.php by
 * arginfo.php: edit the stub, then run `php -n ext/arginfo.php`.
 * Included once, by the class's file. */

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynBatch___construct, 0, 0, 0)
ZEND_END_ARG_INFO()

#define arginfo_VynBatch___destruct arginfo_VynBatch___construct

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynBatch_compareAndSwap, 0, 0, 3)
ZEND_ARG_INFO(0, alias)
ZEND_ARG_INFO(0, content)
ZEND_ARG_INFO(0, comparand)
ZEND_ARG_INFO(0, expiry)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynBatch_get, 0, 0, 1)
ZEND_ARG_INFO(0, alias)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynBatch_getAndUpdate, 0, 0, 2)
ZEND_ARG_INFO(0, alias)
ZEND_ARG_INFO(0, content)
ZEND_ARG_INFO(0, expiry)
ZEND_END_ARG_INFO()

#define arginfo_VynBatch_put arginfo_VynBatch_getAndUpdate

#define arginfo_VynBatch_update arginfo_VynBatch_getAndUpdate
/* clang-format on */
