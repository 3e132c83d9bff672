/* clang-format off */
/* The arginfo of VynEntryCollection, generated from vynbase.stub.php by
 * arginfo.php: edit the stub, then run `php -n ext/arginfo.php`.
 * Included once, by the class's file. */

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynEntryCollection___destruct, 0, 0, 0)
ZEND_END_ARG_INFO()

VYN_BEGIN_TENTATIVE_ARG_INFO(arginfo_VynEntryCollection_current, 0, IS_MIXED, 0)
ZEND_END_ARG_INFO()

#define arginfo_VynEntryCollection_key arginfo_VynEntryCollection_current

VYN_BEGIN_TENTATIVE_ARG_INFO(arginfo_VynEntryCollection_next, 0, IS_VOID, 0)
ZEND_END_ARG_INFO()

#define arginfo_VynEntryCollection_rewind arginfo_VynEntryCollection_next

VYN_BEGIN_TENTATIVE_ARG_INFO(arginfo_VynEntryCollection_valid, 0, _IS_BOOL, 0)
ZEND_END_ARG_INFO()
/* clang-format on */
