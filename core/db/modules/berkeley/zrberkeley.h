// zrledger: the store object, its factory and the ids they answer. The object carries
// no calendar state: every operation names an environment record (NULL: gpCalDB).
#pragma once

#include "addoncom.h"
#include "zrapi_plugin.h"

/* f6a96b30-d670-11d2-9e72-00105ae811b7 */
static const nsID kCBerkeleyDatabaseCID = {0xf6a96b30, 0xd670, 0x11d2,
                                           {0x9e, 0x72, 0x00, 0x10, 0x5a, 0xe8, 0x11, 0xb7}};

// The store object: one count for its two views; a call through the zrIPlugin view
// runs the same method as the call of that name through zrICalendarDatabase.
class zrBerkeleyDatabase final
    : public nsRefCounted<zrBerkeleyDatabase, zrICalendarDatabase, zrIPlugin> {
 public:
  // The class declares no data members, so there is nothing to set up or release. Destroying the
  // object does not close a record that was opened through it; that takes a call to CloseDB.
  zrBerkeleyDatabase() = default;
  ~zrBerkeleyDatabase() = default;

  // kICalendarDatabaseIID, kISupportsIID: the calendar-database view; kPluginIID: the
  // plug-in view; any other id leaves *out as it was.
  nsresult QueryInterface(const nsID& iid, void** out) override;
  // Answers NS_OK whatever server is, null included, because the pointer is never read.
  nsresult Init(nsISupports* server) override;
  nsresult GetDescription(nsString& out) override;
  nsresult GetVendorName(nsString& out) override;
  nsresult GetVersion(unsigned& major, unsigned& minor) override;

  // From here on db is an untyped handle that must be null or a pointer obtained from OpenDB or
  // GetCalDB; it is cast without a check. Null means the default record here as well, so
  // CloseDB(NULL) is a request to close gpCalDB.
  int CloseDB(void* db) override;
  int CreateCalProps(void* db, const char* calid, CALDB_CALPROPS** out) override;
  int DeleteCalProps(void* db, const char* calid) override;
  // Takes a path but no record: the work is done with gpCalDB.
  int DeleteDB(const char* path) override;
  int DeleteEvent(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid, uint32_t flags,
                  CALDB_COMPONENT* component) override;
  int DeleteComponent(void* db, CALDB_CALPROPS* cal, int type, const char* uid, int32_t rid,
                      uint32_t flags, CALDB_COMPONENT* component) override;
  int ReadEvent(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid, uint32_t flags,
                CALDB_VEVENT** out) override;
  int QueryComponents(void* db, CALDB_CALPROPS* cal, int query_id, CALDB_COMPQUERYDATA* query,
                      array_t** out) override;
  int ReadCalProps(void* db, const char* calid, CALDB_CALPROPS** out) override;
  int LinkEvent(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                CALDB_CALPROPS* target, uint32_t flags) override;
  // On success *out_db is the handle to pass as db to the other operations.
  int OpenDB(uint32_t flags, uint32_t option, const char* path, void** out_db) override;
  int GetDBVersion(void* db, char* buffer, unsigned int size) override;
  int GetDBPluginVersion(void* db, char* buffer, unsigned int size) override;
  int ReloadPrefs(void* db) override;
  int InitStatCounts(void* db) override;
  int GetStats(void* db, DB_STATISTICS* stats, uint32_t flags) override;
  int WriteCalProps(void* db, CALDB_CALPROPS* cal, uint32_t flags) override;
  int WriteEvent(void* db, CALDB_CALPROPS* cal, CALDB_VEVENT* event, uint32_t flags) override;
  // CALDB_WRITE_DEFER_FLUSH in flags changes the meaning of the call. With it, a component is
  // written with log flushes deferred, and a call with both cal and component null flushes the log
  // instead of writing.
  int WriteComponent(void* db, CALDB_CALPROPS* cal, CALDB_COMPONENT* component,
                     uint32_t flags) override;
  int ReadComponent(void* db, CALDB_CALPROPS* cal, int type, const char* uid, int32_t rid,
                    uint32_t flags, CALDB_COMPONENT** out) override;
  // A result of 0 may mean that the entry was kept to be written with a series under way, so it
  // need not be in the store yet when the call returns.
  int WriteGseEntry(void* db, CALDB_GSE_WRITEINFO* info, CALDB_GSE_ENTRY* entry) override;
  int ReadGseEntry(void* db, CALDB_GSE_QUERYINFO* query, CALDB_GSE_ENTRY** out) override;
  int QueryGseEntries(void* db, CALDB_GSE_QUERYINFO* query, array_t** out) override;
  int DeleteGseEntry(void* db, CALDB_GSE_QUERYINFO* query) override;
  int ScanCalProps(void* db, array_t** out, CALDB_CALPROPS_QUERYDATA* query,
                   caldb_calprops_filter filter) override;
  int QueryCalendars(void* db, int query_id, CALDB_CALPROPS_QUERYDATA* query,
                     array_t** out) override;
  int SearchCalProps(void* db, const char* text, uint32_t option1, uint32_t option2,
                     uint32_t option3, array_t** out) override;
  int DeleteToDo(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid, uint32_t flags,
                 CALDB_COMPONENT* component) override;
  int LinkToDo(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
               CALDB_CALPROPS* target, uint32_t flags) override;
  int WriteToDo(void* db, CALDB_CALPROPS* cal, CALDB_VTODO* todo, uint32_t flags) override;
  int ReadToDo(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid, uint32_t flags,
               CALDB_VTODO** out) override;
  // cal is ignored, here and in the next two operations, and may be null. In spite of its type,
  // *out receives one CALDB_DELETELOG_ENTRY and not a list.
  int ReadDeleteLogEntry(void* db, CALDB_CALPROPS* cal, CALDB_DELETELOG_QUERYINFO* query,
                         array_t** out) override;
  int WriteDeleteLogEntry(void* db, CALDB_CALPROPS* cal, CALDB_COMPONENT* component) override;
  int DeleteDeleteLogEntry(void* db, CALDB_CALPROPS* cal, CALDB_DELETELOG_ENTRY* entry) override;
  int QueryDeleteLogEntries(void* db, CALDB_CALPROPS* cal, CALDB_DELETELOG_QUERYINFO* query,
                            array_t** out) override;
  int GetServerTime(void* db, CALDB_CALPROPS* cal, int32_t* out_time) override;
  int FreeCalProps(CALDB_CALPROPS** calprops) override;
  int FreeCalPropsList(array_t** list) override;
  int FreeEvent(CALDB_VEVENT** event) override;
  int FreeEventList(array_t** list) override;
  int FreeComponentList(array_t** list) override;
  int FreeToDo(CALDB_VTODO** todo) override;
  int FreeToDoList(array_t** list) override;
  int FreeAttendee(CALDB_ATTENDEE** attendee) override;
  int FreeOrganizer(CALDB_ORGANIZER** organizer) override;
  int GenerateGUID(CALDB_GUID* guid) override;
  // The five New operations leave the structure as it was and answer 0, so the caller must fill
  // every field itself.
  int NewEvent(CALDB_VEVENT* event) override;
  int NewToDo(CALDB_VTODO* todo) override;
  int NewAlarm(CALDB_VALARM* alarm) override;
  int NewAttendee(CALDB_ATTENDEE* attendee) override;
  int NewOrganizer(CALDB_ORGANIZER* organizer) override;
  // The definition calls the second and third arguments host and port and passes them on in that
  // order.
  int StartServerAlarmDispatch(void* db, const char* name, uint32_t option,
                               caldb_alarm_callback callback) override;
  int StartServerPurgeDeleteLogDispatch(void* db) override;
  int StopServerAlarmDispatch(void* db) override;
  int StopServerPurgeDeleteLogDispatch(void* db) override;
  // In the definition list, time and arg are named alarms, rid and deleted: the int32_t is handed
  // on as a recurrence id and the int as the deleted mark.
  int WriteAlarmQueue(void* db, array_t* list, int32_t time, int arg, CALDB_COMP_HASH* hash,
                      uint32_t flags) override;
  int ReadEventCore(void* db, struct __db_dbt* key, struct __db_dbt* data, uint32_t flags,
                    CALDB_VEVENT** out) override;
  int ReadToDoCore(void* db, struct __db_dbt* key, struct __db_dbt* data, uint32_t flags,
                   CALDB_VTODO** out) override;
  // The only operation that returns nothing, so a caller gets no error code; the result goes to
  // *hash. It uses no record.
  void EventHash(CALDB_CALPROPS* cal, CALDB_VEVENT* event, CALDB_COMP_HASH* hash) override;
  void* GetCalDB() override;
  int GetSerializedData(const char* calid, CALDB_SDOP* op, char** out_buffer,
                        uint32_t* out_length) override;
  // db may be null for the default record, but db2 is passed on as given. The same holds for each
  // operation below that takes a db2.
  int RecoverScanComponents(void* db, void* db2, int option) override;
  int RecoverScanCalProps(void* db, void* db2, int option) override;
  int DeserializeComponent(CALDB_CALPROPS* cal, CALDB_COMPONENT* component, const char* buffer,
                           uint32_t length, const char** out_next) override;
  int CldvdMigrate(void* db, void* db2, struct hashtable_s* map,
                   struct PRFileDesc* report) override;
  int Rename(void* db, void* db2, struct hashtable_s* map) override;
};

// The factory, made for one class id by NSGetFactory.
class zrBerkeleyDatabaseFactory final : public nsFactoryBase<zrBerkeleyDatabaseFactory> {
 public:
  // The id is copied, so the caller's nsID need not outlive the call to NSGetFactory.
  explicit zrBerkeleyDatabaseFactory(const nsID& cls) : cls_(cls) {}
  ~zrBerkeleyDatabaseFactory() = default;
  // kCBerkeleyDatabaseCID, kICalendarDatabaseIID or kPluginIID make a store object;
  // any other class id gives NS_ERROR_OUT_OF_MEMORY.
  nsresult CreateInstance(nsISupports* outer, const nsID& iid, void** out) override;

 private:
  // Set once by the constructor and compared at each CreateInstance, so one factory serves one
  // class id for its whole life. The iid given to CreateInstance is a separate matter: it names
  // the view wanted of the new object.
  nsID cls_;
};

// C linkage keeps the exported name unmangled, so a loader can look it up as plain NSGetFactory.
// Renaming it or dropping the linkage would break that lookup while the code still compiled.
extern "C" OVK_EXPORT nsresult NSGetFactory(const nsID& cls, nsISupports* services,
                                            nsIFactory** out);
