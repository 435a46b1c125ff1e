/*
 * libcommonops: the calendar records that the calendar-database layer creates and
 * releases, the component type codes and the component state word.
 *
 * Conventions:
 * - Times are signed 32-bit seconds since 1970-01-01 00:00:00 UTC; 0 is "not set".
 *   A recurrence id is such a time; 0 names the master component.
 * - Strings are NUL-terminated UTF-8 heap copies (free()); NULL is absent.
 * - A string list is a string array (strarray.h); a record list an array_t of
 *   record pointers; NULL is empty.
 * - A record owns every string, list and sub-record it points to. Release
 *   functions take the address of the caller's pointer, let the database plug-in
 *   release its part first, free everything the record owns and the record, and set
 *   the caller's pointer to NULL. Without a database plug-in they free nothing and
 *   return -1 (the caller keeps its pointer).
 * - Creation functions return a zero-filled record initialised by the database
 *   plug-in, or NULL (one line at level 3 in the default log).
 * - Records belong to one thread at a time; the functions keep no state.
 */
#ifndef CALDB_RECORDS_H
#define CALDB_RECORDS_H

#include <stdint.h>

#include "array.h"
#include "ovk_api.h"
#include "zrapi_functable.h"

OVK_BEGIN_C

/* ---- Component type codes (also codes of caldb_FreeList) ---------------- */

#define CALDB_COMP_EVENT 0
#define CALDB_COMP_TODO 1
#define CALDB_COMP_JOURNAL 2
#define CALDB_COMP_ALARM_EVENT 3
#define CALDB_COMP_ALARM_TODO 4
#define CALDB_COMP_FREEBUSY 5
#define CALDB_COMP_TIMEZONE 6
#define CALDB_COMP_GSE 7
#define CALDB_COMP_COMPONENT 8
#define CALDB_COMP_BUSY 9
#define CALDB_COMP_RECURRING_EVENT 10
#define CALDB_COMP_RECURRING_TODO 11
#define CALDB_COMP_DELETELOG 12

/* List codes used only by caldb_FreeList. */
#define CALDB_LIST_ATTENDEE 100
#define CALDB_LIST_CALPROPS 101
#define CALDB_LIST_ACE 102

/* ---- Component state word ----------------------------------------------
 * The iTIP method in the high 16 bits, the scheduling state in the low 16 bits;
 * each half holds one of the values below, compared whole. */

#define CALDB_METHOD_PUBLISH 1
#define CALDB_METHOD_REQUEST 2
#define CALDB_METHOD_REPLY 4
#define CALDB_METHOD_CANCEL 8
#define CALDB_METHOD_REFRESH 16
#define CALDB_METHOD_REMOVE 32

#define CALDB_STATE_PENDING 1
#define CALDB_STATE_COMPLETED 2
#define CALDB_STATE_NEEDSNOACTION 4
#define CALDB_STATE_NEEDSACTION 8
#define CALDB_STATE_WAITFORREPLY 16
#define CALDB_STATE_ACCEPTED 32
#define CALDB_STATE_DECLINED 64
#define CALDB_STATE_TENTATIVE 256
#define CALDB_STATE_DELEGATED 512

#define CALDB_COMPSTATE(method, state) ((((uint32_t)(method)) << 16) | ((uint32_t)(state)&0xffffu))
#define CALDB_COMPSTATE_METHOD(word) (((uint32_t)(word)) >> 16)
#define CALDB_COMPSTATE_STATE(word) (((uint32_t)(word)) & 0xffffu)

/* Participation status codes of an attendee. */
#define CALDB_PARTSTAT_NEEDSACTION 1
#define CALDB_PARTSTAT_ACCEPTED 2
#define CALDB_PARTSTAT_DECLINED 3
#define CALDB_PARTSTAT_TENTATIVE 4
#define CALDB_PARTSTAT_DELEGATED 5
#define CALDB_PARTSTAT_COMPLETED 6
#define CALDB_PARTSTAT_INPROCESS 8
#define CALDB_PARTSTAT_OTHER 9 /* the name is in partstat_text */

