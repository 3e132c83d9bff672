dnl vynbase: object-oriented client for the vynbase database cluster.

PHP_ARG_WITH([vyn-api],
  [for the vyn_api client library],
  [AS_HELP_STRING([--with-vyn-api@<:@=DIR@:>@],
    [Build vynbase against the vyn_api client library installed in DIR
     (DIR/include/vyn_api.h, DIR/lib/libvyn_api.so)])],
  [yes])

if test "$PHP_VYN_API" != "no"; then
  PHP_REQUIRE_CXX()

  AC_MSG_CHECKING([for vyn_api.h])
  VYN_API_DIR=
  if test "$PHP_VYN_API" = "yes"; then
    vyn_api_search="/usr/local /usr"
  else
    vyn_api_search="$PHP_VYN_API"
  fi
  for dir in $vyn_api_search; do
    if test -r "$dir/include/vyn_api.h"; then
      VYN_API_DIR=$dir
      break
    fi
  done
  if test -z "$VYN_API_DIR"; then
    AC_MSG_RESULT([not found])
    AC_MSG_ERROR([vyn_api.h was not found in $vyn_api_search/include. Install the vyn_api client library or give its prefix with --with-vyn-api=DIR.])
  fi
  AC_MSG_RESULT([found in $VYN_API_DIR/include])

  if test -r "$VYN_API_DIR/lib64/libvyn_api.so" && test ! -r "$VYN_API_DIR/lib/libvyn_api.so"; then
    VYN_API_LIBDIR=$VYN_API_DIR/lib64
  else
    VYN_API_LIBDIR=$VYN_API_DIR/lib
  fi

  PHP_CHECK_LIBRARY(vyn_api, vyn_version,
    [
      PHP_ADD_INCLUDE($VYN_API_DIR/include)
      PHP_ADD_LIBRARY_WITH_PATH(vyn_api, $VYN_API_LIBDIR, VYNBASE_SHARED_LIBADD)
    ], [
      AC_MSG_ERROR([libvyn_api was not found or cannot be linked in $VYN_API_LIBDIR. Give the client library's prefix with --with-vyn-api=DIR.])
    ], [
      -L$VYN_API_LIBDIR
    ])

  PHP_ADD_LIBRARY(stdc++, 1, VYNBASE_SHARED_LIBADD)
  PHP_SUBST(VYNBASE_SHARED_LIBADD)

  VYNBASE_SOURCES="
    frame/args.cc
    frame/client_call.cc
    frame/exceptions.cc
    frame/lease.cc
    frame/log_bridge.cc
    frame/method.cc
    frame/module.cc
    frame/object.cc
    frame/settings.cc
    cluster/cluster.cc
    cluster/connection.cc
    entries/entry.cc
    entries/entry_factory.cc
    entries/entry_collection.cc
    entries/expirable_entry.cc
    entries/name_list.cc
    entries/tag.cc
    entries/tag_collection.cc
    values/blob.cc
    values/integer.cc
    batch/batch.cc
    batch/batch_result.cc
    query/query.cc
    query/query_point.cc
    query/timestamp.cc
    timeseries/batch_table.cc
    timeseries/column_info.cc
  "

  PHP_NEW_EXTENSION(vynbase, $VYNBASE_SOURCES, $ext_shared, ,
    [-std=c++17 -fvisibility=hidden -fno-exceptions -DZEND_ENABLE_STATIC_TSRMLS_CACHE=1], cxx)

  for dir in frame cluster entries values batch query timeseries; do
    PHP_ADD_BUILD_DIR($ext_builddir/$dir)
  done
fi
