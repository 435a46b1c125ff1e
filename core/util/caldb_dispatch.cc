// Binding to the database plug-in and forwarding the caldb_ operations to it.

#include <atomic>
#include <cstdint>

#include "caldb.h"
#include "internal/caldb_internal.h"
#include "zrapi.h"

namespace commonops {
namespace {

// Written once (every binding thread stores the same address), read everywhere.
std::atomic<DBFuncs*> g_table{nullptr};
std::atomic<int32_t> g_plugin_count{0};
std::atomic<uint32_t> g_test_mode{0};

}  // namespace

DBFuncs* BoundTable() { return check_plugins() ? g_table.load(std::memory_order_acquire) : nullptr; }

}  // namespace commonops

using commonops::BoundTable;

extern "C" int check_db(void) {
  using namespace commonops;
  if (g_table.load(std::memory_order_acquire)) return 1;
  int32_t count = zrapi_get_plugin_count(ZRAPI_PLUGIN_DATABASE);
  g_plugin_count.store(count, std::memory_order_relaxed);
  if (count == 0) return 0;
  zrapi_plugin_functions* rec = nullptr;
  zrapi_get_plugin_functions(ZRAPI_PLUGIN_DATABASE, 0, &rec);
  DBFuncs* table = rec ? &rec->table.db : nullptr;
  if (!table) return 0;
  g_table.store(table, std::memory_order_release);
  return 1;
}

extern "C" int check_plugins(void) {
  if (commonops::g_test_mode.load(std::memory_order_relaxed)) return 0;
  return check_db();
}

extern "C" void caldb_EnablePluginTest(void) { commonops::g_test_mode.store(1); }
extern "C" void caldb_DisablePluginTest(void) { commonops::g_test_mode.store(0); }

extern "C" void* caldb_GetCalDB(void) {
  DBFuncs* t = BoundTable();
  return t ? t->getcaldb(t) : nullptr;
}

extern "C" int caldb_CloseDB(void* db) {
  DBFuncs* t = BoundTable();
  return t ? t->closedb(t, db) : -1;
}

extern "C" int caldb_NewCalProps(void* db, const char* calid, CALDB_CALPROPS** out) {
  DBFuncs* t = BoundTable();
  return t ? t->createcalprops(t, db, calid, out) : -1;
}

extern "C" int caldb_DeleteCalProps(void* db, const char* calid) {
  DBFuncs* t = BoundTable();
  return t ? t->deletecalprops(t, db, calid) : -1;
}

extern "C" int caldb_DeleteDB(const char* path) {
  DBFuncs* t = BoundTable();
  return t ? t->deletedb(t, path) : -1;
}

extern "C" int caldb_DeleteEvent(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                                 uint32_t flags, CALDB_COMPONENT* component) {
  DBFuncs* t = BoundTable();
  return t ? t->deleteevent(t, db, cal, uid, rid, flags, component) : -1;
}

extern "C" int caldb_DeleteComponent(void* db, CALDB_CALPROPS* cal, int type, const char* uid,
                                     int32_t rid, uint32_t flags, CALDB_COMPONENT* component) {
  DBFuncs* t = BoundTable();
  return t ? t->deletecomponent(t, db, cal, type, uid, rid, flags, component) : -1;
}

extern "C" int caldb_QueryComponents(void* db, CALDB_CALPROPS* cal, int query_id,
                                     CALDB_COMPQUERYDATA* query, array_t** out) {
  DBFuncs* t = BoundTable();
  return t ? t->querycomponents(t, db, cal, query_id, query, out) : 3;
}

extern "C" int caldb_ReadEvent(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                               uint32_t flags, CALDB_VEVENT** out) {
  DBFuncs* t = BoundTable();
  return t ? t->readevent(t, db, cal, uid, rid, flags, out) : -1;
}

extern "C" int caldb_ReadCalProps(void* db, const char* calid, CALDB_CALPROPS** out) {
  DBFuncs* t = BoundTable();
  return t ? t->readcalprops(t, db, calid, out) : -1;
}

extern "C" int caldb_LinkEvent(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                               CALDB_CALPROPS* target, uint32_t flags) {
  DBFuncs* t = BoundTable();
  return t ? t->linkevent(t, db, cal, uid, rid, target, flags) : -1;
}

extern "C" int caldb_StartServerAlarmDispatch(void* db, const char* name, uint32_t option,
                                              caldb_alarm_callback callback) {
  DBFuncs* t = BoundTable();
  return t ? t->startserveralarmdispatch(t, db, name, option, callback) : -1;
}

extern "C" int caldb_StopServerAlarmDispatch(void* db) {
  DBFuncs* t = BoundTable();
  return t ? t->stopserveralarmdispatch(t, db) : -1;
}

