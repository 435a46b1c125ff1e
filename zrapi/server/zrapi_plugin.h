/*
 * libaddonhost: the interfaces a plug-in object answers.
 *
 * A plug-in library exports NSGetFactory (addoncom.h); the framework asks it for a
 * factory of kPluginIID, creates the plug-in object through it asking for
 * kPluginIID, calls Init with the server object (zralmanor.h) and then asks the
 * object's QueryInterface for each typed interface below. The typed interfaces
 * begin with Init (never called through them by the framework); their other
 * methods follow in the order given here, which is their method order (the first
 * operation is method 4).
 *
 * C code sees the identifiers only; the classes are C++.
 */
#ifndef ZRAPI_PLUGIN_H
#define ZRAPI_PLUGIN_H

#include "addoncom.h"
#include "zrapi_functable.h"

/* aedd4cc0-bc7f-11d2-9e6c-00105ae811b7 */
static const nsID kPluginIID = {0xaedd4cc0, 0xbc7f, 0x11d2,
                                {0x9e, 0x6c, 0x00, 0x10, 0x5a, 0xe8, 0x11, 0xb7}};
/* The name the plug-ins of the store and the translators use for it. */
#define kIPluginIID kPluginIID

/* 9e74bfd0-bc80-11d2-9e6c-00105ae811b7, type 1 */
static const nsID kIAuthenticationIID = {0x9e74bfd0, 0xbc80, 0x11d2,
                                         {0x9e, 0x6c, 0x00, 0x10, 0x5a, 0xe8, 0x11, 0xb7}};
/* 012002b0-bfcb-11d2-9e6c-00105ae811b7, type 2 */
static const nsID kIUserAttributesIID = {0x012002b0, 0xbfcb, 0x11d2,
                                         {0x9e, 0x6c, 0x00, 0x10, 0x5a, 0xe8, 0x11, 0xb7}};
/* 2b7a4050-cc28-11d2-9e6d-00105ae811b7, type 3 */
static const nsID kIDataTranslatorIID = {0x2b7a4050, 0xcc28, 0x11d2,
                                         {0x9e, 0x6d, 0x00, 0x10, 0x5a, 0xe8, 0x11, 0xb7}};
/* f7bed500-d65f-11d2-9e72-00105ae811b7, type 5 */
static const nsID kICalendarDatabaseIID = {0xf7bed500, 0xd65f, 0x11d2,
                                           {0x9e, 0x72, 0x00, 0x10, 0x5a, 0xe8, 0x11, 0xb7}};
/* fb5237c0-c7d4-11d3-bf5a-00805f8a8dbd, type 6 */
static const nsID kICalendarLookupIID = {0xfb5237c0, 0xc7d4, 0x11d3,
                                         {0xbf, 0x5a, 0x00, 0x80, 0x5f, 0x8a, 0x8d, 0xbd}};
/* fc0fd860-cec1-11d3-9ead-00105ae811b7, type 7 */
static const nsID kIDBTranslatorIID = {0xfc0fd860, 0xcec1, 0x11d3,
                                       {0x9e, 0xad, 0x00, 0x10, 0x5a, 0xe8, 0x11, 0xb7}};
/* 3c38fd73-e57a-11d3-bf5f-00805f8a8dbd, type 8 */
static const nsID kIAccessControlIID = {0x3c38fd73, 0xe57a, 0x11d3,
                                        {0xbf, 0x5f, 0x00, 0x80, 0x5f, 0x8a, 0x8d, 0xbd}};
/* 6f5a36dc-3036-11d4-ba4b-001083029ad0, type 9 (never asked for) */
static const nsID kIQualifiedCalidLookupIID = {0x6f5a36dc, 0x3036, 0x11d4,
                                               {0xba, 0x4b, 0x00, 0x10, 0x83, 0x02, 0x9a, 0xd0}};

#ifdef __cplusplus

