// The store object zrBerkeleyDatabase, its factory and the plug-in's entry
// NSGetFactory: the calendar-database interface's 66 operations and where each is
// done. Operations of the store that are not available yet return
// CALDB_ERR_NOT_AVAILABLE and leave their out-parameters alone.

#include "zrberkeley.h"

#include "calmd5.h"
#include "dbenv.h"
#include "dbkeys.h"
#include "serialize.h"

namespace {

constexpr int kNotAvailable = CALDB_ERR_NOT_AVAILABLE;

// The record an operation works on: the one given, else the default.
DB_SUBSYSTEM* Rec(void* db) { return db != nullptr ? static_cast<DB_SUBSYSTEM*>(db) : gpCalDB; }

}  // namespace

// ---- Identity -----------------------------------------------------------------------

nsresult zrBerkeleyDatabase::QueryInterface(const nsID& iid, void** out) {
  zrICalendarDatabase* db = this;
  zrIPlugin* plugin = this;
  return nsQueryEntries(db, iid, out,
                        {{kICalendarDatabaseIID, db}, {kISupportsIID, db}, {kPluginIID, plugin}},
                        nsOnMiss::kKeep);
}

nsresult zrBerkeleyDatabase::Init(nsISupports*) { return NS_OK; }

nsresult zrBerkeleyDatabase::GetDescription(nsString& out) {
  out.Assign("Berkeley DB Implementation");
  return NS_OK;
}

nsresult zrBerkeleyDatabase::GetVendorName(nsString& out) {
  out.Assign("Orvalen");
  return NS_OK;
}

nsresult zrBerkeleyDatabase::GetVersion(unsigned& major, unsigned& minor) {
  major = 1;
  minor = 0;
  return NS_OK;
}

nsresult zrBerkeleyDatabaseFactory::CreateInstance(nsISupports*, const nsID& iid, void** out) {
  if (out == nullptr) return NS_ERROR_NULL_POINTER;
  *out = nullptr;
  if (!cls_.Equals(kCBerkeleyDatabaseCID) && !cls_.Equals(kICalendarDatabaseIID) &&
      !cls_.Equals(kPluginIID)) {
    return NS_ERROR_OUT_OF_MEMORY;
  }
  // Both views run the one QueryInterface; a failed one destroys the new object.
  return nsCreateInstance<zrBerkeleyDatabase>(iid, out);
}

extern "C" OVK_EXPORT nsresult NSGetFactory(const nsID& cls, nsISupports*, nsIFactory** out) {
  return nsNewFactory<zrBerkeleyDatabaseFactory>(out, cls);
}

// ---- The 66 operations, in table order ------------------------------------------------

int zrBerkeleyDatabase::CloseDB(void* db) { return caldb_pvt_CloseDB(Rec(db)); }
int zrBerkeleyDatabase::CreateCalProps(void*, const char*, CALDB_CALPROPS**) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::DeleteCalProps(void*, const char*) { return kNotAvailable; }
int zrBerkeleyDatabase::DeleteDB(const char* path) { return caldb_pvt_DeleteDB(gpCalDB, path); }
int zrBerkeleyDatabase::DeleteEvent(void*, CALDB_CALPROPS*, const char*, int32_t, uint32_t,
                                    CALDB_COMPONENT*) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::DeleteComponent(void*, CALDB_CALPROPS*, int, const char*, int32_t,
                                        uint32_t, CALDB_COMPONENT*) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::ReadEvent(void*, CALDB_CALPROPS*, const char*, int32_t, uint32_t,
                                  CALDB_VEVENT**) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::QueryComponents(void*, CALDB_CALPROPS*, int, CALDB_COMPQUERYDATA*,
                                        array_t**) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::ReadCalProps(void*, const char*, CALDB_CALPROPS**) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::LinkEvent(void*, CALDB_CALPROPS*, const char*, int32_t, CALDB_CALPROPS*,
                                  uint32_t) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::OpenDB(uint32_t flags, uint32_t option, const char* path,
                               void** out_db) {
  return caldb_pvt_OpenDB(reinterpret_cast<DB_SUBSYSTEM**>(out_db), flags, option, path);
}
int zrBerkeleyDatabase::GetDBVersion(void* db, char* buffer, unsigned int size) {
  return caldb_pvt_GetDBVersion(Rec(db), buffer, size);
}
int zrBerkeleyDatabase::GetDBPluginVersion(void* db, char* buffer, unsigned int size) {
  return caldb_pvt_GetDBPluginVersion(Rec(db), buffer, size);
}
int zrBerkeleyDatabase::ReloadPrefs(void* db) { return caldb_pvt_ReloadPrefs(Rec(db)); }
int zrBerkeleyDatabase::InitStatCounts(void*) { return kNotAvailable; }
int zrBerkeleyDatabase::GetStats(void*, DB_STATISTICS*, uint32_t) { return kNotAvailable; }
int zrBerkeleyDatabase::WriteCalProps(void*, CALDB_CALPROPS*, uint32_t) { return kNotAvailable; }
int zrBerkeleyDatabase::WriteEvent(void*, CALDB_CALPROPS*, CALDB_VEVENT*, uint32_t) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::WriteComponent(void*, CALDB_CALPROPS*, CALDB_COMPONENT*, uint32_t) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::ReadComponent(void*, CALDB_CALPROPS*, int, const char*, int32_t,
                                      uint32_t, CALDB_COMPONENT**) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::WriteGseEntry(void*, CALDB_GSE_WRITEINFO*, CALDB_GSE_ENTRY*) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::ReadGseEntry(void*, CALDB_GSE_QUERYINFO*, CALDB_GSE_ENTRY**) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::QueryGseEntries(void*, CALDB_GSE_QUERYINFO*, array_t**) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::DeleteGseEntry(void*, CALDB_GSE_QUERYINFO*) { return kNotAvailable; }
