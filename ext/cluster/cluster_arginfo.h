/* clang-format off */
/* The arginfo of VynCluster, generated from vynbase.stub.php by
 * arginfo.php: edit the stub, then run `php -n ext/arginfo.php`.
 * Included once, by the class's file. */

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynCluster___construct, 0, 0, 1)
ZEND_ARG_INFO(0, uri)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynCluster___destruct, 0, 0, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynCluster_setUserCredentials, 0, 0, 2)
ZEND_ARG_INFO(0, userName)
ZEND_ARG_INFO(0, secretKey)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynCluster_setClusterPublicKey, 0, 0, 1)
ZEND_ARG_INFO(0, publicKey)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynCluster_makeBatchTable, 0, 0, 1)
ZEND_ARG_TYPE_INFO(0, columns_info, IS_ARRAY, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynCluster_makeQuery, 0, 0, 1)
ZEND_ARG_INFO(0, query)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynCluster_blob, 0, 0, 1)
ZEND_ARG_INFO(0, alias)
ZEND_END_ARG_INFO()

#define arginfo_VynCluster_entry arginfo_VynCluster_blob

#define arginfo_VynCluster_integer arginfo_VynCluster_blob

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynCluster_purgeAll, 0, 0, 0)
ZEND_ARG_INFO(0, timeout)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynCluster_runBatch, 0, 0, 1)
ZEND_ARG_OBJ_INFO(0, batch, VynBatch, 0)
ZEND_END_ARG_INFO()

#define arginfo_VynCluster_tag arginfo_VynCluster_blob

#define arginfo_VynCluster_lastError arginfo_VynCluster___destruct
/* clang-format on */
