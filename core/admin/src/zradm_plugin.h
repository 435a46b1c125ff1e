/*
 * libstewardops: switching plug-ins of the plug-in directory on and off in the
 * configuration file (config/ovk.conf under the working directory), and listing the
 * plug-ins the framework loaded. Conventions of zradm.h.
 */
#ifndef STEWARDOPS_ZRADM_PLUGIN_H
#define STEWARDOPS_ZRADM_PLUGIN_H

#include "zradm.h"

OVK_BEGIN_C

/* "auth", "attr", "xlate", "locate", "ac" or "lookup" (any case): 1; another word or
 * NULL: 0, type kept. */
OVK_EXPORT int zradm_plugin_set_type(zradm_handle* context, const char* word);
OVK_EXPORT int zradm_plugin_get_type(zradm_handle* context);
/* *path: a name with a directory separator as it is, else the plug-in directory's
 * file name.so (caller frees with zradm_plugin_deconstruct). 1, or 0 without memory. */
OVK_EXPORT int zradm_plugin_construct(zradm_handle* context, const char* name, char** path);
/* Free the string and set it to NULL. */
OVK_EXPORT void zradm_plugin_deconstruct(char** path);
OVK_EXPORT void zradm_plugin_free_name(char** name);
/* 1 when the file exists and can be examined, else 0 (printed). */
OVK_EXPORT int zradm_plugin_exists(zradm_handle* context, const char* path);
/* *name: the base name of a ".so" file (caller frees with zradm_plugin_free_name).
 * 1, or 0 (printed) for another extension. */
OVK_EXPORT int zradm_plugin_extract_name(zradm_handle* context, const char* path, char** name);
/* Switches the plug-in on (its type's switch "y" and name key) or its type off
 * (switch "n"); the file is written only when every edit succeeded. 1 with *name the
 * base name (caller frees), or 0 (printed). */
OVK_EXPORT int zradm_plugin_activate(zradm_handle* context, const char* path, char** name);
OVK_EXPORT int zradm_plugin_deactivate(zradm_handle* context, const char* path, char** name);
/* Prints the first loaded plug-in of each type; 1. */
OVK_EXPORT int zradm_plugin_list(zradm_handle* context);

OVK_END_C

#endif
