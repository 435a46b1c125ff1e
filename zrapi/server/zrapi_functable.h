/*
 * libaddonhost: the typed function tables through which the system calls a loaded
 * plug-in, one table per plug-in type.
 *
 * A table's first member is the plug-in's typed interface; every slot is a function
 * of the framework that takes the table itself first and forwards the remaining
 * arguments unchanged to the interface method of the same name, returning its
 * result (the authentication slots map theirs, see AuthFuncs). Call a slot as
 * table->slot(table, ...). The framework fills a table when it types a plug-in; the
 * table belongs to the framework and stays valid until the plug-ins are unloaded.
 *
 * Strings are NUL-terminated; "const char*" arguments are read only. Record types
 * named here are defined by the layers that own them (calendar records in
 * caldb_records.h, the query records by the store); the tables pass pointers only.
 */
#ifndef ZRAPI_FUNCTABLE_H
#define ZRAPI_FUNCTABLE_H

#include <stdint.h>

#include "array.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* Typed interfaces (C++ classes, zrapi_plugin.h). */
struct zrIAuthentication;
struct zrIUserAttributes;
struct zrIDataTranslator;
struct zrICalendarDatabase;
struct zrICalendarLookup;
struct zrIDBTranslator;
struct zrIAccessControl;
struct zrIQualifiedCalidLookup;

/* Calendar records and the store's query records. */
typedef struct CALDB_CALPROPS CALDB_CALPROPS;
typedef struct CALDB_COMPONENT CALDB_COMPONENT;
typedef struct CALDB_VEVENT CALDB_VEVENT;
typedef struct CALDB_VTODO CALDB_VTODO;
typedef struct CALDB_VALARM CALDB_VALARM;
typedef struct CALDB_ATTENDEE CALDB_ATTENDEE;
typedef struct CALDB_ORGANIZER CALDB_ORGANIZER;
typedef struct CALDB_GSE_ENTRY CALDB_GSE_ENTRY;
typedef struct CALDB_DELETELOG_ENTRY CALDB_DELETELOG_ENTRY;
typedef struct CALDB_COMPQUERYDATA CALDB_COMPQUERYDATA;
typedef struct CALDB_CALPROPS_QUERYDATA CALDB_CALPROPS_QUERYDATA;
typedef struct CALDB_GSE_QUERYINFO CALDB_GSE_QUERYINFO;
typedef struct CALDB_GSE_WRITEINFO CALDB_GSE_WRITEINFO;
typedef struct CALDB_DELETELOG_QUERYINFO CALDB_DELETELOG_QUERYINFO;
typedef struct CALDB_EXTERNAL_INFO_QUERY CALDB_EXTERNAL_INFO_QUERY;
typedef struct CALDB_SDOP CALDB_SDOP;
typedef struct CALDB_COMP_HASH CALDB_COMP_HASH;
typedef struct CALDB_GUID CALDB_GUID;
typedef struct DB_STATISTICS DB_STATISTICS;

/* Other layers' types: Berkeley DB's DBT, NSPR's file, the runtime's hash table,
 * the output translators' records and the protocol stream. */
struct __db_dbt;
struct PRFileDesc;
struct hashtable_s;
struct cal_comparray;
struct cal_miscinfo;
struct cal_compfmt;
struct protstream;

/* Callbacks of the store's operations. */
typedef int (*caldb_alarm_callback)(CALDB_EXTERNAL_INFO_QUERY* query);
typedef int (*caldb_calprops_filter)(const CALDB_CALPROPS* calprops,
                                     CALDB_CALPROPS_QUERYDATA* query);

/* ---- Type 1: authentication ------------------------------------------- */

/* What the authentication methods return when they grant the request. */
#define ZRAPI_AUTH_LOGIN_OK 0x510001u
#define ZRAPI_AUTH_LOGOUT_OK 0x510003u
#define ZRAPI_AUTH_USER_OK 0x510005u

/* Each slot returns 0 when the method returned its success value above, else 1;
 * the plug-in sets *decided non-zero when it decided the request. */
typedef struct AuthFuncs AuthFuncs;
struct AuthFuncs {
  struct zrIAuthentication* plugin;
  int (*login)(AuthFuncs* t, const char* user, const char* password, int* decided);
  int (*logout)(AuthFuncs* t, const char* user, int* decided);
  int (*verifyuserexists)(AuthFuncs* t, const char* user, int* decided);
  int (*changepassword)(AuthFuncs* t, const char* user, const char* old_password,
                        const char* new_password, int* decided);
};

