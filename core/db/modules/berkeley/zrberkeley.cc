// The store object zrBerkeleyDatabase, its factory and the plug-in's entry
// NSGetFactory: the calendar-database interface's 66 operations and where each is
// done.

#include "zrberkeley.h"

#include "alarms.h"
#include "caldb.h"
#include "calmd5.h"
#include "calprops.h"
#include "compquery.h"
#include "compstore.h"
#include "dbenv.h"
#include "dbkeys.h"
#include "dbstats.h"
#include "deletelog.h"
#include "gse.h"
#include "migrate.h"
#include "recoverscan.h"
#include "sdop.h"
#include "serialize.h"

namespace {

// The record an operation works on: the one given, else the default.
DB_SUBSYSTEM* Rec(void* db) { return db != nullptr ? static_cast<DB_SUBSYSTEM*>(db) : gpCalDB; }

}  // namespace

// ---- Identity -----------------------------------------------------------------------

nsresult zrBerkeleyDatabase::QueryInterface(const nsID& iid, void** out) {
  // The two views are separate bases of one object, so their addresses can differ and each id must
  // be paired with the right one. kISupportsIID is paired with the calendar-database view
  // whichever view was asked, which keeps the COM rule that an object has one identity pointer.
  zrICalendarDatabase* db = this;
  zrIPlugin* plugin = this;
  return nsQueryEntries(db, iid, out,
                        {{kICalendarDatabaseIID, db}, {kISupportsIID, db}, {kPluginIID, plugin}},
                        nsOnMiss::kKeep);
}

// Nothing is prepared here and the services argument is ignored; an environment record comes into
// being through OpenDB.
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

// The outer object is not looked at. The factory's own class id, cls_, goes in next to the three
// ids served, while iid picks the view that is returned.
nsresult zrBerkeleyDatabaseFactory::CreateInstance(nsISupports*, const nsID& iid, void** out) {
  // Both views run the one QueryInterface; a failed one destroys the new object.
  return nsCreateServed<zrBerkeleyDatabase>(cls_, iid, out, kCBerkeleyDatabaseCID,
                                            kICalendarDatabaseIID, kPluginIID);
}

// No id is compared here: cls is handed to the factory, and whether it is one of those served is
// settled in CreateInstance. The services argument is not used.
extern "C" OVK_EXPORT nsresult NSGetFactory(const nsID& cls, nsISupports*, nsIFactory** out) {
  return nsNewFactory<zrBerkeleyDatabaseFactory>(out, cls);
}

// ---- The 66 operations, in table order ------------------------------------------------

