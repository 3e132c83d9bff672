dnl vyntest: the vyn_api test control, for the vynbase test suite only.

PHP_ARG_WITH([vyn-api],
  [for the vyn_api client library],
  [AS_HELP_STRING([--with-vyn-api=DIR], [Prefix of the vyn_api client library])],
  [yes])

if test "$PHP_VYN_API" != "no"; then
  PHP_REQUIRE_CXX()
  if test "$PHP_VYN_API" = "yes"; then
    PHP_VYN_API=/usr/local
  fi
  if test ! -r "$PHP_VYN_API/include/vyn_test.h"; then
    AC_MSG_ERROR([vyn_test.h was not found in $PHP_VYN_API/include; give the prefix of a client library built with -DVYN_TEST_CONTROL=ON (make client stages one) with --with-vyn-api=DIR.])
  fi
  PHP_ADD_INCLUDE($PHP_VYN_API/include)
  PHP_ADD_LIBRARY_WITH_PATH(vyn_api, $PHP_VYN_API/lib, VYNTEST_SHARED_LIBADD)
  PHP_ADD_LIBRARY(stdc++, 1, VYNTEST_SHARED_LIBADD)
  PHP_SUBST(VYNTEST_SHARED_LIBADD)
  PHP_NEW_EXTENSION(vyntest, vyntest.cc, $ext_shared, ,
    [-std=c++17 -fvisibility=hidden], cxx)
fi