/* ---- Type 2: user preferences ----------------------------------------- */

typedef struct UserFuncs UserFuncs;
struct UserFuncs {
  struct zrIUserAttributes* plugin;
  /* *value is set to NULL before the plug-in runs; *taken non-zero: the plug-in
   * took the call. A value handed out is released with free_attribute. */
  void (*get_attribute)(UserFuncs* t, const char* user, const char* name, char** value,
                        int* taken);
  void (*set_attribute)(UserFuncs* t, const char* user, const char* name, const char* value,
                        int* taken);
  void (*free_attribute)(UserFuncs* t, char* value, int* err);
  /* *count: the number of results. */
  void (*search_calendars)(UserFuncs* t, const char* search, int arg1, int arg2,
                           char*** results, int* count);
  void (*free_search_results)(UserFuncs* t, char** results, int* err);
};

/* ---- Type 3: data translator ------------------------------------------ */

/* Slot order differs from the interface's method order (see zrapi_plugin.h). */
typedef struct DataFuncs DataFuncs;
struct DataFuncs {
  struct zrIDataTranslator* plugin;
  void (*translate)(DataFuncs* t, const char* input, const char* content_type, char** out1,
                    char** out2, int* out3, int* out4, int* out5);
  void (*get_supported_content_types)(DataFuncs* t, const char*** types, char*** list1,
                                      char*** list2, int* count);
};

/* ---- Type 5: database (the calendar store) ---------------------------- */

/* db is the store's opaque database handle; NULL means its default database.
 * rid is a recurrence id (signed 32-bit time, 0 for the master); times are signed
 * 32-bit seconds; flags are the store's option bits. Results are the store's. */
