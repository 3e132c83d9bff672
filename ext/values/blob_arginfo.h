/* clang-format off */
/* The arginfo of VynBlob, generated from vynbase.stub.php by
 * arginfo.php: edit the stub, then run `php -n ext/arginfo.php`.
 * Included once, by the class's file. */

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynBlob_compareAndSwap, 0, 0, 2)
ZEND_ARG_INFO(0, content)
ZEND_ARG_INFO(0, comparand)
ZEND_ARG_INFO(0, expiry)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynBlob_get, 0, 0, 0)
ZEND_END_ARG_INFO()

#define arginfo_VynBlob_getAndRemove arginfo_VynBlob_get

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynBlob_getAndUpdate, 0, 0, 1)
ZEND_ARG_INFO(0, content)
ZEND_ARG_INFO(0, expiry)
ZEND_END_ARG_INFO()

#define arginfo_VynBlob_put arginfo_VynBlob_getAndUpdate

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynBlob_removeIf, 0, 0, 1)
ZEND_ARG_INFO(0, comparand)
ZEND_END_ARG_INFO()

#define arginfo_VynBlob_update arginfo_VynBlob_getAndUpdate
/* clang-format on */
