/*
 * libledgerbase: format-5 records. Every value of a format-5 database and every
 * record of a format-5 DWP body is one of these records: big-endian 32-bit words and
 * times, NUL-terminated texts (absent and empty alike: one zero byte, read back as
 * absent), text lists (a count, then the texts; count 0 is followed by one zero
 * byte), no tags, no lengths, no version mark.
 *
 * The linking program defines sourceIs511: non-zero, component records are read in
 * the layout of release 5.1.1 (no modification flags; the organizer is one zero byte
 * or five texts). Writers always write the current layout, the one a migration's
 * target is read back in.
 *
 * Writers append to a malloc'd block that they may move: the caller passes the
 * block's address and capacity, gets the (possibly moved) block back and frees it
 * with free(), also after a failure. Writers return 0 or 12 (the block cannot grow),
 * -1 for a NULL record or block. Readers take the value's bytes and length, never
 * read past it, and fill a record the caller created (a partly filled record is the
 * caller's to release): 0, 10003 when the value ends early or its component type
 * does not fit the record, 12 or -1 when a record cannot be created.
 */
#ifndef OVK5_OVK5_H
#define OVK5_OVK5_H

#include <stdint.h>

#include "caldb_records.h"
#include "ovk_api.h"
#include "serialize.h"

OVK_BEGIN_C

extern int sourceIs511;

/* Component (event or todo) from the start of *buffer. Alarms get their alarm type
 * (3 for an event's, 4 for a todo's) and, without a uid, a new GUID uid: both
 * changes stay in the caller's records. */
OVK_EXPORT int ovk5_pvt_SerializeComponent(CALDB_COMPONENT* component, char** buffer,
                                           uint32_t capacity, uint32_t* length);
/* Appends one alarm record at *cursor of the block [*start, *end]. */
OVK_EXPORT int ovk5_pvt_SerializeAlarm(CALDB_VALARM* alarm, char** start, char** cursor,
                                       char** end);
OVK_EXPORT int ovk5_pvt_SerializeCalProps(CALDB_CALPROPS* cal, char** buffer, uint32_t capacity,
                                          uint32_t* length);
/* A new zero-filled value of 50 bytes plus the alarm uid's length; the caller frees
 * *buffer. */
OVK_EXPORT int ovk5_pvt_SerializeAlarmQueueEntry(CALDB_VALARM* alarm, const CALDB_COMP_HASH* key,
                                                 char** buffer, uint32_t* size);
OVK_EXPORT int ovk5_pvt_SerializeGseEntry(CALDB_GSE_ENTRY* entry, char** buffer,
                                          uint32_t capacity, uint32_t* length);
OVK_EXPORT int ovk5_pvt_SerializeDeleteLogEntry(CALDB_DELETELOG_ENTRY* entry, char** buffer,
                                                uint32_t capacity, uint32_t* length);
/* Appends the runtime entries after the *length bytes already in *buffer and stores
 * the new total in *length. */
OVK_EXPORT int ovk5_pvt_SerializeComponentRuntimeEntries(CALDB_COMPONENT* component,
                                                         char** buffer, uint32_t capacity,
                                                         uint32_t* length);
/* A DWP request body: the component followed by its runtime entries, written from the
 * start of *buffer (capacity bytes, zeroed first). */
OVK_EXPORT int ovk5_pvt_SerializeRequestBody(CALDB_COMPONENT* component, char** buffer,
                                             uint32_t capacity, uint32_t* length);

/* Fills component, created by caldb_NewComponent with the record's type; cal (may be
 * NULL) gives the component and its alarms their calendar id. *end (end may be NULL)
 * receives the position just past the record. */
OVK_EXPORT int ovk5_pvt_DeserializeComponent(CALDB_CALPROPS* cal, CALDB_COMPONENT* component,
                                             const char* bytes, uint32_t length,
                                             const char** end);
/* Reads the alarm at *pos of the value [bytes, bytes + length) and advances *pos; the
 * alarm gets a copy of calid (may be NULL). owner is not kept. */
OVK_EXPORT int ovk5_pvt_DeserializeAlarm(CALDB_VALARM* alarm, const char* bytes,
                                         const char** pos, uint32_t length, const char* calid,
                                         CALDB_COMPONENT* owner);
/* *end (may be NULL) receives the position after the access-control entries. */
OVK_EXPORT int ovk5_pvt_DeserializeCalProps(CALDB_CALPROPS* cal, const char* bytes,
                                            uint32_t length, const char** end);
OVK_EXPORT int ovk5_pvt_DeserializeAlarmQueueEntry(CALDB_ALARMQUEUE_VALUE* entry,
                                                   const char* bytes, uint32_t length);
/* A component embedded after the fixed fields is read when its type is known; one
 * that cannot be created or read leaves the entry without it (still 0). */
OVK_EXPORT int ovk5_pvt_DeserializeGseEntry(CALDB_GSE_ENTRY* entry, const char* bytes,
                                            uint32_t length);
OVK_EXPORT int ovk5_pvt_DeserializeDeleteLogEntry(CALDB_DELETELOG_ENTRY* entry,
                                                  const char* bytes, uint32_t length,
                                                  const char** unused);
/* Reads the runtime entries at bytes, which the caller has checked to hold them (two
 * words and two NUL-terminated texts); always 0. */
OVK_EXPORT int ovk5_pvt_DeserializeComponentRuntimeEntries(void* unused,
                                                           CALDB_COMPONENT* component,
                                                           const char* bytes);
/* The component type of a stored component: bytes 12-15, or 4-7 in the 5.1.1
 * layout; bytes must hold them. Always 0. */
OVK_EXPORT int ovk5_pvt_ComponentTypeFromBuffer(const char* bytes, int32_t* type);

OVK_END_C

#endif
