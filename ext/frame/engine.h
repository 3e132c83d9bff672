/* The engine's headers, seen from C++. */
#ifndef VYN_ENGINE_H
#define VYN_ENGINE_H

extern "C" {
#ifdef HAVE_CONFIG_H
#include "config.h"
#endif
#include "php.h"
#include "php_ini.h"
#include "main/php_output.h"
#include "ext/standard/info.h"
#include "ext/spl/spl_exceptions.h"
#include "zend_exceptions.h"
#include "zend_interfaces.h"
#ifdef ZTS
#include "TSRM.h"
#endif
}

#endif
