/* clang-format off */
/* The arginfo of VynBatchResult, generated from vynbase.stub.php by
 * arginfo.php: edit the stub, then run `php -n ext/arginfo.php`.
 * Included once, by the class's file. */

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynBatchResult___destruct, 0, 0, 0)
ZEND_END_ARG_INFO()

VYN_BEGIN_TENTATIVE_ARG_INFO(arginfo_VynBatchResult_count, 0, IS_LONG, 0)
ZEND_END_ARG_INFO()

VYN_BEGIN_TENTATIVE_ARG_INFO(arginfo_VynBatchResult_offsetExists, 1, _IS_BOOL, 0)
ZEND_ARG_INFO(0, offset)
ZEND_END_ARG_INFO()

VYN_BEGIN_TENTATIVE_ARG_INFO(arginfo_VynBatchResult_offsetGet, 1, IS_MIXED, 0)
ZEND_ARG_INFO(0, offset)
ZEND_END_ARG_INFO()

VYN_BEGIN_TENTATIVE_ARG_INFO(arginfo_VynBatchResult_offsetSet, 2, IS_VOID, 0)
ZEND_ARG_INFO(0, offset)
ZEND_ARG_INFO(0, value)
ZEND_END_ARG_INFO()

VYN_BEGIN_TENTATIVE_ARG_INFO(arginfo_VynBatchResult_offsetUnset, 1, IS_VOID, 0)
ZEND_ARG_INFO(0, offset)
ZEND_END_ARG_INFO()
/* clang-format on */