/* The scheduling state of a reply that answers with participation status p. */
#define CALDB_REPLY_STATE(p)                                          \
  ((p) == CALDB_PARTSTAT_ACCEPTED    ? CALDB_STATE_ACCEPTED            \
   : (p) == CALDB_PARTSTAT_DECLINED  ? CALDB_STATE_DECLINED            \
   : (p) == CALDB_PARTSTAT_TENTATIVE ? CALDB_STATE_TENTATIVE           \
   : (p) == CALDB_PARTSTAT_DELEGATED ? CALDB_STATE_DELEGATED           \
                                     : CALDB_STATE_NEEDSACTION)

/* Delivery status of an attendee. */
#define CALDB_DELIVERY_NOT_SENT 0
#define CALDB_DELIVERY_SEND_RETRY 1
#define CALDB_DELIVERY_SENT_SUCCEEDED 2
#define CALDB_DELIVERY_SENT_FAILED 3
#define CALDB_DELIVERY_CANCEL_SUCCEEDED 4
#define CALDB_DELIVERY_CANCEL_FAILED 5
#define CALDB_DELIVERY_RETRY_EXPIRED 6

/* Attendee flag word: reply requested (bit 0x40 of the most significant byte). */
#define CALDB_ATTENDEE_RSVP 0x40000000u

/* ---- Components ---------------------------------------------------------- */

/* First flag word, allocated from the most significant bit: priority (4), start is
 * a date (1), status (6), tombstone (1), two bits, link (1), master (1). */
typedef struct CALDB_VEVENT_FLAGS {
  uint16_t master : 1;
  uint16_t link : 1;
  uint16_t reserved : 2;
  uint16_t tombstone : 1;
  uint16_t status : 6;
  uint16_t startdate : 1;
  uint16_t priority : 4;
} CALDB_VEVENT_FLAGS;
typedef CALDB_VEVENT_FLAGS CALDB_VTODO_FLAGS;

/* Second flag word. */
#define CALDB_FLAGS2_ENDDATE 0x0080u /* end or due time is a date */
#define CALDB_FLAGS2_TRANSP 0x0040u  /* not busy time */

/* Modification flags: one bit per field a change set touches, from the most
 * significant bit. */
