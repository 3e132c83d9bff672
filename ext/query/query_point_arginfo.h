/* clang-format off */
/* The arginfo of VynQueryPoint, generated from vynbase.stub.php by
 * arginfo.php: edit the stub, then run `php -n ext/arginfo.php`.
 * Included once, by the class's file. */

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynQueryPoint_type, 0, 0, 0)
ZEND_END_ARG_INFO()

#define arginfo_VynQueryPoint_value arginfo_VynQueryPoint_type
/* clang-format on */