struct zrIPlugin : nsISupports {
  virtual nsresult Init(nsISupports* server) = 0;
  virtual nsresult GetDescription(nsString& out) = 0;
  virtual nsresult GetVendorName(nsString& out) = 0;
  virtual nsresult GetVersion(unsigned& major, unsigned& minor) = 0;

 protected:
  ~zrIPlugin() = default;
};

struct zrIAuthentication : nsISupports {
  virtual nsresult Init(nsISupports* server) = 0;
  virtual nsresult Login(const char* user, const char* password, int* decided) = 0;
  virtual nsresult Logout(const char* user, int* decided) = 0;
  virtual nsresult VerifyUserExists(const char* user, int* decided) = 0;
  virtual nsresult ChangePassword(const char* user, const char* old_password,
                                  const char* new_password, int* decided) = 0;

 protected:
  ~zrIAuthentication() = default;
};

struct zrIUserAttributes : nsISupports {
  virtual nsresult Init(nsISupports* server) = 0;
  virtual nsresult GetAttribute(const char* user, const char* name, char** value,
                                int* taken) = 0;
  virtual nsresult SetAttribute(const char* user, const char* name, const char* value,
                                int* taken) = 0;
  virtual nsresult FreeAttribute(char* value, int* err) = 0;
  virtual nsresult SearchCalendars(const char* search, int arg1, int arg2, char*** results,
                                   int* count) = 0;
  virtual nsresult FreeSearchResults(char** results, int* err) = 0;

 protected:
  ~zrIUserAttributes() = default;
};

// Method order: GetSupportedContentTypes (4), Translate (5); the table has them the
// other way round.
struct zrIDataTranslator : nsISupports {
  virtual nsresult Init(nsISupports* server) = 0;
  virtual nsresult GetSupportedContentTypes(const char*** types, char*** list1, char*** list2,
                                            int* count) = 0;
  virtual nsresult Translate(const char* input, const char* content_type, char** out1,
                             char** out2, int* out3, int* out4, int* out5) = 0;

 protected:
  ~zrIDataTranslator() = default;
};

