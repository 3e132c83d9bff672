/* clang-format off */
/* The arginfo of VynTsBatchColumnInfo, generated from vynbase.stub.php by
 * arginfo.php: edit the stub, then run `php -n ext/arginfo.php`.
 * Included once, by the class's file. */

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynTsBatchColumnInfo___construct, 0, 0, 2)
ZEND_ARG_INFO(0, timeseries)
ZEND_ARG_INFO(0, column)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynTsBatchColumnInfo_timeseries, 0, 0, 0)
ZEND_END_ARG_INFO()

#define arginfo_VynTsBatchColumnInfo_column arginfo_VynTsBatchColumnInfo_timeseries
/* clang-format on */
