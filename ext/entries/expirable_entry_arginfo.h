/* clang-format off */
/* The arginfo of VynExpirableEntry, generated from vynbase.stub.php by
 * arginfo.php: edit the stub, then run `php -n ext/arginfo.php`.
 * Included once, by the class's file. */

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynExpirableEntry_expiresAt, 0, 0, 1)
ZEND_ARG_INFO(0, expiry)
ZEND_END_ARG_INFO()

#define arginfo_VynExpirableEntry_expiresFromNow arginfo_VynExpirableEntry_expiresAt

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynExpirableEntry_getExpiryTime, 0, 0, 0)
ZEND_END_ARG_INFO()
/* clang-format on */
