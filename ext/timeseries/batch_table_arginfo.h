/* clang-format off */
/* The arginfo of VynTsBatchTable, generated from vynbase.stub.php by
 * arginfo.php: edit the stub, then run `php -n ext/arginfo.php`.
 * Included once, by the class's file. */

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynTsBatchTable___destruct, 0, 0, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynTsBatchTable_startRow, 0, 0, 1)
ZEND_ARG_OBJ_INFO(0, timestamp, VynTimestamp, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynTsBatchTable_setBlob, 0, 0, 2)
ZEND_ARG_INFO(0, index)
ZEND_ARG_INFO(0, blob)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynTsBatchTable_setString, 0, 0, 2)
ZEND_ARG_INFO(0, index)
ZEND_ARG_INFO(0, string)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynTsBatchTable_setDouble, 0, 0, 2)
ZEND_ARG_INFO(0, index)
ZEND_ARG_INFO(0, num)
ZEND_END_ARG_INFO()

#define arginfo_VynTsBatchTable_setInt64 arginfo_VynTsBatchTable_setDouble

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynTsBatchTable_setTimestamp, 0, 0, 2)
ZEND_ARG_INFO(0, index)
ZEND_ARG_OBJ_INFO(0, timestamp, VynTimestamp, 0)
ZEND_END_ARG_INFO()

#define arginfo_VynTsBatchTable_pushValues arginfo_VynTsBatchTable___destruct

#define arginfo_VynTsBatchTable_pushValuesAsync arginfo_VynTsBatchTable___destruct
/* clang-format on */
