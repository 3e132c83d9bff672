/* clang-format off */
/* The arginfo of VynInteger, generated from vynbase.stub.php by
 * arginfo.php: edit the stub, then run `php -n ext/arginfo.php`.
 * Included once, by the class's file. */

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynInteger_add, 0, 0, 1)
ZEND_ARG_INFO(0, value)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynInteger_get, 0, 0, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynInteger_put, 0, 0, 1)
ZEND_ARG_INFO(0, value)
ZEND_ARG_INFO(0, expiry)
ZEND_END_ARG_INFO()

#define arginfo_VynInteger_update arginfo_VynInteger_put
/* clang-format on */
