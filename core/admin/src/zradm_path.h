/*
 * libstewardops: how a path given to a tool stands to a directory (the calendar
 * database's home), so that the tools neither write into the store's files nor copy
 * a directory into itself. Paths are NUL-terminated; relative paths are taken from the
 * working directory. Thread-safe; reads the file system only.
 */
#ifndef STEWARDOPS_ZRADM_PATH_H
#define STEWARDOPS_ZRADM_PATH_H

#include "ovk_api.h"

OVK_BEGIN_C

#define ZRADM_PATH_APART 0  /* neither within the other (also: NULL, dir missing) */
#define ZRADM_PATH_SAME 1   /* the directory itself, or its text in any letter case */
#define ZRADM_PATH_INSIDE 2 /* within it, or another name of one of its files */
#define ZRADM_PATH_HOLDS 3  /* a directory that holds it */

/* One of the ZRADM_PATH_ values. The real directories are compared (device and inode,
 * after symbolic links and "." and ".." segments are resolved); a path not yet made is
 * taken by its nearest existing parent, through a symbolic link to a missing file to
 * where the file would be made. A file with more than one link counts as inside when
 * one of dir's files is that same file (a hard link to it from elsewhere). */
OVK_EXPORT int zradm_path_relation(const char* path, const char* dir);

OVK_END_C

#endif
