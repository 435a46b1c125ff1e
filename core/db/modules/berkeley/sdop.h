/*
 * The serialised-data operation: one database-wire-protocol request executed against
 * the local store, answered with binary records.
 *
 * It runs whatever request it is handed, for any calendar the local store holds, with
 * no check of who asks: it must be reachable only through a DWP server that has
 * checked the request's session (login) before the call.
 *
 * Conventions: the payload handed out belongs to the caller (free()); without a
 * payload it is NULL with length 0. Request arguments are "name=value" strings,
 * looked up without regard to case; a missing numeric argument counts as 0.
 */
#ifndef ZRLEDGER_SDOP_H
#define ZRLEDGER_SDOP_H

#include <stdint.h>

#include "array.h"
#include "dbenv.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* Operation codes: the request name is the path word of the DWP request. */
#define CALDB_SDOP_READCALPROPS 0
#define CALDB_SDOP_DELETECALPROPS 2
#define CALDB_SDOP_WRITECALPROPS 3
#define CALDB_SDOP_READCOMPONENT 4
#define CALDB_SDOP_WRITECOMPONENT 5
#define CALDB_SDOP_DELETECOMPONENT 6
#define CALDB_SDOP_QUERYCOMPONENTS 7
#define CALDB_SDOP_QUERYCALENDARS 8
#define CALDB_SDOP_SEARCHCALPROPS 9
#define CALDB_SDOP_QUERYDELETELOG 10
#define CALDB_SDOP_GETSERVERTIME 11
#define CALDB_SDOP_LOGIN 12
#define CALDB_SDOP_VERSION 13

struct CALDB_SDOP {
  uint32_t iOp;      /* CALDB_SDOP_* */
  array_t* pArgs;    /* string array of the request's "name=value" arguments */
  char* pBody;       /* POST data, or NULL */
  uint32_t iBodyLen; /* bytes of pBody */
};

/* Executes op on record (NULL: the default record). unused is not read. The result
 * of the local operation (0, a store code, a Berkeley DB code, 12); a component key
 * that does not parse gives 10002 and nothing is read; -1 without payload or length. */
OVK_EXPORT int caldb_pvt_GetSerializedData(DB_SUBSYSTEM* record, const char* unused,
                                           CALDB_SDOP* op, char** payload, uint32_t* length);
/* 32 hexadecimal digits into 16 bytes: 0, or 1 at the first pair that is not two
 * hexadecimal digits (nothing is read past it). */
OVK_EXPORT int caldb_pvt_StringToId(const char* text, uint8_t out[16]);
/* Hexadecimal seconds; NULL or no digits give 0. Always 0. */
OVK_EXPORT int caldb_pvt_StringToCaltime(const char* text, int32_t* out);

OVK_END_C

#endif
