/* clang-format off */
/* The arginfo of VynTag, generated from vynbase.stub.php by
 * arginfo.php: edit the stub, then run `php -n ext/arginfo.php`.
 * Included once, by the class's file. */

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynTag_attachEntry, 0, 0, 1)
ZEND_ARG_INFO(0, entry)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynTag_getEntries, 0, 0, 0)
ZEND_END_ARG_INFO()

#define arginfo_VynTag_hasEntry arginfo_VynTag_attachEntry

#define arginfo_VynTag_detachEntry arginfo_VynTag_attachEntry
/* clang-format on */