#define CALDB_MOD_BIT(n) (((uint64_t)1) << (63 - (n)))
#define CALDB_MOD_DTSTART CALDB_MOD_BIT(0)
#define CALDB_MOD_TYPE CALDB_MOD_BIT(1)
#define CALDB_MOD_SEQUENCE CALDB_MOD_BIT(2)
#define CALDB_MOD_DTSTAMP CALDB_MOD_BIT(3)
#define CALDB_MOD_DTMODIFIED CALDB_MOD_BIT(4)
#define CALDB_MOD_DTCREATED CALDB_MOD_BIT(5)
#define CALDB_MOD_RID CALDB_MOD_BIT(6)
#define CALDB_MOD_GEOLAT CALDB_MOD_BIT(7)
#define CALDB_MOD_GEOLON CALDB_MOD_BIT(8)
#define CALDB_MOD_SUMMARY CALDB_MOD_BIT(9)
#define CALDB_MOD_UID CALDB_MOD_BIT(10)
#define CALDB_MOD_DESC CALDB_MOD_BIT(11)
#define CALDB_MOD_LOCATION CALDB_MOD_BIT(12)
#define CALDB_MOD_URL CALDB_MOD_BIT(13)
#define CALDB_MOD_CLASS CALDB_MOD_BIT(14)
#define CALDB_MOD_ORGEMAIL CALDB_MOD_BIT(15)
#define CALDB_MOD_CHARSET CALDB_MOD_BIT(16)
#define CALDB_MOD_LANG CALDB_MOD_BIT(17)
#define CALDB_MOD_STARTTZID CALDB_MOD_BIT(18)
#define CALDB_MOD_ORGANIZER CALDB_MOD_BIT(19)
#define CALDB_MOD_ATTENDEELIST CALDB_MOD_BIT(20)
#define CALDB_MOD_ALARMLIST CALDB_MOD_BIT(21)
#define CALDB_MOD_RDATELIST CALDB_MOD_BIT(22)
#define CALDB_MOD_EXDATELIST CALDB_MOD_BIT(23)
#define CALDB_MOD_RRULELIST CALDB_MOD_BIT(24)
#define CALDB_MOD_EXRULELIST CALDB_MOD_BIT(25)
#define CALDB_MOD_RELATEDTOLIST CALDB_MOD_BIT(26)
#define CALDB_MOD_RESOURCESLIST CALDB_MOD_BIT(27)
#define CALDB_MOD_COMMENTLIST CALDB_MOD_BIT(28)
#define CALDB_MOD_CONTACTLIST CALDB_MOD_BIT(29)
#define CALDB_MOD_CATEGORYLIST CALDB_MOD_BIT(30)
#define CALDB_MOD_ATTACHMENTLIST CALDB_MOD_BIT(31)
#define CALDB_MOD_XPROPLIST CALDB_MOD_BIT(32)
#define CALDB_MOD_SRCURL CALDB_MOD_BIT(33)
#define CALDB_MOD_ZRAPIDATA CALDB_MOD_BIT(34)
#define CALDB_MOD_DATA CALDB_MOD_BIT(35)
#define CALDB_MOD_FLAGS CALDB_MOD_BIT(36)
#define CALDB_MOD_CALID CALDB_MOD_BIT(37)
#define CALDB_MOD_FORCENEWREPLY CALDB_MOD_BIT(38)
#define CALDB_MOD_COMPSTATE CALDB_MOD_BIT(39)
#define CALDB_MOD_ALARM CALDB_MOD_BIT(40)
#define CALDB_MOD_PARTSTAT CALDB_MOD_BIT(41)
#define CALDB_MOD_TRANSP CALDB_MOD_BIT(42)
#define CALDB_MOD_INTERNALRDATELIST CALDB_MOD_BIT(43)
#define CALDB_MOD_INTERNALEXDATELIST CALDB_MOD_BIT(44)

typedef struct CALDB_ORGANIZER {
  char* caladdress;
  char* userid;
  char* sentbyuserid;
  char* sentby;
  char* language;
  char* cn;
  char* dir;
  char* uri;
  char* str1;
  char* str2;
} CALDB_ORGANIZER;

/* The common head of CALDB_VEVENT and CALDB_VTODO; code that handles either kind
 * reads the head (the first member of both) and switches on the type. */
struct CALDB_COMPONENT {
  CALDB_VEVENT_FLAGS flags;
  uint16_t flags2;   /* CALDB_FLAGS2_* */
  uint64_t modflags; /* CALDB_MOD_* */
  uint32_t wire1;    /* written only in the remote-database client's wire form */
  int32_t type;      /* component type code */
  uint32_t state;    /* component state word */
  int32_t start;
  uint32_t sequence;
  int32_t dtstamp;
  int32_t lastmod;
  int32_t created;
  int32_t rid;
  int32_t forcenewreply;
  int32_t latitude;  /* millionths of a degree */
  int32_t longitude;
  char* summary;
  char* uid;
  char* description;
  char* location;
  char* url;
  char* compclass; /* the iCalendar CLASS value */
  char* orgemail;
  char* charset;
  char* language;
  char* starttzid;
  CALDB_ORGANIZER* organizer;
  array_t* attendees; /* of CALDB_ATTENDEE* */
  array_t* alarms;    /* of CALDB_VALARM* */
  array_t* rdates;    /* string lists from here to attendeeexdates, and the two after */
  array_t* exdates;
  array_t* rrules;
  array_t* exrules;
  array_t* relatedto;
  array_t* resources;
  array_t* comments;
  array_t* contacts;
  array_t* categories;
  array_t* attachments;
  array_t* xprops; /* one property line each */
  array_t* internalrdates;
  array_t* internalexdates;
  array_t* attendeerdates;
  array_t* attendeeexdates;
  array_t* store_list1;
  array_t* store_list2;
  char* rruntil;
  char* store_str1;
  char* store_str2;
  char* store_str3;
  char* store_str4;
  uint32_t rcount;
  uint32_t store_word1;
  uint32_t store_word2;
  uint32_t store_word3;
  uint32_t store_word4;
  char* store_str5;
  int32_t store_word5;
  void* storepriv; /* owned by the database plug-in, which frees it */
  char* calid;     /* the calendar that holds the component */
  uint32_t wire2;  /* this and the two strings: remote-database wire form only */
  char* wire_str1;
  char* wire_str2;
};

