/* The two settings and the level table they share with the log bridge. */
#ifndef VYN_SETTINGS_H
#define VYN_SETTINGS_H

#include "compat.h"

/* Level number of a name, compared without regard to case; 0 when the text
 * names no level. */
int32_t level_from_name(const char *name);
/* Name of a level number, or "???". */
const char *level_name(int32_t level);

void register_settings(int type, int module_number);
void unregister_settings(int type, int module_number);

#endif
