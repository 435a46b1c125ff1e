/*
 * libledgerlegacy: the records of the legacy (version "1.0.0") calendar database,
 * their creators and release operations, and the builders that turn a stored value
 * into a record.
 *
 * Conventions:
 * - Times are signed 32-bit seconds since 1970-01-01 00:00:00 UTC; 0 is "not set".
 *   Coordinates are signed millionths of a degree.
 * - Texts are NUL-terminated heap copies (free()); NULL is absent.
 * - A string list is a string array (strarray.h) of owned texts; a record list an
 *   array_t of record pointers owned by the list; NULL is empty.
 * - A record owns every text, list and sub-record it points to. Release operations
 *   take the address of the caller's pointer, free everything and set it to NULL.
 * - Flag words are held as bit fields whose 32 bits are the stored word.
 * - Records belong to one thread at a time.
 */
#ifndef OVK2_H
#define OVK2_H

#include <stdint.h>

#include "array.h"
#include "ovk_api.h"

OVK_BEGIN_C

#define OVK2_ERR_NOMEM 12
#define OVK2_ERR_NOTFOUND 10000

/* Read flag: include records marked deleted. */
#define OVK2_READ_TOMBSTONES 1u
/* Range-read flag: a series (a record of recurrence id 0 with rules or dates) is
 * answered as its occurrences: beside its master and its changed records, one copy
 * of the master moved to each occurrence the calendar holds no record of; a record
 * of an occurrence its exception dates take out is left out. */
#define OVK2_READ_OCCURRENCES 2u

/* Access codes of calendar properties; gtasCalAccess names them (index 5 is ""). */
#define OVK2_ACCESS_PRIVATE 0
#define OVK2_ACCESS_PUBLIC 1
#define OVK2_ACCESS_DOMAIN 2
#define OVK2_ACCESS_CONTROL 3
#define OVK2_ACCESS_PRIMARY 4
OVK_EXPORT extern const char* const gtasCalAccess[6];

/* Key sizes of the four files. */
#define OVK2_HASH_SIZE 16
#define OVK2_COMPKEY_SIZE 36
#define OVK2_CALPROPSKEY_SIZE 16
#define OVK2_ALARMKEY_SIZE 24

/* Event flag word, from the least significant bit. */
typedef struct oVK2_VEVENT_FLAGS {
  uint32_t unused : 16;
  uint32_t bFlag16 : 1;
  uint32_t bFlag17 : 1;
  uint32_t bTombstone : 1;
  uint32_t status : 6;
  uint32_t unused25 : 1;
  uint32_t bDtEndIsDate : 1;
  uint32_t bDtStartIsDate : 1;
  uint32_t priority : 4;
} oVK2_VEVENT_FLAGS;

/* Todo flag word, from the least significant bit. */
typedef struct oVK2_VTODO_FLAGS {
  uint32_t unused : 17;
  uint32_t bLink : 1;
  uint32_t bFlag18 : 1;
  uint32_t bTombstone : 1;
  uint32_t status : 6;
  uint32_t bDtDueIsDate : 1;
  uint32_t bDtStartIsDate : 1;
  uint32_t priority : 4;
} oVK2_VTODO_FLAGS;

/* Runtime flags of an event, not stored: bLink is the top bit. */
typedef struct oVK2_RTFLAGS {
  uint8_t unused : 7;
  uint8_t bLink : 1;
} oVK2_RTFLAGS;

/* Calendar-properties flag word, from the least significant bit. */
typedef struct oVK2_CALPROPS_FLAGS {
  uint32_t other : 22;
  uint32_t bDisabled : 1;
  uint32_t bFlag23 : 1;
  uint32_t writeAccess : 4;
  uint32_t readAccess : 4;
} oVK2_CALPROPS_FLAGS;

typedef struct oVK2_ORGANIZER {
  char* pCalAddress;
  char* pCN;
  char* pDir;
  char* pSentBy;
  char* pLanguage;
} oVK2_ORGANIZER;

typedef struct oVK2_ATTENDEE {
  char* pCalAddress;
  char* pCUType;
  array_t* memberList;
  array_t* delegatedToList;
  array_t* delegatedFromList;
  char* pRole;
  char* pPartStat;
  char* pCN;
  char* pDir;
  char* pSentBy;
  char* pExtraText;
  int32_t bRSVP;
} oVK2_ATTENDEE;

