/*
 * Binds the module's ini directives to its globals and translates log levels between names and
 * numbers. Setting a log directive runs its handler here, which parses the text and writes the
 * matching global. Both translations scan the same table, so a level added there is accepted as an
 * ini value and printed by name at once.
 */
#include "settings.h"
#include "module.h"

#include <strings.h>

namespace {

struct level_row {
    int32_t level;
    const char *name;
};

const level_row level_table[] = {
    {100, "detailed"}, {200, "debug"}, {300, "info"},
    {400, "warning"},  {500, "error"}, {600, "panic"},
};

ZEND_INI_MH(on_update_log_level) {
    VYNBASE_G(log_level) = level_from_name(ZSTR_VAL(new_value));
    return SUCCESS;
}

// Where log lines go: "output" (the page, as PHP's own output) or
// "error_log" (PHP's error log, as configured). Any other value is refused.
ZEND_INI_MH(on_update_log_destination) {
    if (strcasecmp(ZSTR_VAL(new_value), "output") == 0) {
        VYNBASE_G(log_to_error_log) = 0;
        return SUCCESS;
    }
    if (strcasecmp(ZSTR_VAL(new_value), "error_log") == 0) {
        VYNBASE_G(log_to_error_log) = 1;
        return SUCCESS;
    }
    return FAILURE;
}

// Registering an entry runs its handler with the default, so this list also gives the globals
// their first values: "panic" is stored as 600.
PHP_INI_BEGIN()
PHP_INI_ENTRY("vynbase.log_destination", "output", PHP_INI_ALL, on_update_log_destination)
PHP_INI_ENTRY("vynbase.log_level", "panic", PHP_INI_ALL, on_update_log_level)
STD_PHP_INI_ENTRY("vynbase.persistent", "1", PHP_INI_ALL, OnUpdateBool, persistent,
                  zend_vynbase_globals, vynbase_globals)
PHP_INI_END()

} // namespace

int32_t level_from_name(const char *name) {
    for (const level_row &row : level_table) {
        if (strcasecmp(name, row.name) == 0) {
            return row.level;
        }
    }
    return 0;
}

const char *level_name(int32_t level) {
    for (const level_row &row : level_table) {
        if (row.level == level) {
            return row.name;
        }
    }
    return "???";
}

// The parameter names matter: PHP's macro expands to code that uses module_number by name.
void register_settings(int type, int module_number) {
    REGISTER_INI_ENTRIES();
}

void unregister_settings(int type, int module_number) {
    UNREGISTER_INI_ENTRIES();
}