int zrBerkeleyDatabase::CloseDB(void* db) { return caldb_pvt_CloseDB(Rec(db)); }
// Rec gives NULL when both db and gpCalDB are null. This operation can do with that: the test
// fixture's NewCal calls the same function with a null record and expects 0.
int zrBerkeleyDatabase::CreateCalProps(void* db, const char* calid, CALDB_CALPROPS** out) {
  return caldb_pvt_CreateCalProps(Rec(db), calid, out);
}
int zrBerkeleyDatabase::DeleteCalProps(void* db, const char* calid) {
  return caldb_pvt_DeleteCalProps(Rec(db), calid, 0);
}
// The interface has no record argument here, so this works with gpCalDB whatever other records the
// caller holds open.
int zrBerkeleyDatabase::DeleteDB(const char* path) { return caldb_pvt_DeleteDB(gpCalDB, path); }
int zrBerkeleyDatabase::DeleteEvent(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                                    uint32_t flags, CALDB_COMPONENT* component) {
  return caldb_pvt_DeleteEvent(Rec(db), cal, uid, rid, flags, nullptr, component);
}
int zrBerkeleyDatabase::DeleteComponent(void* db, CALDB_CALPROPS* cal, int type, const char* uid,
                                        int32_t rid, uint32_t flags, CALDB_COMPONENT* component) {
  return caldb_pvt_DeleteComponent(Rec(db), cal, type, uid, rid, flags, nullptr, component);
}
int zrBerkeleyDatabase::ReadEvent(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                                  uint32_t flags, CALDB_VEVENT** out) {
  return caldb_pvt_ReadEvent(Rec(db), cal, uid, rid, flags, out);
}
int zrBerkeleyDatabase::QueryComponents(void* db, CALDB_CALPROPS* cal, int query_id,
                                        CALDB_COMPQUERYDATA* query, array_t** out) {
  // The list put in *out is the caller's to release. The test fixture does it with caldb_FreeList
  // and the component type; FreeComponentList of this class would leave it as it is.
  return caldb_pvt_QueryComponents(Rec(db), cal, query_id, query, out);
}
int zrBerkeleyDatabase::ReadCalProps(void* db, const char* calid, CALDB_CALPROPS** out) {
  return caldb_pvt_ReadCalProps(Rec(db), calid, out);
}
int zrBerkeleyDatabase::LinkEvent(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                                  CALDB_CALPROPS* target, uint32_t flags) {
  return caldb_pvt_LinkEvent(Rec(db), cal, uid, rid, target, flags);
}
int zrBerkeleyDatabase::OpenDB(uint32_t flags, uint32_t option, const char* path,
                               void** out_db) {
  // The one operation that makes a record instead of taking one, so Rec has no part in it. What
  // lands in *out_db is a DB_SUBSYSTEM pointer, which the caller keeps as an opaque handle and
  // hands back as db; the cast in Rec relies on db being exactly that.
  return caldb_pvt_OpenDB(reinterpret_cast<DB_SUBSYSTEM**>(out_db), flags, option, path);
}
int zrBerkeleyDatabase::GetDBVersion(void* db, char* buffer, unsigned int size) {
  return caldb_pvt_GetDBVersion(Rec(db), buffer, size);
}
int zrBerkeleyDatabase::GetDBPluginVersion(void* db, char* buffer, unsigned int size) {
  return caldb_pvt_GetDBPluginVersion(Rec(db), buffer, size);
}
int zrBerkeleyDatabase::ReloadPrefs(void* db) { return caldb_pvt_ReloadPrefs(Rec(db)); }
int zrBerkeleyDatabase::InitStatCounts(void* db) { return caldb_pvt_InitStatCounts(Rec(db)); }
int zrBerkeleyDatabase::GetStats(void* db, DB_STATISTICS* stats, uint32_t flags) {
  return caldb_pvt_GetStats(Rec(db), stats, flags);
}
int zrBerkeleyDatabase::WriteCalProps(void* db, CALDB_CALPROPS* cal, uint32_t flags) {
  // The closing 0 is fixed here, as it is in DeleteCalProps; only flags comes from the caller.
  return caldb_pvt_WriteCalProps(Rec(db), cal, flags, 0);
}
int zrBerkeleyDatabase::WriteEvent(void* db, CALDB_CALPROPS* cal, CALDB_VEVENT* event,
                                   uint32_t flags) {
  return caldb_pvt_WriteEvent(Rec(db), cal, event, flags, nullptr);
}
int zrBerkeleyDatabase::WriteComponent(void* db, CALDB_CALPROPS* cal, CALDB_COMPONENT* component,
                                       uint32_t flags) {
  // Without the flag the write goes straight through. This test comes first, so a call with no
  // calendar and no component counts as a flush request only when the flag is set.
  if ((flags & CALDB_WRITE_DEFER_FLUSH) == 0)
    return zrledger::WriteSeriesPart(Rec(db), cal, component, flags);
  // Both must be null to ask for the flush. A run of three components can thus be three calls with
  // the flag and a component, then a fourth with the flag and two nulls, which has the log
  // flushed.
  if (cal == nullptr && component == nullptr) return zrledger::FlushLogNow(Rec(db));
  // Deferral is switched on for this one write only. The result is held in rc so that the switch
  // goes back off whether the write worked or failed; returning straight from the write would
  // leave later writes deferred as well.
  zrledger::DeferFlushes(true);
  // The flag is taken out because it has done its work here; the other bits reach WriteSeriesPart
  // unchanged, as they do on the direct path.
  int rc = zrledger::WriteSeriesPart(Rec(db), cal, component, flags & ~CALDB_WRITE_DEFER_FLUSH);
  zrledger::DeferFlushes(false);
  return rc;
}
int zrBerkeleyDatabase::ReadComponent(void* db, CALDB_CALPROPS* cal, int type, const char* uid,
                                      int32_t rid, uint32_t flags, CALDB_COMPONENT** out) {
  return caldb_pvt_ReadComponent(Rec(db), cal, type, uid, rid, flags, nullptr, out);
}
// Tied to WriteComponent through the series that zrledger keeps for the record. When
// KeepSeriesEntry takes the entry, the 0 means that it is held for the series, not that it is
// already stored, and info is not used. An entry that it does not take is written at once.
int zrBerkeleyDatabase::WriteGseEntry(void* db, CALDB_GSE_WRITEINFO* info, CALDB_GSE_ENTRY* entry) {
  // The entry of a series under way is written with it.
  if (zrledger::KeepSeriesEntry(Rec(db), entry)) return 0;
  return caldb_pvt_WriteGseEntry(Rec(db), info, entry, nullptr);
}
int zrBerkeleyDatabase::ReadGseEntry(void* db, CALDB_GSE_QUERYINFO* query, CALDB_GSE_ENTRY** out) {
  return caldb_pvt_ReadGseEntry(Rec(db), query, out, nullptr);
}
int zrBerkeleyDatabase::QueryGseEntries(void* db, CALDB_GSE_QUERYINFO* query, array_t** out) {
  return caldb_pvt_QueryGseEntries(Rec(db), query, out);
}
int zrBerkeleyDatabase::DeleteGseEntry(void* db, CALDB_GSE_QUERYINFO* query) {
  return caldb_pvt_DeleteGseEntry(Rec(db), query, nullptr);
}
// The list comes before the query here, while QueryCalendars puts it last; the filter is the
// caller's function and is passed on as it is.
int zrBerkeleyDatabase::ScanCalProps(void* db, array_t** out, CALDB_CALPROPS_QUERYDATA* query,
                                     caldb_calprops_filter filter) {
  return caldb_pvt_ScanCalProps(Rec(db), out, query, filter);
}
int zrBerkeleyDatabase::QueryCalendars(void* db, int query_id, CALDB_CALPROPS_QUERYDATA* query,
                                       array_t** out) {
  return caldb_pvt_QueryCalendars(Rec(db), query_id, query, out);
}
int zrBerkeleyDatabase::SearchCalProps(void* db, const char* text, uint32_t option1,
                                       uint32_t option2, uint32_t option3, array_t** out) {
  return caldb_pvt_SearchCalProps(Rec(db), text, option1, option2, option3, out);
}
int zrBerkeleyDatabase::DeleteToDo(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                                   uint32_t flags, CALDB_COMPONENT* component) {
  return caldb_pvt_DeleteToDo(Rec(db), cal, uid, rid, flags, nullptr, component);
}
int zrBerkeleyDatabase::LinkToDo(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                                 CALDB_CALPROPS* target, uint32_t flags) {
  return caldb_pvt_LinkToDo(Rec(db), cal, uid, rid, target, flags);
}
int zrBerkeleyDatabase::WriteToDo(void* db, CALDB_CALPROPS* cal, CALDB_VTODO* todo,
                                  uint32_t flags) {
  return caldb_pvt_WriteToDo(Rec(db), cal, todo, flags, nullptr);
}
int zrBerkeleyDatabase::ReadToDo(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                                 uint32_t flags, CALDB_VTODO** out) {
  return caldb_pvt_ReadToDo(Rec(db), cal, uid, rid, flags, out);
}
// The delete-log entries by key do not pass the calendar properties on. The read's
// out-parameter of the table is a list pointer: it receives the entry.
int zrBerkeleyDatabase::ReadDeleteLogEntry(void* db, CALDB_CALPROPS*,
                                           CALDB_DELETELOG_QUERYINFO* query, array_t** out) {
  // The cast changes only the pointer's type, no list is built. A caller has to cast *out back to
  // CALDB_DELETELOG_ENTRY and must not give it to array functions such as array_count, which would
  // read an entry as if it were an array.
  return caldb_pvt_ReadDeleteLogEntry(Rec(db), query, reinterpret_cast<CALDB_DELETELOG_ENTRY**>(out),
                                      nullptr);
}
int zrBerkeleyDatabase::WriteDeleteLogEntry(void* db, CALDB_CALPROPS*, CALDB_COMPONENT* component) {
  return caldb_pvt_WriteDeleteLogEntry(Rec(db), nullptr, component);
}
int zrBerkeleyDatabase::DeleteDeleteLogEntry(void* db, CALDB_CALPROPS*, CALDB_DELETELOG_ENTRY* entry) {
  return caldb_pvt_DeleteDeleteLogEntry(Rec(db), entry, nullptr);
}
// Unlike the three operations by key above, this one does pass the calendar properties on, so cal
// matters here.
int zrBerkeleyDatabase::QueryDeleteLogEntries(void* db, CALDB_CALPROPS* cal,
                                              CALDB_DELETELOG_QUERYINFO* query, array_t** out) {
  return caldb_pvt_QueryDeleteLogEntries(Rec(db), cal, query, out);
}
int zrBerkeleyDatabase::GetServerTime(void* db, CALDB_CALPROPS* cal, int32_t* out_time) {
  return caldb_pvt_GetServerTime(Rec(db), cal, out_time);
}
int zrBerkeleyDatabase::FreeCalProps(CALDB_CALPROPS** calprops) {
  return caldb_pvt_FreeCalProps(calprops);
}
int zrBerkeleyDatabase::FreeCalPropsList(array_t** list) { return caldb_pvt_FreeCalPropsList(list); }
int zrBerkeleyDatabase::FreeEvent(CALDB_VEVENT** event) { return caldb_pvt_FreeEvent(event); }
// Answers 0 and leaves the list and its elements alone, as do the other Free operations below that
// return a plain 0. That 0 does not mean that memory was released: the caller still owns what it
// passed.
int zrBerkeleyDatabase::FreeEventList(array_t**) { return 0; }
int zrBerkeleyDatabase::FreeComponentList(array_t**) { return 0; }
int zrBerkeleyDatabase::FreeToDo(CALDB_VTODO** todo) { return caldb_pvt_FreeToDo(todo); }
int zrBerkeleyDatabase::FreeToDoList(array_t**) { return 0; }
int zrBerkeleyDatabase::FreeAttendee(CALDB_ATTENDEE**) { return 0; }
int zrBerkeleyDatabase::FreeOrganizer(CALDB_ORGANIZER**) { return 0; }
int zrBerkeleyDatabase::GenerateGUID(CALDB_GUID* guid) {
  // The id is written as raw bytes over the caller's structure, so CALDB_GUID has to stay a plain
  // block of bytes with room for all that cal_GenerateGUID writes.
  return cal_GenerateGUID(reinterpret_cast<unsigned char*>(guid));
}
// This and the four New operations after it answer 0 without touching the structure, so its fields
// hold whatever the caller put there. The test fixture gets its filled objects from
// caldb_NewEvent, caldb_NewToDo and caldb_NewAlarm instead.
int zrBerkeleyDatabase::NewEvent(CALDB_VEVENT*) { return 0; }
int zrBerkeleyDatabase::NewToDo(CALDB_VTODO*) { return 0; }
int zrBerkeleyDatabase::NewAlarm(CALDB_VALARM*) { return 0; }
int zrBerkeleyDatabase::NewAttendee(CALDB_ATTENDEE*) { return 0; }
int zrBerkeleyDatabase::NewOrganizer(CALDB_ORGANIZER*) { return 0; }
int zrBerkeleyDatabase::StartServerAlarmDispatch(void* db, const char* host, uint32_t port,
                                                 caldb_alarm_callback callback) {
  return caldb_pvt_StartServerAlarmDispatch(Rec(db), host, port, callback);
}
int zrBerkeleyDatabase::StartServerPurgeDeleteLogDispatch(void* db) {
  return caldb_pvt_StartServerPurgeDeleteLogDispatch(Rec(db));
}
int zrBerkeleyDatabase::StopServerAlarmDispatch(void* db) {
  return caldb_pvt_StopServerAlarmDispatch(Rec(db));
}
int zrBerkeleyDatabase::StopServerPurgeDeleteLogDispatch(void* db) {
  return caldb_pvt_StopServerPurgeDeleteLogDispatch(Rec(db));
}
int zrBerkeleyDatabase::WriteAlarmQueue(void* db, array_t* alarms, int32_t rid, int deleted,
                                        CALDB_COMP_HASH* hash, uint32_t flags) {
  return caldb_pvt_WriteAlarmQueue(Rec(db), alarms, rid, deleted, nullptr, hash, flags);
}
int zrBerkeleyDatabase::ReadEventCore(void* db, struct __db_dbt* key, struct __db_dbt* data,
                                      uint32_t flags, CALDB_VEVENT** out) {
  // Key and data are Berkeley DB's DBT under its struct tag. The callee stores a component's
  // address that the caller reads as an event's, so the cast holds only while the component is the
  // first member of CALDB_VEVENT. The calendar argument is fixed at null.
  return caldb_pvt_ReadComponentCore(Rec(db), nullptr, CALDB_COMP_EVENT, key, data, flags, nullptr,
                                     reinterpret_cast<CALDB_COMPONENT**>(out));
}
int zrBerkeleyDatabase::ReadToDoCore(void* db, struct __db_dbt* key, struct __db_dbt* data,
                                     uint32_t flags, CALDB_VTODO** out) {
  return caldb_pvt_ReadComponentCore(Rec(db), nullptr, CALDB_COMP_TODO, key, data, flags, nullptr,
                                     reinterpret_cast<CALDB_COMPONENT**>(out));
}
void zrBerkeleyDatabase::EventHash(CALDB_CALPROPS* cal, CALDB_VEVENT* event,
                                   CALDB_COMP_HASH* hash) {
  caldb_pvt_EventHash(cal, event, hash);
}
// Gives the very record that Rec falls back on, so passing this pointer as db or passing NULL
// comes to the same while gpCalDB is unchanged.
void* zrBerkeleyDatabase::GetCalDB() { return gpCalDB; }
int zrBerkeleyDatabase::GetSerializedData(const char* calid, CALDB_SDOP* op, char** out_buffer,
                                          uint32_t* out_length) {
  // Like DeleteDB, this has no record argument and uses the default one.
  return caldb_pvt_GetSerializedData(gpCalDB, calid, op, out_buffer, out_length);
}
int zrBerkeleyDatabase::RecoverScanComponents(void* db, void* db2, int option) {
  // Only the first record falls back on the default. A null db2 stays null, so leaving it out
  // cannot quietly name gpCalDB as both records; the calendar scan, the migration and the rename
  // below keep to the same rule.
  return caldb_pvt_RecoverScanComponents(Rec(db), static_cast<DB_SUBSYSTEM*>(db2), option);
}
int zrBerkeleyDatabase::RecoverScanCalProps(void* db, void* db2, int option) {
  return caldb_pvt_RecoverScanCalProps(Rec(db), static_cast<DB_SUBSYSTEM*>(db2), option);
}
int zrBerkeleyDatabase::DeserializeComponent(CALDB_CALPROPS* cal, CALDB_COMPONENT* component,
                                             const char* buffer, uint32_t length,
                                             const char** out_next) {
  // Needs no record. The mode is fixed to the plain one, so the interface offers no way to read a
  // buffer in another mode.
  return caldb_pvt_DeserializeComponent(cal, component, buffer, length, out_next,
                                        CALDB_SERIALIZE_MODE_PLAIN);
}
int zrBerkeleyDatabase::CldvdMigrate(void* db, void* db2, struct hashtable_s* map,
                                     struct PRFileDesc* output) {
  return caldb_pvt_CldvdMigrate(Rec(db), static_cast<DB_SUBSYSTEM*>(db2), map, output);
}
int zrBerkeleyDatabase::Rename(void* db, void* db2, struct hashtable_s* map) {
  // The last argument is fixed at null, in the position where CldvdMigrate passes its output file.
  return caldb_pvt_Rename(Rec(db), static_cast<DB_SUBSYSTEM*>(db2), map, nullptr);
}