// The calendar store. The 66 operations in method order 4 to 69; the DBFuncs slot
// of each has the operation's name in lower case.
struct zrICalendarDatabase : nsISupports {
  virtual nsresult Init(nsISupports* server) = 0;
  virtual int CloseDB(void* db) = 0;                                                    // 4
  virtual int CreateCalProps(void* db, const char* calid, CALDB_CALPROPS** out) = 0;
  virtual int DeleteCalProps(void* db, const char* calid) = 0;
  virtual int DeleteDB(const char* path) = 0;
  virtual int DeleteEvent(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                          uint32_t flags, CALDB_COMPONENT* component) = 0;
  virtual int DeleteComponent(void* db, CALDB_CALPROPS* cal, int type, const char* uid,
                              int32_t rid, uint32_t flags, CALDB_COMPONENT* component) = 0;
  virtual int ReadEvent(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                        uint32_t flags, CALDB_VEVENT** out) = 0;                       // 10
  virtual int QueryComponents(void* db, CALDB_CALPROPS* cal, int query_id,
                              CALDB_COMPQUERYDATA* query, array_t** out) = 0;
  virtual int ReadCalProps(void* db, const char* calid, CALDB_CALPROPS** out) = 0;
  virtual int LinkEvent(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                        CALDB_CALPROPS* target, uint32_t flags) = 0;
  virtual int OpenDB(uint32_t flags, uint32_t option, const char* path, void** out_db) = 0;
  virtual int GetDBVersion(void* db, char* buffer, unsigned int size) = 0;             // 15
  virtual int GetDBPluginVersion(void* db, char* buffer, unsigned int size) = 0;
  virtual int ReloadPrefs(void* db) = 0;
  virtual int InitStatCounts(void* db) = 0;
  virtual int GetStats(void* db, DB_STATISTICS* stats, uint32_t flags) = 0;
  virtual int WriteCalProps(void* db, CALDB_CALPROPS* cal, uint32_t flags) = 0;         // 20
  virtual int WriteEvent(void* db, CALDB_CALPROPS* cal, CALDB_VEVENT* event,
                         uint32_t flags) = 0;
  virtual int WriteComponent(void* db, CALDB_CALPROPS* cal, CALDB_COMPONENT* component,
                             uint32_t flags) = 0;
  virtual int ReadComponent(void* db, CALDB_CALPROPS* cal, int type, const char* uid,
                            int32_t rid, uint32_t flags, CALDB_COMPONENT** out) = 0;
  virtual int WriteGseEntry(void* db, CALDB_GSE_WRITEINFO* info, CALDB_GSE_ENTRY* entry) = 0;
  virtual int ReadGseEntry(void* db, CALDB_GSE_QUERYINFO* query,
                           CALDB_GSE_ENTRY** out) = 0;                                 // 25
  virtual int QueryGseEntries(void* db, CALDB_GSE_QUERYINFO* query, array_t** out) = 0;
  virtual int DeleteGseEntry(void* db, CALDB_GSE_QUERYINFO* query) = 0;
  virtual int ScanCalProps(void* db, array_t** out, CALDB_CALPROPS_QUERYDATA* query,
                           caldb_calprops_filter filter) = 0;
  virtual int QueryCalendars(void* db, int query_id, CALDB_CALPROPS_QUERYDATA* query,
                             array_t** out) = 0;
  virtual int SearchCalProps(void* db, const char* text, uint32_t option1, uint32_t option2,
                             uint32_t option3, array_t** out) = 0;                    // 30
  virtual int DeleteToDo(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                         uint32_t flags, CALDB_COMPONENT* component) = 0;
  virtual int LinkToDo(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                       CALDB_CALPROPS* target, uint32_t flags) = 0;
  virtual int WriteToDo(void* db, CALDB_CALPROPS* cal, CALDB_VTODO* todo, uint32_t flags) = 0;
  virtual int ReadToDo(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                       uint32_t flags, CALDB_VTODO** out) = 0;
  virtual int ReadDeleteLogEntry(void* db, CALDB_CALPROPS* cal,
                                 CALDB_DELETELOG_QUERYINFO* query, array_t** out) = 0;  // 35
  virtual int WriteDeleteLogEntry(void* db, CALDB_CALPROPS* cal,
                                  CALDB_COMPONENT* component) = 0;
  virtual int DeleteDeleteLogEntry(void* db, CALDB_CALPROPS* cal,
                                   CALDB_DELETELOG_ENTRY* entry) = 0;
  virtual int QueryDeleteLogEntries(void* db, CALDB_CALPROPS* cal,
                                    CALDB_DELETELOG_QUERYINFO* query, array_t** out) = 0;
  virtual int GetServerTime(void* db, CALDB_CALPROPS* cal, int32_t* out_time) = 0;
  virtual int FreeCalProps(CALDB_CALPROPS** calprops) = 0;                              // 40
  virtual int FreeCalPropsList(array_t** list) = 0;
  virtual int FreeEvent(CALDB_VEVENT** event) = 0;
  virtual int FreeEventList(array_t** list) = 0;
  virtual int FreeComponentList(array_t** list) = 0;
  virtual int FreeToDo(CALDB_VTODO** todo) = 0;                                         // 45
  virtual int FreeToDoList(array_t** list) = 0;
  virtual int FreeAttendee(CALDB_ATTENDEE** attendee) = 0;
  virtual int FreeOrganizer(CALDB_ORGANIZER** organizer) = 0;
  virtual int GenerateGUID(CALDB_GUID* guid) = 0;
  virtual int NewEvent(CALDB_VEVENT* event) = 0;                                        // 50
  virtual int NewToDo(CALDB_VTODO* todo) = 0;
  virtual int NewAlarm(CALDB_VALARM* alarm) = 0;
  virtual int NewAttendee(CALDB_ATTENDEE* attendee) = 0;
  virtual int NewOrganizer(CALDB_ORGANIZER* organizer) = 0;
  virtual int StartServerAlarmDispatch(void* db, const char* name, uint32_t option,
                                       caldb_alarm_callback callback) = 0;            // 55
  virtual int StartServerPurgeDeleteLogDispatch(void* db) = 0;
  virtual int StopServerAlarmDispatch(void* db) = 0;
  virtual int StopServerPurgeDeleteLogDispatch(void* db) = 0;
  virtual int WriteAlarmQueue(void* db, array_t* list, int32_t time, int arg,
                              CALDB_COMP_HASH* hash, uint32_t flags) = 0;
  virtual int ReadEventCore(void* db, struct __db_dbt* key, struct __db_dbt* data,
                            uint32_t flags, CALDB_VEVENT** out) = 0;                   // 60
  virtual int ReadToDoCore(void* db, struct __db_dbt* key, struct __db_dbt* data,
                           uint32_t flags, CALDB_VTODO** out) = 0;
  virtual void EventHash(CALDB_CALPROPS* cal, CALDB_VEVENT* event, CALDB_COMP_HASH* hash) = 0;
  virtual void* GetCalDB() = 0;
  virtual int GetSerializedData(const char* calid, CALDB_SDOP* op, char** out_buffer,
                                uint32_t* out_length) = 0;
  virtual int RecoverScanComponents(void* db, void* db2, int option) = 0;              // 65
  virtual int RecoverScanCalProps(void* db, void* db2, int option) = 0;
  virtual int DeserializeComponent(CALDB_CALPROPS* cal, CALDB_COMPONENT* component,
                                   const char* buffer, uint32_t length,
                                   const char** out_next) = 0;
  virtual int CldvdMigrate(void* db, void* db2, struct hashtable_s* map,
                           struct PRFileDesc* report) = 0;
  virtual int Rename(void* db, void* db2, struct hashtable_s* map) = 0;                // 69