struct CALDB_VEVENT {
  CALDB_COMPONENT comp;
  int32_t end;
  char* endtzid;
};

struct CALDB_VTODO {
  CALDB_COMPONENT comp;
  int32_t due;
  int32_t completed;
  char* duetzid;
  int32_t percent; /* -1: not set */
};

struct CALDB_VALARM {
  int32_t trigger;
  int32_t interval; /* seconds between repetitions */
  int32_t action;
  int32_t repeat;
  int32_t kind; /* 3 an event's alarm, 4 a todo's */
  char* alarmid;
  char* summary;
  char* description;
  array_t* recipients; /* string lists */
  array_t* list1;
  array_t* list2;
  int32_t time1;
  int32_t time2;
  char* str1;
  char* str2;
  char* str3;
  int32_t word1;
  int32_t storeflags; /* written first in the store's form of the alarm */
  int32_t word2;
  int32_t word3;
};

struct CALDB_ATTENDEE {
  char* caladdress;
  char* calid;
  char* cutype;
  array_t* members; /* string lists */
  array_t* delegatedto;
  array_t* delegatedfrom;
  char* role;
  char* cn;
  char* dir;
  char* sentby;
  char* str1;
  char* str2;
  int32_t word1;
  int32_t partstat; /* CALDB_PARTSTAT_* */
  char* partstat_text;
  int32_t delivery; /* CALDB_DELIVERY_* */
  int32_t delivery_error;
  int32_t retries;
  int32_t dtstamp;
  uint32_t sequence;
  char* str3;
  char* str4;
  uint32_t word2;
  uint32_t word3;
  uint32_t flags; /* CALDB_ATTENDEE_RSVP */
};

/* One access-control entry (its fields are the access-control layer's). */
typedef struct CALDB_ACE {
  uint8_t flags;
  char* who;
  char* rights;
} CALDB_ACE;

/* Extended data of a scheduling-queue entry and of a delete-log entry. */
typedef struct CALDB_GSE_EXTDATA {
  int32_t word1;
  uint32_t word2;
  char* str1;
  char* str2;
  uint32_t word3;
  uint32_t word4;
  uint32_t word5;
  uint32_t word6;
  uint32_t word7;
} CALDB_GSE_EXTDATA;
typedef CALDB_GSE_EXTDATA CALDB_DELETELOG_EXTDATA;

/* One queued scheduling message. */
struct CALDB_GSE_ENTRY {
  int32_t type;      /* component type code */
  int32_t scheduled; /* 0: now */
  int32_t offset;
  int32_t created;
  uint32_t state;
  int32_t word1;
  CALDB_GSE_EXTDATA* ext;
  int32_t dbtype; /* the store's codes, from 15000 up */
  char* calid;
  char* uid;
  int32_t rid;
  uint32_t sequence;
  uint32_t rcount;
  uint32_t* words; /* rcount elements, plain blocks */
  int32_t* rids;
  char* upn;
  char* destcalid;
  char* comment;
  CALDB_COMPONENT* component;
};

/* One deleted component. */
struct CALDB_DELETELOG_ENTRY {
  int32_t word1;
  int32_t deleted; /* last-modified time of the component, else time of deletion */
  int32_t start;
  int32_t end; /* end or due */
  int32_t word2;
  int32_t type;
  int32_t word3;
  char* compclass;
  char* str1;
  char* calid;
  char* uid;
  int32_t rid;
  int32_t word4;
  array_t* rdates; /* string lists, filled for recurring masters */
  array_t* exdates;
  array_t* rrules;
  array_t* exrules;
  uint32_t word5;
  uint32_t word6;
  char* str2;
  char* str3;
  CALDB_DELETELOG_EXTDATA* ext;
  CALDB_COMPONENT* component;
};