typedef struct DBFuncs DBFuncs;
struct DBFuncs {
  struct zrICalendarDatabase* plugin;
  void* (*getcaldb)(DBFuncs* t);                                                       /* 1 */
  int (*closedb)(DBFuncs* t, void* db);                                                /* 2 */
  int (*createcalprops)(DBFuncs* t, void* db, const char* calid, CALDB_CALPROPS** out); /* 3 */
  int (*deletecalprops)(DBFuncs* t, void* db, const char* calid);                       /* 4 */
  int (*deletedb)(DBFuncs* t, const char* path);                                        /* 5 */
  int (*deleteevent)(DBFuncs* t, void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                     uint32_t flags, CALDB_COMPONENT* component);                      /* 6 */
  int (*deletecomponent)(DBFuncs* t, void* db, CALDB_CALPROPS* cal, int type, const char* uid,
                         int32_t rid, uint32_t flags, CALDB_COMPONENT* component);     /* 7 */
  int (*querycomponents)(DBFuncs* t, void* db, CALDB_CALPROPS* cal, int query_id,
                         CALDB_COMPQUERYDATA* query, array_t** out);                   /* 8 */
  int (*readevent)(DBFuncs* t, void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                   uint32_t flags, CALDB_VEVENT** out);                                /* 9 */
  int (*readcalprops)(DBFuncs* t, void* db, const char* calid, CALDB_CALPROPS** out);   /* 10 */
  int (*freecalprops)(DBFuncs* t, CALDB_CALPROPS** calprops);                           /* 11 */
  int (*freecalpropslist)(DBFuncs* t, array_t** list);                                  /* 12 */
  int (*newevent)(DBFuncs* t, CALDB_VEVENT* event);                                     /* 13 */
  int (*newtodo)(DBFuncs* t, CALDB_VTODO* todo);                                        /* 14 */
  int (*newalarm)(DBFuncs* t, CALDB_VALARM* alarm);                                     /* 15 */
  int (*newattendee)(DBFuncs* t, CALDB_ATTENDEE* attendee);                             /* 16 */
  int (*neworganizer)(DBFuncs* t, CALDB_ORGANIZER* organizer);                          /* 17 */
  int (*freeevent)(DBFuncs* t, CALDB_VEVENT** event);                                   /* 18 */
  int (*freeeventlist)(DBFuncs* t, array_t** list);                                     /* 19 */
  int (*freecomponentlist)(DBFuncs* t, array_t** list);                                 /* 20 */
  int (*freetodo)(DBFuncs* t, CALDB_VTODO** todo);                                      /* 21 */
  int (*freetodolist)(DBFuncs* t, array_t** list);                                      /* 22 */
  int (*freeorganizer)(DBFuncs* t, CALDB_ORGANIZER** organizer);                        /* 23 */
  int (*freeattendee)(DBFuncs* t, CALDB_ATTENDEE** attendee);                           /* 24 */
  int (*linkevent)(DBFuncs* t, void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                   CALDB_CALPROPS* target, uint32_t flags);                            /* 25 */
  int (*startserveralarmdispatch)(DBFuncs* t, void* db, const char* name, uint32_t option,
                                  caldb_alarm_callback callback);                      /* 26 */
  int (*stopserveralarmdispatch)(DBFuncs* t, void* db);                                 /* 27 */
  int (*startserverpurgedeletelogdispatch)(DBFuncs* t, void* db);                       /* 28 */
  int (*stopserverpurgedeletelogdispatch)(DBFuncs* t, void* db);                        /* 29 */
  int (*opendb)(DBFuncs* t, uint32_t flags, uint32_t option, const char* path,
                void** out_db);                                                        /* 30 */
  int (*getdbversion)(DBFuncs* t, void* db, char* buffer, unsigned int size);           /* 31 */
  int (*getdbpluginversion)(DBFuncs* t, void* db, char* buffer, unsigned int size);     /* 32 */
  int (*reloadprefs)(DBFuncs* t, void* db);                                             /* 33 */
  int (*initstatcounts)(DBFuncs* t, void* db);                                          /* 34 */
  int (*getstats)(DBFuncs* t, void* db, DB_STATISTICS* stats, uint32_t flags);          /* 35 */
  int (*writecalprops)(DBFuncs* t, void* db, CALDB_CALPROPS* cal, uint32_t flags);      /* 36 */
  int (*writealarmqueue)(DBFuncs* t, void* db, array_t* list, int32_t time, int arg,
                         CALDB_COMP_HASH* hash, uint32_t flags);                       /* 37 */
  int (*writeevent)(DBFuncs* t, void* db, CALDB_CALPROPS* cal, CALDB_VEVENT* event,
                    uint32_t flags);                                                   /* 38 */
  int (*writecomponent)(DBFuncs* t, void* db, CALDB_CALPROPS* cal, CALDB_COMPONENT* component,
                        uint32_t flags);                                               /* 39 */
  int (*readcomponent)(DBFuncs* t, void* db, CALDB_CALPROPS* cal, int type, const char* uid,
                       int32_t rid, uint32_t flags, CALDB_COMPONENT** out);            /* 40 */
  int (*writegseentry)(DBFuncs* t, void* db, CALDB_GSE_WRITEINFO* info,
                       CALDB_GSE_ENTRY* entry);                                        /* 41 */
  int (*readgseentry)(DBFuncs* t, void* db, CALDB_GSE_QUERYINFO* query,
                      CALDB_GSE_ENTRY** out);                                          /* 42 */
  int (*deletegseentry)(DBFuncs* t, void* db, CALDB_GSE_QUERYINFO* query);              /* 43 */
  int (*querygseentries)(DBFuncs* t, void* db, CALDB_GSE_QUERYINFO* query,
                         array_t** out);                                               /* 44 */
  void (*eventhash)(DBFuncs* t, CALDB_CALPROPS* cal, CALDB_VEVENT* event,
                    CALDB_COMP_HASH* hash);                                            /* 45 */
  int (*generateguid)(DBFuncs* t, CALDB_GUID* guid);                                    /* 46 */
  int (*scancalprops)(DBFuncs* t, void* db, array_t** out, CALDB_CALPROPS_QUERYDATA* query,
                      caldb_calprops_filter filter);                                   /* 47 */
  int (*querycalendars)(DBFuncs* t, void* db, int query_id, CALDB_CALPROPS_QUERYDATA* query,
                        array_t** out);                                                /* 48 */
  int (*searchcalprops)(DBFuncs* t, void* db, const char* text, uint32_t option1,
                        uint32_t option2, uint32_t option3, array_t** out);            /* 49 */
  int (*readeventscore)(DBFuncs* t, void* db, struct __db_dbt* key, struct __db_dbt* data,
                        uint32_t flags, CALDB_VEVENT** out);                           /* 50 */
  int (*readtodoscore)(DBFuncs* t, void* db, struct __db_dbt* key, struct __db_dbt* data,
                       uint32_t flags, CALDB_VTODO** out);                             /* 51 */
  int (*readdeletelogentry)(DBFuncs* t, void* db, CALDB_CALPROPS* cal,
                            CALDB_DELETELOG_QUERYINFO* query, array_t** out);          /* 52 */
  int (*writedeletelogentry)(DBFuncs* t, void* db, CALDB_CALPROPS* cal,
                             CALDB_COMPONENT* component);                              /* 53 */
  int (*deletedeletelogentry)(DBFuncs* t, void* db, CALDB_CALPROPS* cal,
                              CALDB_DELETELOG_ENTRY* entry);                           /* 54 */
  int (*querydeletelogentries)(DBFuncs* t, void* db, CALDB_CALPROPS* cal,
                               CALDB_DELETELOG_QUERYINFO* query, array_t** out);       /* 55 */
  int (*getservertime)(DBFuncs* t, void* db, CALDB_CALPROPS* cal, int32_t* out_time);  /* 56 */
  int (*deletetodo)(DBFuncs* t, void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                    uint32_t flags, CALDB_COMPONENT* component);                       /* 57 */
  int (*readtodo)(DBFuncs* t, void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                  uint32_t flags, CALDB_VTODO** out);                                  /* 58 */
  int (*linktodo)(DBFuncs* t, void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                  CALDB_CALPROPS* target, uint32_t flags);                             /* 59 */
  int (*writetodo)(DBFuncs* t, void* db, CALDB_CALPROPS* cal, CALDB_VTODO* todo,
                   uint32_t flags);                                                    /* 60 */
  int (*getserializeddata)(DBFuncs* t, const char* calid, CALDB_SDOP* op, char** out_buffer,
                           uint32_t* out_length);                                      /* 61 */
  int (*deserializecomponent)(DBFuncs* t, CALDB_CALPROPS* cal, CALDB_COMPONENT* component,
                              const char* buffer, uint32_t length,
                              const char** out_next);                                  /* 62 */
  int (*recoverscancomponents)(DBFuncs* t, void* db, void* db2, int option);            /* 63 */
  int (*recoverscancalprops)(DBFuncs* t, void* db, void* db2, int option);              /* 64 */
  int (*cldvdmigrate)(DBFuncs* t, void* db, void* db2, struct hashtable_s* map,
                      struct PRFileDesc* report);                                      /* 65 */
  int (*rename)(DBFuncs* t, void* db, void* db2, struct hashtable_s* map);              /* 66 */
};

