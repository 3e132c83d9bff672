/* clang-format off */
/* The arginfo of VynTimestamp, generated from vynbase.stub.php by
 * arginfo.php: edit the stub, then run `php -n ext/arginfo.php`.
 * Included once, by the class's file. */

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynTimestamp___construct, 0, 0, 2)
ZEND_ARG_INFO(0, seconds)
ZEND_ARG_INFO(0, nanoseconds)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynTimestamp_seconds, 0, 0, 0)
ZEND_END_ARG_INFO()

#define arginfo_VynTimestamp_nanoseconds arginfo_VynTimestamp_seconds
/* clang-format on */
