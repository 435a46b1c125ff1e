/*
 * libstoretools: calendar-property getters and setters, writes to the handle's
 * secondary database, and the printing of a property and of an access-control entry.
 *
 * Every setter changes the caller's record in memory and then writes it back through
 * the handle's policy (caldb_WriteCalProps of the default environment, write flags
 * 0), unless the handle defers writes: then it returns 0 without writing. The record
 * stays the caller's. Results: 0 when deferred, else the store's write result; -1 for
 * a failed allocation or a NULL record (nothing written; dbut_SetCalProp frees text).
 */
#ifndef DBUTCALPROPS_H
#define DBUTCALPROPS_H

#include <stddef.h>
#include <stdio.h>

#include "caldb_records.h"
#include "dbut.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* Property numbers of dbut_GetCalProp, dbut_SetCalProp and dbut_PrintCalProp. */
enum {
  DBUT_CALPROP_LASTMOD = 0,
  DBUT_CALPROP_CREATED = 1,
  DBUT_CALPROP_READACCESS = 2,
  DBUT_CALPROP_WRITEACCESS = 3,
  DBUT_CALPROP_DESCRIPTION = 4,
  DBUT_CALPROP_PARENT = 5,
  DBUT_CALPROP_CALID = 6,
  DBUT_CALPROP_EMAIL = 7,
  DBUT_CALPROP_NAME = 8,
  DBUT_CALPROP_CHARSET = 9,
  DBUT_CALPROP_LANGUAGE = 10,
  DBUT_CALPROP_PRIMARYOWNER = 11,
  DBUT_CALPROP_OWNERS = 12,
  DBUT_CALPROP_CHILDREN = 13,
  DBUT_CALPROP_CATEGORIES = 14,
  DBUT_CALPROP_ACL = 15,
  DBUT_CALPROP_FLAGS = 16,
  DBUT_CALPROP_STATUS = 17,
  DBUT_CALPROP_MONITOR = 18,
  DBUT_CALPROP_DOUBLEBOOK = 19,
  DBUT_CALPROP_EVENTONLY = 20,
  DBUT_CALPROP_TZID = 21,
  DBUT_CALPROP_EVENTSLASTMOD = 22,
  DBUT_CALPROP_TODOSLASTMOD = 23,
  DBUT_CALPROP_DELETELOGMOD = 24
};

/* ---- Getters (no database access) ---------------------------------------------------- */

/* The text of properties 4 to 11, borrowed from the record; NULL for other numbers. */
OVK_EXPORT const char* dbut_GetCalProp(const CALDB_CALPROPS* calprops, int number);
OVK_EXPORT int dbut_GetReadAccess(const CALDB_CALPROPS* calprops);
OVK_EXPORT int dbut_GetWriteAccess(const CALDB_CALPROPS* calprops);
/* 1 when double booking is allowed (no-overlap bit clear), else 0. */
OVK_EXPORT int dbut_GetDoubleBook(const CALDB_CALPROPS* calprops);

/* ---- Setters ------------------------------------------------------------------------- */

/* Properties 4, 7, 8, 9, 10: the old text is freed and text (retained: the record
 * owns it) stored. Other numbers change nothing but still write. */
OVK_EXPORT int dbut_SetCalProp(dbut_handle* handle, CALDB_CALPROPS* calprops, int number,
                               char* text);
/* Stores a copy of name; NULL clears the field and gives -1 without writing. */
OVK_EXPORT int dbut_SetPrimaryOwner(dbut_handle* handle, CALDB_CALPROPS* calprops,
                                    const char* name);
/* The same for the time-zone id. */
OVK_EXPORT int dbut_SetCalPropsTZID(dbut_handle* handle, CALDB_CALPROPS* calprops,
                                    const char* tzid);
OVK_EXPORT int dbut_DeletePrimaryOwner(dbut_handle* handle, CALDB_CALPROPS* calprops);
/* names: NULL-terminated, or NULL. replace: the list is made anew and every name
 * appended; else each name not yet in the list is appended. Copies are stored. */
OVK_EXPORT int dbut_SetOwners(dbut_handle* handle, CALDB_CALPROPS* calprops,
                              const char* const* names, int replace);
OVK_EXPORT int dbut_SetCategory(dbut_handle* handle, CALDB_CALPROPS* calprops,
                                const char* const* names, int replace);
/* Removes the owners equal to one of names; 1 and no write when none was removed. */
OVK_EXPORT int dbut_DeleteOwners(dbut_handle* handle, CALDB_CALPROPS* calprops,
                                 const char* const* names);
/* Removes the categories equal to one of names; writes even when none was removed. */
OVK_EXPORT int dbut_DeleteCategory(dbut_handle* handle, CALDB_CALPROPS* calprops,
                                   const char* const* names);
/* code 0-4 (private, public, domain, control, primary); 1 and no change above 4. */
OVK_EXPORT int dbut_SetReadAccess(dbut_handle* handle, CALDB_CALPROPS* calprops, int code);
OVK_EXPORT int dbut_SetWriteAccess(dbut_handle* handle, CALDB_CALPROPS* calprops, int code);
/* value 1 allows double booking; any other value forbids it. */
OVK_EXPORT int dbut_SetDoubleBook(dbut_handle* handle, CALDB_CALPROPS* calprops, int value);

/* ---- Secondary-database writes --------------------------------------------------------- */

/* The record to the handle's secondary database, write flags 22: the write's result. */
OVK_EXPORT int dbut_WriteCalPropsNew(dbut_handle* handle, CALDB_CALPROPS* calprops);
/* Only a record without calendar-id hash and with a calendar id: the hash is made and
 * the record written as dbut_WriteCalPropsNew does. The write's result, or 0. */
OVK_EXPORT int dbut_WriteCalPropsOld(dbut_handle* handle, CALDB_CALPROPS* calprops);

/* ---- Printing -------------------------------------------------------------------------- */

/* Prints property number (0-24) without a line end; NULL stream or another number
 * prints nothing. */
OVK_EXPORT void dbut_PrintCalProp(const CALDB_CALPROPS* calprops, int number, FILE* out);
/* The entry's scope and rights, "(<calendar>read,write)", in at most size bytes of
 * buffer (cut when longer); returns buffer. */
OVK_EXPORT char* dbut_strhow(const CALDB_ACE* entry, char* buffer, size_t size);

OVK_END_C

#endif