/* Access and status bits of CALDB_CALPROPS: legacy read access in the top 4 bits,
 * legacy write access in the next 4 (indexes: private 0, public 1, domain 2,
 * control 3, primary 4); then these. */
#define CALDB_CALPROPS_READACCESS(bits) (((uint32_t)(bits)) >> 28)
#define CALDB_CALPROPS_WRITEACCESS(bits) ((((uint32_t)(bits)) >> 24) & 0xfu)
#define CALDB_CALPROPS_MONITOR 0x00800000u
#define CALDB_CALPROPS_DISABLED 0x00400000u
#define CALDB_CALPROPS_EVENTSONLY 0x00200000u
#define CALDB_CALPROPS_NOOVERLAP 0x00100000u
#define CALDB_CALPROPS_RESOURCE 0x00080000u

/* Store-private byte: created and not yet stored; still to be written. */
#define CALDB_CALPROPS_STORE_NEW 0x80u
#define CALDB_CALPROPS_STORE_PENDING 0x47u /* 0x40, 0x04, 0x02, 0x01 */

/* The properties of one calendar. */
struct CALDB_CALPROPS {
  int32_t lastmod;
  int32_t created;
  uint32_t access; /* CALDB_CALPROPS_* */
  char* description;
  char* parent;
  char* calid;
  char* calmaster;
  char* name;
  char* charset;
  char* language;
  char* primaryowner;
  char* tzid;
  array_t* owners; /* string lists */
  array_t* children;
  array_t* categories;
  array_t* acl; /* of CALDB_ACE* */
  int32_t eventslastmod;
  int32_t todoslastmod;
  int32_t deletelogmod;
  char* str1;
  uint32_t word1;
  uint32_t word2;
  uint32_t word3;
  array_t* list1;
  uint32_t word4;
  uint32_t word5;
  char* str2;
  char* str3;
  char* mem_str1; /* kept by the store only in memory */
  char* mem_str2;
  int32_t word6;
  uint8_t calidhash[16]; /* MD5 of the calendar id: the calendar's key in the store */
  uint8_t storeflags;    /* CALDB_CALPROPS_STORE_* */
};

/* ---- Creation ------------------------------------------------------------ */

/* type 0, status 0, state 1. */
OVK_EXPORT CALDB_VEVENT* caldb_NewEvent(void);
/* type 1, status 3, state 1, percent complete -1. */
OVK_EXPORT CALDB_VTODO* caldb_NewToDo(void);
OVK_EXPORT CALDB_VALARM* caldb_NewAlarm(void);
OVK_EXPORT CALDB_ORGANIZER* caldb_NewOrganizer(void);
/* participation status 1 (NEEDS-ACTION). */
OVK_EXPORT CALDB_ATTENDEE* caldb_NewAttendee(void);
OVK_EXPORT CALDB_ACE* caldb_NewACE(void);
OVK_EXPORT CALDB_GSE_ENTRY* caldb_NewGseEntry(void);
OVK_EXPORT CALDB_DELETELOG_ENTRY* caldb_NewDeleteLogEntry(void);
/* An event for types 0 and 10, a todo for 1 and 11 (as their component head),
 * NULL for every other type. */
OVK_EXPORT CALDB_COMPONENT* caldb_NewComponent(int type);

/* ---- Release: 0, -1 without a database plug-in ------------------------- */

