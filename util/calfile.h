/*
 * calfile: small file-system operations shared by the programs: path separators,
 * copying and renaming with a safe fallback, deleting files and directories of files,
 * numbered file names and directory creation with missing parents.
 *
 * Conventions: paths are NUL-terminated byte strings with "/" separators; the
 * operations named ...SourceFile join a file name and a directory as "%s/%s".
 * Results are 0 for success and -1 for failure unless stated. Files are created
 * owner-only (0600) and directories 0700, before the process's file-creation mask.
 * No shared state: every function may run in any thread.
 */
#ifndef TOOLBOX_CALFILE_H
#define TOOLBOX_CALFILE_H

#include <stddef.h>

#include "ovk_api.h"

OVK_BEGIN_C

/* In place: drops a leading drive prefix ("C:") and turns every backslash into "/".
 * Returns a pointer to the terminating NUL; NULL or "" is returned unchanged. */
OVK_EXPORT char* calfile_DosToUnixPath(char* path);
/* The platform's form of a path, in place: calfile_DosToUnixPath on this platform. */
OVK_EXPORT char* calfile_ToLocalPath(char* path);
/* In place: turns every "/" into a backslash. Returns a pointer to the terminating
 * NUL; NULL is returned unchanged. */
OVK_EXPORT char* calfile_UnixToDosPath(char* path);

/* Copies a regular file. With keep_existing non-zero an existing destination is not
 * touched and the result is -1. The destination is created or truncated; after a
 * failure a created destination stays, possibly partial. A source that ends before
 * its size (it shrank meanwhile) gives -1. */
OVK_EXPORT int calfile_CopyFile(const char* source, const char* destination, int keep_existing);
/* Copies from_directory/name to to_directory/name; never overwrites. */
OVK_EXPORT int calfile_CopySourceFile(const char* name, const char* from_directory,
                                      const char* to_directory);
/* Renames from to to. An existing destination is saved in a temporary file of the
 * working directory first and put back when the rename fails. */
OVK_EXPORT int calfile_RenameFile(const char* from, const char* to);
OVK_EXPORT int calfile_RenameSourceFile(const char* name, const char* from_directory,
                                        const char* to_directory);
OVK_EXPORT int calfile_DeleteFile(const char* path);
OVK_EXPORT int calfile_DeleteSourceFile(const char* name, const char* directory);
/* Deletes the entries of the directory, except hidden ones (names beginning with "."),
 * then the directory itself. Failures are ignored: a directory that keeps hidden files
 * or subdirectories stays. Always 0; NULL does nothing. */
OVK_EXPORT int calfile_delete_dir(const char* directory);
/* calfile_delete_dir on every non-hidden entry of the directory, then removes the
 * directory: two levels, the files of each subdirectory and the subdirectory. Plain
 * files directly in the directory stay. Always 0; NULL does nothing. */
OVK_EXPORT int calfile_delete_dir_recursive(const char* directory);

/* Writes into out (size bytes, caller's) the first name prefix<n>suffix, n = 0 ..
 * 99999 in decimal, that does not exist; NULL prefix or suffix is left out. -1 when out
 * is NULL, size is below strlen(prefix) + strlen(suffix) + 6, or every number is taken.
 * The name is only tested, not created: two callers may pick the same one. */
OVK_EXPORT int calfile_mktemp_filename(const char* prefix, const char* suffix, char* out,
                                       size_t size);
/* Creates the directory and its missing parents; an existing directory is success.
 * A failure is logged to the default log ("UTIL: Unable to create directory ..."). */
OVK_EXPORT int calfile_mkdir_recursive(const char* path);

OVK_END_C

#endif
