/* clang-format off */
/* The arginfo of VynQuery, generated from vynbase.stub.php by
 * arginfo.php: edit the stub, then run `php -n ext/arginfo.php`.
 * Included once, by the class's file. */

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynQuery___destruct, 0, 0, 0)
ZEND_END_ARG_INFO()

#define arginfo_VynQuery_columnNames arginfo_VynQuery___destruct

#define arginfo_VynQuery_rows arginfo_VynQuery___destruct

#define arginfo_VynQuery_scannedPointCount arginfo_VynQuery___destruct
/* clang-format on */