extern "C" int caldb_StartServerPurgeDeleteLogDispatch(void* db) {
  DBFuncs* t = BoundTable();
  return t ? t->startserverpurgedeletelogdispatch(t, db) : -1;
}

extern "C" int caldb_StopServerPurgeDeleteLogDispatch(void* db) {
  DBFuncs* t = BoundTable();
  return t ? t->stopserverpurgedeletelogdispatch(t, db) : -1;
}

extern "C" int caldb_OpenDB(uint32_t flags, uint32_t option, const char* path, void** out_db) {
  DBFuncs* t = BoundTable();
  return t ? t->opendb(t, flags, option, path, out_db) : -1;
}

extern "C" int caldb_GetDBVersion(void* db, char* buffer, unsigned int size) {
  DBFuncs* t = BoundTable();
  return t ? t->getdbversion(t, db, buffer, size) : -1;
}

extern "C" int caldb_GetDBPluginVersion(void* db, char* buffer, unsigned int size) {
  DBFuncs* t = BoundTable();
  return t ? t->getdbpluginversion(t, db, buffer, size) : -1;
}

extern "C" int caldb_ReloadPrefs(void* db) {
  DBFuncs* t = BoundTable();
  return t ? t->reloadprefs(t, db) : -1;
}

extern "C" int caldb_InitStatCounts(void* db) {
  DBFuncs* t = BoundTable();
  return t ? t->initstatcounts(t, db) : -1;
}

extern "C" int caldb_GetStats(void* db, DB_STATISTICS* stats, uint32_t flags) {
  DBFuncs* t = BoundTable();
  return t ? t->getstats(t, db, stats, flags) : -1;
}

extern "C" int caldb_WriteCalProps(void* db, CALDB_CALPROPS* cal, uint32_t flags) {
  DBFuncs* t = BoundTable();
  return t ? t->writecalprops(t, db, cal, flags) : -1;
}

extern "C" int caldb_WriteEvent(void* db, CALDB_CALPROPS* cal, CALDB_VEVENT* event,
                                uint32_t flags) {
  DBFuncs* t = BoundTable();
  return t ? t->writeevent(t, db, cal, event, flags) : -1;
}

extern "C" int caldb_WriteComponent(void* db, CALDB_CALPROPS* cal, CALDB_COMPONENT* component,
                                    uint32_t flags) {
  DBFuncs* t = BoundTable();
  return t ? t->writecomponent(t, db, cal, component, flags) : -1;
}

extern "C" int caldb_ReadComponent(void* db, CALDB_CALPROPS* cal, int type, const char* uid,
                                   int32_t rid, uint32_t flags, CALDB_COMPONENT** out) {
  DBFuncs* t = BoundTable();
  return t ? t->readcomponent(t, db, cal, type, uid, rid, flags, out) : -1;
}

extern "C" int caldb_WriteGseEntry(void* db, CALDB_GSE_WRITEINFO* info, CALDB_GSE_ENTRY* entry) {
  DBFuncs* t = BoundTable();
  return t ? t->writegseentry(t, db, info, entry) : -1;
}

extern "C" int caldb_ReadGseEntry(void* db, CALDB_GSE_QUERYINFO* query, CALDB_GSE_ENTRY** out) {
  DBFuncs* t = BoundTable();
  return t ? t->readgseentry(t, db, query, out) : -1;
}

extern "C" int caldb_DeleteGseEntry(void* db, CALDB_GSE_QUERYINFO* query) {
  DBFuncs* t = BoundTable();
  return t ? t->deletegseentry(t, db, query) : -1;
}

extern "C" int caldb_QueryGseEntries(void* db, CALDB_GSE_QUERYINFO* query, array_t** out) {
  DBFuncs* t = BoundTable();
  return t ? t->querygseentries(t, db, query, out) : -1;
}

extern "C" void caldb_EventHash(CALDB_CALPROPS* cal, CALDB_VEVENT* event, CALDB_COMP_HASH* hash) {
  DBFuncs* t = BoundTable();
  if (t) t->eventhash(t, cal, event, hash);
}

extern "C" int caldb_GenerateGUID(CALDB_GUID* guid) {
  DBFuncs* t = BoundTable();
  return t ? t->generateguid(t, guid) : -1;
}

extern "C" int caldb_ScanCalProps(void* db, array_t** out, CALDB_CALPROPS_QUERYDATA* query,
                                  caldb_calprops_filter filter) {
  DBFuncs* t = BoundTable();
  return t ? t->scancalprops(t, db, out, query, filter) : 1;
}

extern "C" int caldb_QueryCalendars(void* db, int query_id, CALDB_CALPROPS_QUERYDATA* query,
                                    array_t** out) {
  DBFuncs* t = BoundTable();
  return t ? t->querycalendars(t, db, query_id, query, out) : 1;
}