/* The first eleven fields match the leading fields of CALDB_VALARM. */
typedef struct oVK2_VALARM {
  int32_t dtTrigger;
  uint32_t iDuration;
  uint32_t iAction; /* 0: e-mail */
  uint32_t iRepeat;
  uint32_t iAlarmType;
  char* pUID;
  char* pSummary;
  char* pDescription;
  array_t* emailList;
  array_t* alarmList2;
  array_t* alarmList3;
  int32_t iRuntime1;
  int32_t iRuntime2;
} oVK2_VALARM;

typedef struct oVK2_VEVENT {
  int32_t dtStart;
  int32_t dtEnd;
  int32_t dtStamp;
  int32_t dtModified;
  int32_t dtCreated;
  uint32_t iSequence;
  int32_t iGeoLat;
  int32_t iGeoLon;
  oVK2_VEVENT_FLAGS flags;
  oVK2_RTFLAGS rtflags;
  char* pSummary;
  char* pUID;
  char* pDescription;
  char* pLocation;
  char* pURL;
  char* pClass;
  char* pOrganizerEmail;
  char* pCharset;
  char* pLanguage;
  char* pStartTZID;
  char* pEndTZID;
  oVK2_ORGANIZER* pOrganizer;
  array_t* pAttendees; /* of oVK2_ATTENDEE* */
  array_t* pAlarms;    /* of oVK2_VALARM* */
  array_t* rDateList;
  array_t* exDateList;
  array_t* rruleList;
  array_t* exRuleList;
  array_t* relatedToList;
  array_t* resourcesList;
  array_t* commentList;
  array_t* contactList;
  array_t* categoryList;
  array_t* attachmentList;
  array_t* xpropList;
  char* pLink; /* not stored: the calendar behind the link that reached the event */
  int32_t dtRecurrenceID; /* from the key */
  int32_t iRuntime;
  uint32_t pPluginData; /* runtime word */
  void* pPrivate; /* freed by the release hook */
} oVK2_VEVENT;

typedef struct oVK2_VTODO {
  int32_t dtStart;
  int32_t dtDue;
  int32_t dtModified;
  int32_t dtCompleted;
  int32_t dtCreated;
  int32_t dtStamp;
  uint32_t iSequence;
  int32_t iPercent; /* -1: not set */
  int32_t iGeoLat;
  int32_t iGeoLon;
  oVK2_VTODO_FLAGS flags;
  char* pSummary;
  char* pUID;
  char* pDescription;
  char* pLocation;
  char* pURL;
  char* pLink; /* not stored */
  char* pClass;
  char* pOrganizerEmail;
  char* pCharset;
  char* pLanguage;
  char* pStartTZID;
  char* pDueTZID;
  oVK2_ORGANIZER* pOrganizer;
  array_t* pAttendees;
  array_t* pAlarms;
  array_t* rDateList;
  array_t* exDateList;
  array_t* rruleList;
  array_t* exRuleList;
  array_t* relatedToList;
  array_t* resourcesList; /* not stored: stays empty */
  array_t* categoryList;
  array_t* commentList; /* not stored */
  array_t* contactList; /* not stored */
  array_t* attachmentList;
  array_t* xpropList;
  int32_t dtRecurrenceID;
  int32_t iRuntime;
  uint32_t pPluginData; /* runtime word */
  void* pPrivate;
} oVK2_VTODO;

typedef struct oVK2_CALPROPS {
  int32_t dtModified;
  int32_t dtCreated;
  oVK2_CALPROPS_FLAGS flags;
  char* pDescription;
  char* pParentCalID; /* NULL at the root */
  char* pRelativeCalID;
  char* pCalMaster;
  char* pName;
  char* pCharset;
  char* pLanguage;
  char* pPrimaryOwner;
  char* pTZID;
  array_t* otherOwners;
  array_t* childList;
  array_t* categoryList;
  uint8_t calIdHash[OVK2_HASH_SIZE]; /* MD5 of the calendar id, from the key */
  uint8_t bHashSet : 1;
  uint32_t iRuntime1;
  uint32_t iRuntime2;
  uint32_t iRuntime3;
} oVK2_CALPROPS;

typedef struct oVK2_DB_STATISTICS {
  uint32_t iFileSize; /* bytes of events.db, todos.db, calprops.db and alarms.db */
  uint32_t iCalendars;
  uint32_t iEvents;
  uint32_t iToDos;
  uint32_t iAlarms;
} oVK2_DB_STATISTICS;

/* ---- Creators: a zeroed record, or NULL (logged) ------------------------------ */