 protected:
  ~zrICalendarDatabase() = default;
};

struct zrICalendarLookup : nsISupports {
  virtual nsresult Init(nsISupports* server) = 0;
  virtual nsresult QualifyCalid(const char* calid, char** qualified, int* err) = 0;
  virtual nsresult FreeCalid(char** qualified, int* err) = 0;
  virtual nsresult QueryType(char** type, int* err) = 0;
  virtual nsresult FreeType(char** type, int* err) = 0;
  virtual nsresult DeleteHostnameForCalid(const char* calid, int* err) = 0;
  virtual nsresult SetHostnameForCalid(const char* calid, const char* host, int* err) = 0;
  virtual nsresult GetHostnameForCalid(const char* calid, char** host, int* err) = 0;

 protected:
  ~zrICalendarLookup() = default;
};

struct zrIDBTranslator : nsISupports {
  virtual nsresult Init(nsISupports* server) = 0;
  virtual nsresult GetSupportedContentType(char** content_type, int* err) = 0;
  virtual nsresult Translate(struct cal_comparray* components, struct cal_miscinfo* misc,
                             array_t* errors, array_t* earlier_errors,
                             struct cal_compfmt* format, const char* language,
                             struct protstream* stream, int* err) = 0;
  virtual nsresult TranslatePropFmt(struct cal_comparray* components, struct cal_miscinfo* misc,
                                    array_t* errors, array_t* earlier_errors,
                                    struct cal_compfmt* format, const char* language,
                                    const char* property_format, struct protstream* stream,
                                    int* err) = 0;

 protected:
  ~zrIDBTranslator() = default;
};

struct zrIAccessControl : nsISupports {
  virtual nsresult Init(nsISupports* server) = 0;
  virtual int CheckAccess(const char* login, const char* calid, int request, int* result,
                          int* handled) = 0;

 protected:
  ~zrIAccessControl() = default;
};

struct zrIQualifiedCalidLookup : nsISupports {
  virtual nsresult Init(nsISupports* server) = 0;
  virtual int FindCalid(const char* url, char** out, int* out1, int* out2) = 0;

 protected:
  ~zrIQualifiedCalidLookup() = default;
};

#endif /* __cplusplus */

#endif