extern "C" int caldb_SearchCalProps(void* db, const char* text, uint32_t option1,
                                    uint32_t option2, uint32_t option3, array_t** out) {
  DBFuncs* t = BoundTable();
  return t ? t->searchcalprops(t, db, text, option1, option2, option3, out) : 1;
}

extern "C" int caldb_ReadEventCore(void* db, struct __db_dbt* key, struct __db_dbt* data,
                                   uint32_t flags, CALDB_VEVENT** out) {
  DBFuncs* t = BoundTable();
  return t ? t->readeventscore(t, db, key, data, flags, out) : -1;
}

extern "C" int caldb_ReadToDoCore(void* db, struct __db_dbt* key, struct __db_dbt* data,
                                  uint32_t flags, CALDB_VTODO** out) {
  DBFuncs* t = BoundTable();
  return t ? t->readtodoscore(t, db, key, data, flags, out) : -1;
}

extern "C" int caldb_ReadDeleteLogEntry(void* db, CALDB_CALPROPS* cal,
                                        CALDB_DELETELOG_QUERYINFO* query, array_t** out) {
  DBFuncs* t = BoundTable();
  return t ? t->readdeletelogentry(t, db, cal, query, out) : 3;
}

extern "C" int caldb_WriteDeleteLogEntry(void* db, CALDB_CALPROPS* cal,
                                         CALDB_COMPONENT* component) {
  DBFuncs* t = BoundTable();
  return t ? t->writedeletelogentry(t, db, cal, component) : 3;
}

extern "C" int caldb_DeleteDeleteLogEntry(void* db, CALDB_CALPROPS* cal,
                                          CALDB_DELETELOG_ENTRY* entry) {
  DBFuncs* t = BoundTable();
  return t ? t->deletedeletelogentry(t, db, cal, entry) : 3;
}

extern "C" int caldb_QueryDeleteLogEntries(void* db, CALDB_CALPROPS* cal,
                                           CALDB_DELETELOG_QUERYINFO* query, array_t** out) {
  DBFuncs* t = BoundTable();
  return t ? t->querydeletelogentries(t, db, cal, query, out) : 3;
}

extern "C" int caldb_GetServerTime(void* db, CALDB_CALPROPS* cal, int32_t* out_time) {
  DBFuncs* t = BoundTable();
  return t ? t->getservertime(t, db, cal, out_time) : 3;
}

extern "C" int caldb_DeleteToDo(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                                uint32_t flags, CALDB_COMPONENT* component) {
  DBFuncs* t = BoundTable();
  return t ? t->deletetodo(t, db, cal, uid, rid, flags, component) : 1;
}

extern "C" int caldb_ReadToDo(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                              uint32_t flags, CALDB_VTODO** out) {
  DBFuncs* t = BoundTable();
  return t ? t->readtodo(t, db, cal, uid, rid, flags, out) : 1;
}

extern "C" int caldb_LinkToDo(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                              CALDB_CALPROPS* target, uint32_t flags) {
  DBFuncs* t = BoundTable();
  return t ? t->linktodo(t, db, cal, uid, rid, target, flags) : -1;
}

extern "C" int caldb_WriteToDo(void* db, CALDB_CALPROPS* cal, CALDB_VTODO* todo, uint32_t flags) {
  DBFuncs* t = BoundTable();
  return t ? t->writetodo(t, db, cal, todo, flags) : 1;
}

extern "C" int caldb_GetSerializedData(const char* calid, CALDB_SDOP* op, char** out_buffer,
                                       uint32_t* out_length) {
  DBFuncs* t = BoundTable();
  return t ? t->getserializeddata(t, calid, op, out_buffer, out_length) : 1;
}

extern "C" int caldb_DeserializeComponent(CALDB_CALPROPS* cal, CALDB_COMPONENT* component,
                                          const char* buffer, uint32_t length,
                                          const char** out_next) {
  DBFuncs* t = BoundTable();
  return t ? t->deserializecomponent(t, cal, component, buffer, length, out_next) : 1;
}

extern "C" int caldb_RecoverScanComponents(void* db, void* db2, int option) {
  DBFuncs* t = BoundTable();
  return t ? t->recoverscancomponents(t, db, db2, option) : -1;
}

extern "C" int caldb_RecoverScanCalProps(void* db, void* db2, int option) {
  DBFuncs* t = BoundTable();
  return t ? t->recoverscancalprops(t, db, db2, option) : -1;
}

extern "C" int caldb_CldvdMigrate(void* db, void* target, struct hashtable_s* map,
                                  struct PRFileDesc* report) {
  DBFuncs* t = BoundTable();
  return t ? t->cldvdmigrate(t, db, target, map, report) : -1;
}

extern "C" int caldb_Rename(void* db, void* target, struct hashtable_s* map) {
  DBFuncs* t = BoundTable();
  return t ? t->rename(t, db, target, map) : -1;
}