OVK_EXPORT int caldb_FreeEvent(CALDB_VEVENT** event);
OVK_EXPORT int caldb_FreeToDo(CALDB_VTODO** todo);
/* Events for types 0, 9, 10; todos for 1, 11; other types: nothing freed, 0. */
OVK_EXPORT int caldb_FreeComponent(CALDB_COMPONENT** component);
OVK_EXPORT int caldb_FreeAlarm(CALDB_VALARM** alarm);
OVK_EXPORT int caldb_FreeOrganizer(CALDB_ORGANIZER** organizer);
OVK_EXPORT int caldb_FreeAttendee(CALDB_ATTENDEE** attendee);
OVK_EXPORT int caldb_FreeACE(CALDB_ACE** ace);
OVK_EXPORT int caldb_FreeGseExtData(CALDB_GSE_EXTDATA** data);
OVK_EXPORT int caldb_FreeDeleteLogExtData(CALDB_DELETELOG_EXTDATA** data);
OVK_EXPORT int caldb_FreeGseEntry(CALDB_GSE_ENTRY** entry);
OVK_EXPORT int caldb_FreeDeleteLogEntry(CALDB_DELETELOG_ENTRY** entry);
/* The store writes a record still marked for writing. */
OVK_EXPORT int caldb_FreeCalProps(CALDB_CALPROPS** calprops);

/* List release; 0 when the list and its elements are gone and *list is NULL.
 * caldb_FreeEventList, caldb_FreeToDoList: 1 NULL address, 2 NULL list, 3 no
 * plug-in. caldb_FreeCalPropsList: 2 NULL address, 3 NULL list, -1 no plug-in.
 * caldb_FreeList: 3 no plug-in, 1 NULL address, 2 NULL list; elements are
 * released by the code (0, 9 events; 1 todos; 3, 4 alarms; 7 scheduling entries;
 * 8 components; 12 delete-log entries; 100 attendees; 101 calendar properties;
 * 102 access-control entries); with any other code they are left alone. */
OVK_EXPORT int caldb_FreeEventList(array_t** list);
OVK_EXPORT int caldb_FreeToDoList(array_t** list);
OVK_EXPORT int caldb_FreeCalPropsList(array_t** list);
OVK_EXPORT int caldb_FreeList(array_t** list, int code);
/* Releases every element after the first and keeps the first and the list
 * itself; 2 NULL list, -1 no plug-in, else 0. */
OVK_EXPORT int caldb_FreeCalPropsListForFreeBusy(array_t* list);

/* ---- Copies -------------------------------------------------------------- */

/* A new attendee with copies of every field of source. 0; 1 NULL source or
 * address; 2 when the attendee or a copy of one of its fields cannot be made
 * (*copy untouched). */
OVK_EXPORT int caldb_copyConstructorAttendee(const CALDB_ATTENDEE* source, CALDB_ATTENDEE** copy);
/* A copy made without the plug-in, released with caldb_FreeCalProps. 0; 1 NULL
 * source or address, or no memory for the record (*copy untouched); 1 also when a
 * field could not be copied: *copy then holds the copy with that field NULL. */
OVK_EXPORT int caldb_copyConstructor_calProps(const CALDB_CALPROPS* source, CALDB_CALPROPS** copy);

/* ---- Tests ------------------------------------------------------------- */

/* 1 when created, end, rid, iTIP stamp and start are not negative, the state word
 * is not 0 and every alarm has a non-negative trigger and interval; else 0 (also
 * for NULL). */
OVK_EXPORT int caldb_ValidEvent(const CALDB_VEVENT* event);
/* The same over created, completed, due, rid, iTIP stamp and start. */
OVK_EXPORT int caldb_ValidToDo(const CALDB_VTODO* todo);
/* 1 when start or end is 0, or the event ends after start and begins before end
 * (half-open); else 0 (also for NULL). */
OVK_EXPORT int caldb_IsEventInRange(const CALDB_VEVENT* event, int32_t start, int32_t end);
/* Always 1. */
OVK_EXPORT int caldb_IsToDoInRange(const CALDB_VTODO* todo, int32_t start, int32_t end);
/* The event test for types 0 and 9, the todo test for all others. */
OVK_EXPORT int caldb_IsComponentInRange(const CALDB_COMPONENT* component, int32_t start,
                                        int32_t end);
/* Constant names of the halves of a state word; "Unknown Method" and
 * "Unknown State" for values outside the tables. */
OVK_EXPORT const char* caldb_GetCompStateMethodString(uint32_t state);
OVK_EXPORT const char* caldb_GetCompStateStateString(uint32_t state);

OVK_END_C

#endif