/* ---- Type 6: calendar lookup ------------------------------------------ */

typedef struct CLFuncs CLFuncs;
struct CLFuncs {
  struct zrICalendarLookup* plugin;
  void (*qualifycalid)(CLFuncs* t, const char* calid, char** qualified, int* err);
  /* Frees a string from qualifycalid and clears the caller's pointer. */
  void (*freecalid)(CLFuncs* t, char** qualified, int* err);
  void (*querytype)(CLFuncs* t, char** type, int* err);
  void (*freetype)(CLFuncs* t, char** type, int* err);
  void (*deletehostnameforcalid)(CLFuncs* t, const char* calid, int* err);
  void (*sethostnameforcalid)(CLFuncs* t, const char* calid, const char* host, int* err);
  void (*gethostnameforcalid)(CLFuncs* t, const char* calid, char** host, int* err);
};

/* ---- Type 7: database translator (output translator) ------------------ */

typedef struct DBTFuncs DBTFuncs;
struct DBTFuncs {
  struct zrIDBTranslator* plugin;
  /* *content_type: the plug-in's copy. */
  void (*getsupportedcontenttype)(DBTFuncs* t, char** content_type, int* err);
  void (*dbtranslate)(DBTFuncs* t, struct cal_comparray* components, struct cal_miscinfo* misc,
                      array_t* errors, array_t* earlier_errors, struct cal_compfmt* format,
                      const char* language, struct protstream* stream, int* err);
  void (*dbtranslatepropfmt)(DBTFuncs* t, struct cal_comparray* components,
                             struct cal_miscinfo* misc, array_t* errors,
                             array_t* earlier_errors, struct cal_compfmt* format,
                             const char* language, const char* property_format,
                             struct protstream* stream, int* err);
};

/* ---- Type 8: access control ------------------------------------------- */

typedef struct AccessFuncs AccessFuncs;
struct AccessFuncs {
  struct zrIAccessControl* plugin;
  /* login, calendar id, request bits, out result bits, out handled flag. */
  int (*checkaccess)(AccessFuncs* t, const char* login, const char* calid, int request,
                     int* result, int* handled);
};

/* ---- Type 9: qualified-calendar-id lookup (never filled) -------------- */

typedef struct QCLFuncs QCLFuncs;
struct QCLFuncs {
  struct zrIQualifiedCalidLookup* plugin;
  int (*findcalid)(QCLFuncs* t, const char* url, char** out, int* out1, int* out2);
};

OVK_END_C

#endif
