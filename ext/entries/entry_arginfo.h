/* clang-format off */
/* The arginfo of VynEntry, generated from vynbase.stub.php by
 * arginfo.php: edit the stub, then run `php -n ext/arginfo.php`.
 * Included once, by the class's file. */

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynEntry_attachTag, 0, 0, 1)
ZEND_ARG_INFO(0, tag)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynEntry_attachTags, 0, 0, 1)
ZEND_ARG_TYPE_INFO(0, tags, IS_ARRAY, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_VynEntry_alias, 0, 0, 0)
ZEND_END_ARG_INFO()

#define arginfo_VynEntry_getTags arginfo_VynEntry_alias

#define arginfo_VynEntry_hasTag arginfo_VynEntry_attachTag

#define arginfo_VynEntry_remove arginfo_VynEntry_alias

#define arginfo_VynEntry_detachTag arginfo_VynEntry_attachTag
/* clang-format on */
