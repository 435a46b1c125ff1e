/*
 * libquillo: the configuration write driver. It changes single options of a file in
 * the configuration-file format in place: the rest of the file (comments, blank
 * lines, the order and values of the other options) is kept byte for byte.
 *
 * Every change rewrites the whole file into a new file in the same directory, syncs
 * it and renames it over the old one, so readers see either the old or the new file,
 * never a half-written one. The new file keeps the old file's mode and, where the
 * process may, its owner; a file created afresh is readable by its owner only.
 *
 * Results: 0, or -1 with errno set (EINVAL for a name that is not a valid option
 * name, or the error of the failed read, write or rename). A driver belongs to one
 * thread; two processes writing one file at once are not coordinated (the last
 * rename wins).
 */
#ifndef QUILLO_CONFWRITE_H
#define QUILLO_CONFWRITE_H

#include "ovk_api.h"

OVK_BEGIN_C

typedef struct config_writedriver config_writedriver;

struct config_writedriver {
  /* Gives the option name the one value (written bare or quoted as the format
   * requires; an empty value leaves the option without values). The last definition
   * of the name, with its continuation lines, is replaced where it stood and earlier
   * definitions are dropped; a name the file does not define is appended at its end.
   * *out_replaced (may be NULL): 1 when a definition was replaced, 0 when appended. */
  int (*store)(config_writedriver* driver, const char* name, const char* value,
               int* out_replaced);
  /* Releases the driver; NULL is ignored. */
  void (*free)(config_writedriver* driver);
  /* Removes every definition of the name. *out_removed (may be NULL): 1 when one was
   * removed, 0 when the file did not define the name (the file is then untouched). */
  int (*remove)(config_writedriver* driver, const char* name, int* out_removed);
  void* data;
};

/* A write driver for the file at path (copied; the file need not exist yet: the first
 * store creates it). NULL for a NULL or empty path. Caller releases with ->free. */
OVK_EXPORT config_writedriver* config_writedriver_fileinit(const char* path);

OVK_END_C

#endif
