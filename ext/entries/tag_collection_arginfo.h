/* clang-format off */
/* The arginfo of VynTagCollection, generated from vynbase.stub.php by
 * arginfo.php: edit the stub, then run `php -n ext/arginfo.php`.
 * Included once, by the class's file. */

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynTagCollection___destruct, 0, 0, 0)
ZEND_END_ARG_INFO()

VYN_BEGIN_TENTATIVE_ARG_INFO(arginfo_VynTagCollection_current, 0, IS_MIXED, 0)
ZEND_END_ARG_INFO()

#define arginfo_VynTagCollection_key arginfo_VynTagCollection_current

VYN_BEGIN_TENTATIVE_ARG_INFO(arginfo_VynTagCollection_next, 0, IS_VOID, 0)
ZEND_END_ARG_INFO()

#define arginfo_VynTagCollection_rewind arginfo_VynTagCollection_next

VYN_BEGIN_TENTATIVE_ARG_INFO(arginfo_VynTagCollection_valid, 0, _IS_BOOL, 0)
ZEND_END_ARG_INFO()
/* clang-format on */