/* status 0. */
OVK_EXPORT oVK2_VEVENT* ovk2_NewEvent(void);
/* iPercent -1, status 3, runtime word 1. */
OVK_EXPORT oVK2_VTODO* ovk2_NewToDo(void);
OVK_EXPORT oVK2_VALARM* ovk2_NewAlarm(void);
OVK_EXPORT oVK2_ORGANIZER* ovk2_NewOrganizer(void);
OVK_EXPORT oVK2_ATTENDEE* ovk2_NewAttendee(void);

/* ---- Release: 0; NULL (or a pointer to NULL) does nothing ---------------------- */

OVK_EXPORT int ovk2_FreeEvent(oVK2_VEVENT** event);
OVK_EXPORT int ovk2_FreeToDo(oVK2_VTODO** todo);
OVK_EXPORT int ovk2_FreeAlarm(oVK2_VALARM** alarm);
OVK_EXPORT int ovk2_FreeOrganizer(oVK2_ORGANIZER** organizer);
OVK_EXPORT int ovk2_FreeAttendee(oVK2_ATTENDEE** attendee);
OVK_EXPORT int ovk2_FreeCalProps(oVK2_CALPROPS** calprops);
/* Every record, then the list: 0; 1 NULL address, 2 NULL list. */
OVK_EXPORT int ovk2_FreeEventList(array_t** list);
OVK_EXPORT int ovk2_FreeToDoList(array_t** list);
/* 0; 2 NULL address, 3 NULL list. */
OVK_EXPORT int ovk2_FreeCalPropsList(array_t** list);

/* Release hooks, called first by the release operations: the event and todo hooks
 * free pPrivate; the others do nothing. All return 0. */
OVK_EXPORT int ovk2_pvt_FreeEvent(oVK2_VEVENT** event);
OVK_EXPORT int ovk2_pvt_FreeToDo(oVK2_VTODO** todo);
OVK_EXPORT int ovk2_pvt_FreeOrganizer(oVK2_ORGANIZER** organizer);
OVK_EXPORT int ovk2_pvt_FreeAttendee(oVK2_ATTENDEE** attendee);
OVK_EXPORT int ovk2_pvt_FreeCalProps(oVK2_CALPROPS** calprops);
OVK_EXPORT int ovk2_pvt_FreeEventList(array_t** list);
OVK_EXPORT int ovk2_pvt_FreeToDoList(array_t** list);
OVK_EXPORT int ovk2_pvt_FreeCalPropsList(array_t** list);

/* ---- Builders ------------------------------------------------------------------
 * Fill a fresh record from a stored value of length bytes; 0, 12 when a list or
 * sub-record cannot be made, -1 (events and todos) when an alarm cannot be made or
 * built. A value that ends before its layout is complete gives
 * OVK2_ERR_CORRUPT. On failure the record is partly filled and is released with its
 * release operation. */
#define OVK2_ERR_CORRUPT 10003
OVK_EXPORT int ovk2_pvt_DeserializeEvent(oVK2_VEVENT* event, const char* bytes, uint32_t length);
OVK_EXPORT int ovk2_pvt_DeserializeToDo(oVK2_VTODO* todo, const char* bytes, uint32_t length);
/* calIdHash and bHashSet are left alone. */
OVK_EXPORT int ovk2_pvt_DeserializeCalProps(oVK2_CALPROPS* calprops, const char* bytes,
                                            uint32_t length);
/* Reads the alarm at *cursor (inside bytes[0..length)) and moves *cursor past it. */
OVK_EXPORT int ovk2_pvt_DeserializeAlarm(oVK2_VALARM* alarm, const char* bytes,
                                         uint32_t* cursor, uint32_t length);

/* ---- Logging ----------------------------------------------------------------- */

/* Log levels named by asLevels (NULL-terminated). */
OVK_EXPORT extern const char* const asLevels[9];
/* "caldb: <message>" to the default log at the level; the message is cut at 4095
 * characters. 0. */
OVK_EXPORT int ovk2_Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
/* At level 7 when the trace level is at least level. 0. */
OVK_EXPORT int ovk2_pvt_TraceLog(int level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
/* At level 3; returns code. */
OVK_EXPORT int ovk2_pvt_LogAndReturnError(int code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
/* At level 7 when on is non-zero. */
OVK_EXPORT void ovk2_CheckpointDebugMessage(int on, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
OVK_EXPORT void operation_out_of_disk_space(void);
/* The Berkeley DB error message, at level 3. */
OVK_EXPORT void ovk2_recover_err(const char* prefix, const char* message);

OVK_END_C

#endif
