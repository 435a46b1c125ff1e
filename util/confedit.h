/*
 * libtoolbox: editing a file in the configuration-file format outside the running
 * configuration cache. A handle holds the file's options (name and values, in the
 * cache's order); the caller reads, sets and deletes options and writes the changes
 * back, either through the configuration write driver (calconf_Flush: only the changed
 * options are rewritten where they stand, everything else in the file is kept) or by
 * writing the whole file afresh, sorted (calconf_CloseQuick).
 *
 * Every value of a multi-value option is kept; calconf_Get and calconf_Modify work on
 * the first one, and a modified option has exactly the value given. The file is only
 * ever replaced by renaming a complete, synced temporary file over it, which keeps the
 * file's mode (and owner where the process may).
 *
 * Names are compared exactly. Values from calconf_Get are borrowed from the handle
 * until the option changes or the handle is closed. A handle belongs to one thread.
 */
#ifndef TOOLBOX_CONFEDIT_H
#define TOOLBOX_CONFEDIT_H

#include <stdint.h>

#include "config.h"
#include "ovk_api.h"

OVK_BEGIN_C

typedef struct calconf_handle calconf_handle;

/* Reads the file. 0 with a new handle in *handle_out; -1 with *handle_out NULL. */
OVK_EXPORT int calconf_Open(const char* path, calconf_handle** handle_out);
/* The first value of the last occurrence of name, or NULL. */
OVK_EXPORT const char* calconf_Get(calconf_handle* handle, const char* name);
/* A copy (caller frees with free()) of calconf_Get's value, or NULL. */
OVK_EXPORT char* calconf_GetCopy(calconf_handle* handle, const char* name);
/* Gives the last occurrence of name the one value, or appends name and value. 0; -1
 * for a NULL handle, name or value. */
OVK_EXPORT int calconf_Modify(calconf_handle* handle, const char* name, const char* value);
/* mode 0: the last occurrence; 1: every occurrence from the first; other: every
 * occurrence from the last. 0 removed, 1 none found, -1 NULL handle or name. */
OVK_EXPORT int calconf_Delete(calconf_handle* handle, const char* name, int mode);
/* Writes the changes since the last flush through the write driver. 0 or -1. */
OVK_EXPORT int calconf_Flush(calconf_handle* handle);
/* Flushes unless no_flush, frees the handle, sets *handle_inout NULL. 0; -1 for NULL. */
OVK_EXPORT int calconf_Close(calconf_handle** handle_inout, int no_flush);
/* Frees the handle after rewriting the file whole and sorted when it is dirty and
 * no_write is 0. -1 for NULL, a failed rewrite, or a temporary file that cannot be
 * created (the handle is then kept and may be closed again). */
OVK_EXPORT int calconf_CloseQuick(calconf_handle** handle_inout, int no_write);
/* Writes every option as a configuration line, sorted ignoring case, to fd. 0 or -1. */
OVK_EXPORT int calconf_FlushQuick(calconf_handle* handle, int fd);
/* The configuration line for name and the NULL-terminated values ("\n" ended when
 * with_newline). Caller frees with free(). NULL for a NULL name or no memory. */
OVK_EXPORT char* calconf_File_Converttoline(const char* name, char** values, int with_newline);
/* Order of two lines ignoring case; 0 when either is NULL. */
OVK_EXPORT int calconf_CompareOptions(const char* a, const char* b);
/* The step of calconf_Open for one option of the cache (user is the handle). */
OVK_EXPORT int calconf_scanproc(config_cache* cache, const char* name, char** values,
                                uint32_t flags, void* user);

OVK_END_C

#endif
