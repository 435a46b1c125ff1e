/*
 * calprf: numbered profiling output files "<prefix><n>.prf" in an output directory,
 * their removal, and their aggregation into one file.
 *
 * Conventions: nothing is reported; a file that cannot be created gives standard
 * output, directories and files that cannot be opened are skipped. Files are created
 * owner-only (0600, before the file-creation mask). Descriptors are NSPR's.
 */
#ifndef TOOLBOX_CALPRF_H
#define TOOLBOX_CALPRF_H

#include "ovk_api.h"

OVK_BEGIN_C

struct PRFileDesc;

/* Opens (for reading and writing, synchronous writes) a new file directory/prefix<n>.prf
 * ("calprf" for a NULL or empty prefix) with the smallest n of 0 .. 9999 that is free;
 * the file is created exclusively, so two processes never share one. Standard output
 * (PR_GetSpecialFD) for a NULL or empty directory, when every number is taken or the
 * file cannot be created. Caller owns a file descriptor (PR_Close); never close
 * standard output's. */
OVK_EXPORT struct PRFileDesc* calprf_GetUniqueFileDesc(const char* directory, const char* prefix);
/* Deletes every entry of the directory whose name contains ".prf". */
OVK_EXPORT void calprf_Initialize(const char* directory, int verbose);
/* Appends the ".prf" files of the directory, in name order ignoring case, to
 * output_file (created if missing). Nothing is written when output_file exists and is
 * not a regular file or cannot be opened. */
OVK_EXPORT void calprf_Aggregate(const char* directory, const char* output_file, int verbose);
/* strcasecmp order; 0 when either is NULL. */
OVK_EXPORT int prf_string_compare(const char* a, const char* b);

OVK_END_C

#endif