int zrBerkeleyDatabase::ScanCalProps(void*, array_t**, CALDB_CALPROPS_QUERYDATA*,
                                     caldb_calprops_filter) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::QueryCalendars(void*, int, CALDB_CALPROPS_QUERYDATA*, array_t**) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::SearchCalProps(void*, const char*, uint32_t, uint32_t, uint32_t,
                                       array_t**) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::DeleteToDo(void*, CALDB_CALPROPS*, const char*, int32_t, uint32_t,
                                   CALDB_COMPONENT*) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::LinkToDo(void*, CALDB_CALPROPS*, const char*, int32_t, CALDB_CALPROPS*,
                                 uint32_t) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::WriteToDo(void*, CALDB_CALPROPS*, CALDB_VTODO*, uint32_t) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::ReadToDo(void*, CALDB_CALPROPS*, const char*, int32_t, uint32_t,
                                 CALDB_VTODO**) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::ReadDeleteLogEntry(void*, CALDB_CALPROPS*, CALDB_DELETELOG_QUERYINFO*,
                                           array_t**) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::WriteDeleteLogEntry(void*, CALDB_CALPROPS*, CALDB_COMPONENT*) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::DeleteDeleteLogEntry(void*, CALDB_CALPROPS*, CALDB_DELETELOG_ENTRY*) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::QueryDeleteLogEntries(void*, CALDB_CALPROPS*, CALDB_DELETELOG_QUERYINFO*,
                                              array_t**) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::GetServerTime(void*, CALDB_CALPROPS*, int32_t*) { return kNotAvailable; }
int zrBerkeleyDatabase::FreeCalProps(CALDB_CALPROPS**) { return kNotAvailable; }
int zrBerkeleyDatabase::FreeCalPropsList(array_t**) { return kNotAvailable; }
int zrBerkeleyDatabase::FreeEvent(CALDB_VEVENT**) { return kNotAvailable; }
int zrBerkeleyDatabase::FreeEventList(array_t**) { return 0; }
int zrBerkeleyDatabase::FreeComponentList(array_t**) { return 0; }
int zrBerkeleyDatabase::FreeToDo(CALDB_VTODO**) { return kNotAvailable; }
int zrBerkeleyDatabase::FreeToDoList(array_t**) { return 0; }
int zrBerkeleyDatabase::FreeAttendee(CALDB_ATTENDEE**) { return 0; }
int zrBerkeleyDatabase::FreeOrganizer(CALDB_ORGANIZER**) { return 0; }
int zrBerkeleyDatabase::GenerateGUID(CALDB_GUID* guid) {
  return cal_GenerateGUID(reinterpret_cast<unsigned char*>(guid));
}
int zrBerkeleyDatabase::NewEvent(CALDB_VEVENT*) { return 0; }
int zrBerkeleyDatabase::NewToDo(CALDB_VTODO*) { return 0; }
int zrBerkeleyDatabase::NewAlarm(CALDB_VALARM*) { return 0; }
int zrBerkeleyDatabase::NewAttendee(CALDB_ATTENDEE*) { return 0; }
int zrBerkeleyDatabase::NewOrganizer(CALDB_ORGANIZER*) { return 0; }
int zrBerkeleyDatabase::StartServerAlarmDispatch(void*, const char*, uint32_t,
                                                 caldb_alarm_callback) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::StartServerPurgeDeleteLogDispatch(void*) { return kNotAvailable; }
int zrBerkeleyDatabase::StopServerAlarmDispatch(void*) { return kNotAvailable; }
int zrBerkeleyDatabase::StopServerPurgeDeleteLogDispatch(void*) { return kNotAvailable; }
int zrBerkeleyDatabase::WriteAlarmQueue(void*, array_t*, int32_t, int, CALDB_COMP_HASH*,
                                        uint32_t) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::ReadEventCore(void*, struct __db_dbt*, struct __db_dbt*, uint32_t,
                                      CALDB_VEVENT**) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::ReadToDoCore(void*, struct __db_dbt*, struct __db_dbt*, uint32_t,
                                     CALDB_VTODO**) {
  return kNotAvailable;
}
void zrBerkeleyDatabase::EventHash(CALDB_CALPROPS* cal, CALDB_VEVENT* event,
                                   CALDB_COMP_HASH* hash) {
  caldb_pvt_EventHash(cal, event, hash);
}
void* zrBerkeleyDatabase::GetCalDB() { return gpCalDB; }
int zrBerkeleyDatabase::GetSerializedData(const char*, CALDB_SDOP*, char**, uint32_t*) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::RecoverScanComponents(void*, void*, int) { return kNotAvailable; }
int zrBerkeleyDatabase::RecoverScanCalProps(void*, void*, int) { return kNotAvailable; }
int zrBerkeleyDatabase::DeserializeComponent(CALDB_CALPROPS* cal, CALDB_COMPONENT* component,
                                             const char* buffer, uint32_t length,
                                             const char** out_next) {
  return caldb_pvt_DeserializeComponent(cal, component, buffer, length, out_next,
                                        CALDB_SERIALIZE_MODE_PLAIN);
}
int zrBerkeleyDatabase::CldvdMigrate(void*, void*, struct hashtable_s*, struct PRFileDesc*) {
  return kNotAvailable;
}
int zrBerkeleyDatabase::Rename(void*, void*, struct hashtable_s*) { return kNotAvailable; }
