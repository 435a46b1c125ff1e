// Binding to the database plug-in and forwarding the caldb_ operations to it.

#include <atomic>
#include <cstdint>

#include "caldb.h"
#include "internal/caldb_internal.h"
#include "zrapi.h"

namespace commonops {
namespace {

// The table bound for generation g_bound_generation of the plug-in registry; a load
// or unload starts a new generation, after which the next operation binds afresh.
// Within one generation every binding thread stores the same table.
std::atomic<DBFuncs*> g_table{nullptr};
// Says which generation g_table belongs to. Its initial 0 does not count as bound, even if the
// registry also reports 0, because BindHeld requires a non-NULL table as well.
std::atomic<uint32_t> g_bound_generation{0};
std::atomic<int32_t> g_plugin_count{0};
// Non-zero makes CheckHeld answer 0 without touching the binding, so the table is still there when
// test mode ends.
std::atomic<uint32_t> g_test_mode{0};

// Held by the caller (the plug-ins cannot change meanwhile).
int BindHeld() {
  uint32_t generation = zrapi_get_plugin_generation();
  // The acquire load pairs with the release store at the end: a thread that sees the current
  // generation also sees the table stored before it. A NULL table never takes this shortcut, so
  // while no plug-in is bound each call asks the framework again.
  if (g_bound_generation.load(std::memory_order_acquire) == generation &&
      g_table.load(std::memory_order_relaxed)) {
    return 1;
  }
  int32_t count = zrapi_get_plugin_count(ZRAPI_PLUGIN_DATABASE);
  g_plugin_count.store(count, std::memory_order_relaxed);
  DBFuncs* table = nullptr;
  // With no database plug-in the lookup is skipped and table stays NULL, which also clears
  // whatever an earlier generation had bound.
  if (count != 0) {
    zrapi_plugin_functions* rec = nullptr;
    zrapi_get_plugin_functions(ZRAPI_PLUGIN_DATABASE, 0, &rec);
    // This is the address of the table inside the framework's record, not a copy, which is why it
    // may be used only while the plug-ins are held.
    table = rec ? &rec->table.db : nullptr;
  }
  // A table of an unloaded generation is never kept.
  g_table.store(table, std::memory_order_relaxed);
  // Must come after the store of the table. If the generation went from 1 to 2 and were published
  // first, another thread could match 2 and still load the table of generation 1.
  g_bound_generation.store(generation, std::memory_order_release);
  return table ? 1 : 0;
}

// Test mode is looked at first, so no binding is attempted while it is on. Like BindHeld, it needs
// the plug-ins held by the caller.
int CheckHeld() { return g_test_mode.load(std::memory_order_relaxed) ? 0 : BindHeld(); }

}  // namespace

// The hold comes before the check, so no load or unload can slip in between validating the
// generation and reading the table. It is taken even when the result is NULL, in test mode or
// without a plug-in.
Bound::Bound() {
  zrapi_hold_plugins();
  table_ = CheckHeld() ? g_table.load(std::memory_order_relaxed) : nullptr;
}

}  // namespace commonops

using commonops::Bound;

// Calls BindHeld directly, so it ignores test mode and can answer 1 while every operation still
// returns its fixed result. The table stays stored after the release; that is harmless because
// each later use compares the generation again under its own hold.
extern "C" int check_db(void) {
  zrapi_hold_plugins();
  int bound = commonops::BindHeld();
  zrapi_release_plugins();
  return bound;
}

// The answer describes the moment of the call. Once the hold is released the plug-ins may change,
// so an operation that follows does its own check and can still return its fixed result.
extern "C" int check_plugins(void) {
  zrapi_hold_plugins();
  int bound = commonops::CheckHeld();
  zrapi_release_plugins();
  return bound;
}

// Affects operations that start afterwards; one that has already built its Bound goes on to the
// plug-in.
extern "C" void caldb_EnablePluginTest(void) { commonops::g_test_mode.store(1); }
extern "C" void caldb_DisablePluginTest(void) { commonops::g_test_mode.store(0); }

// The pattern of all operations below: t is a local, so it lives until the slot has returned and
// covers the whole plug-in call, not just the lookup. Each slot receives t.get() as its first
// argument, ahead of the caller's own.
extern "C" void* caldb_GetCalDB(void) {
  Bound t;
  return t ? t->getcaldb(t.get()) : nullptr;
}

extern "C" int caldb_CloseDB(void* db) {
  Bound t;
  return t ? t->closedb(t.get(), db) : -1;
}

// The slot behind this operation is called createcalprops, so a search of the table for the
// operation's name does not find it.
extern "C" int caldb_NewCalProps(void* db, const char* calid, CALDB_CALPROPS** out) {
  Bound t;
  return t ? t->createcalprops(t.get(), db, calid, out) : -1;
}

extern "C" int caldb_DeleteCalProps(void* db, const char* calid) {
  Bound t;
  return t ? t->deletecalprops(t.get(), db, calid) : -1;
}

extern "C" int caldb_DeleteDB(const char* path) {
  Bound t;
  return t ? t->deletedb(t.get(), path) : -1;
}

extern "C" int caldb_DeleteEvent(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                                 uint32_t flags, CALDB_COMPONENT* component) {
  Bound t;
  return t ? t->deleteevent(t.get(), db, cal, uid, rid, flags, component) : -1;
}

// The flags, CALDB_DELETE_NOT_NEWER among them, are not looked at here; acting on them and
// answering 10006 is up to the plug-in.
extern "C" int caldb_DeleteComponent(void* db, CALDB_CALPROPS* cal, int type, const char* uid,
                                     int32_t rid, uint32_t flags, CALDB_COMPONENT* component) {
  Bound t;
  return t ? t->deletecomponent(t.get(), db, cal, type, uid, rid, flags, component) : -1;
}

// The fixed result is 3 here, not -1, and *out is left as it was, so a caller should set it before
// the call or read it only after a 0.
extern "C" int caldb_QueryComponents(void* db, CALDB_CALPROPS* cal, int query_id,
                                     CALDB_COMPQUERYDATA* query, array_t** out) {
  Bound t;
  return t ? t->querycomponents(t.get(), db, cal, query_id, query, out) : 3;
}

extern "C" int caldb_ReadEvent(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                               uint32_t flags, CALDB_VEVENT** out) {
  Bound t;
  return t ? t->readevent(t.get(), db, cal, uid, rid, flags, out) : -1;
}

extern "C" int caldb_ReadCalProps(void* db, const char* calid, CALDB_CALPROPS** out) {
  Bound t;
  return t ? t->readcalprops(t.get(), db, calid, out) : -1;
}

extern "C" int caldb_LinkEvent(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                               CALDB_CALPROPS* target, uint32_t flags) {
  Bound t;
  return t ? t->linkevent(t.get(), db, cal, uid, rid, target, flags) : -1;
}

// t ends when this function returns, so it covers the start call itself and not a callback that
// arrives later.
extern "C" int caldb_StartServerAlarmDispatch(void* db, const char* name, uint32_t option,
                                              caldb_alarm_callback callback) {
  Bound t;
  return t ? t->startserveralarmdispatch(t.get(), db, name, option, callback) : -1;
}

extern "C" int caldb_StopServerAlarmDispatch(void* db) {
  Bound t;
  return t ? t->stopserveralarmdispatch(t.get(), db) : -1;
}

extern "C" int caldb_StartServerPurgeDeleteLogDispatch(void* db) {
  Bound t;
  return t ? t->startserverpurgedeletelogdispatch(t.get(), db) : -1;
}

extern "C" int caldb_StopServerPurgeDeleteLogDispatch(void* db) {
  Bound t;
  return t ? t->stopserverpurgedeletelogdispatch(t.get(), db) : -1;
}

extern "C" int caldb_OpenDB(uint32_t flags, uint32_t option, const char* path, void** out_db) {
  Bound t;
  return t ? t->opendb(t.get(), flags, option, path, out_db) : -1;
}

extern "C" int caldb_GetDBVersion(void* db, char* buffer, unsigned int size) {
  Bound t;
  return t ? t->getdbversion(t.get(), db, buffer, size) : -1;
}

extern "C" int caldb_GetDBPluginVersion(void* db, char* buffer, unsigned int size) {
  Bound t;
  return t ? t->getdbpluginversion(t.get(), db, buffer, size) : -1;
}

extern "C" int caldb_ReloadPrefs(void* db) {
  Bound t;
  return t ? t->reloadprefs(t.get(), db) : -1;
}

extern "C" int caldb_InitStatCounts(void* db) {
  Bound t;
  return t ? t->initstatcounts(t.get(), db) : -1;
}

extern "C" int caldb_GetStats(void* db, DB_STATISTICS* stats, uint32_t flags) {
  Bound t;
  return t ? t->getstats(t.get(), db, stats, flags) : -1;
}

extern "C" int caldb_WriteCalProps(void* db, CALDB_CALPROPS* cal, uint32_t flags) {
  Bound t;
  return t ? t->writecalprops(t.get(), db, cal, flags) : -1;
}

extern "C" int caldb_WriteEvent(void* db, CALDB_CALPROPS* cal, CALDB_VEVENT* event,
                                uint32_t flags) {
  Bound t;
  return t ? t->writeevent(t.get(), db, cal, event, flags) : -1;
}

// A NULL component is passed on like any other, since the series and flush requests depend on it.
// Without a plug-in they get -1 too: for CALDB_WRITE_SERIES_HELD that reads correctly as no series
// kept, and for a log flush as not durable.
extern "C" int caldb_WriteComponent(void* db, CALDB_CALPROPS* cal, CALDB_COMPONENT* component,
                                    uint32_t flags) {
  Bound t;
  return t ? t->writecomponent(t.get(), db, cal, component, flags) : -1;
}

extern "C" int caldb_ReadComponent(void* db, CALDB_CALPROPS* cal, int type, const char* uid,
                                   int32_t rid, uint32_t flags, CALDB_COMPONENT** out) {
  Bound t;
  return t ? t->readcomponent(t.get(), db, cal, type, uid, rid, flags, out) : -1;
}

extern "C" int caldb_WriteGseEntry(void* db, CALDB_GSE_WRITEINFO* info, CALDB_GSE_ENTRY* entry) {
  Bound t;
  return t ? t->writegseentry(t.get(), db, info, entry) : -1;
}

extern "C" int caldb_ReadGseEntry(void* db, CALDB_GSE_QUERYINFO* query, CALDB_GSE_ENTRY** out) {
  Bound t;
  return t ? t->readgseentry(t.get(), db, query, out) : -1;
}

extern "C" int caldb_DeleteGseEntry(void* db, CALDB_GSE_QUERYINFO* query) {
  Bound t;
  return t ? t->deletegseentry(t.get(), db, query) : -1;
}

extern "C" int caldb_QueryGseEntries(void* db, CALDB_GSE_QUERYINFO* query, array_t** out) {
  Bound t;
  return t ? t->querygseentries(t.get(), db, query, out) : -1;
}

// There is no result to test, so a caller cannot tell whether the hash was filled; without a
// plug-in it keeps the contents it came with.
extern "C" void caldb_EventHash(CALDB_CALPROPS* cal, CALDB_VEVENT* event, CALDB_COMP_HASH* hash) {
  Bound t;
  if (t) t->eventhash(t.get(), cal, event, hash);
}

extern "C" int caldb_GenerateGUID(CALDB_GUID* guid) {
  Bound t;
  return t ? t->generateguid(t.get(), guid) : -1;
}

// Here out comes before the query, while in caldb_QueryCalendars it comes last. The fixed result
// is a positive 1, so a test for a negative value would miss the failure.
extern "C" int caldb_ScanCalProps(void* db, array_t** out, CALDB_CALPROPS_QUERYDATA* query,
                                  caldb_calprops_filter filter) {
  Bound t;
  return t ? t->scancalprops(t.get(), db, out, query, filter) : 1;
}

extern "C" int caldb_QueryCalendars(void* db, int query_id, CALDB_CALPROPS_QUERYDATA* query,
                                    array_t** out) {
  Bound t;
  return t ? t->querycalendars(t.get(), db, query_id, query, out) : 1;
}

extern "C" int caldb_SearchCalProps(void* db, const char* text, uint32_t option1,
                                    uint32_t option2, uint32_t option3, array_t** out) {
  Bound t;
  return t ? t->searchcalprops(t.get(), db, text, option1, option2, option3, out) : 1;
}

// Forwards to readeventscore, spelled with an s in the middle, as is readtodoscore below. The key
// and data are passed as pointers and not opened here.
extern "C" int caldb_ReadEventCore(void* db, struct __db_dbt* key, struct __db_dbt* data,
                                   uint32_t flags, CALDB_VEVENT** out) {
  Bound t;
  return t ? t->readeventscore(t.get(), db, key, data, flags, out) : -1;
}

extern "C" int caldb_ReadToDoCore(void* db, struct __db_dbt* key, struct __db_dbt* data,
                                  uint32_t flags, CALDB_VTODO** out) {
  Bound t;
  return t ? t->readtodoscore(t.get(), db, key, data, flags, out) : -1;
}

// The delete-log operations and caldb_GetServerTime share the fixed result 3.
extern "C" int caldb_ReadDeleteLogEntry(void* db, CALDB_CALPROPS* cal,
                                        CALDB_DELETELOG_QUERYINFO* query, array_t** out) {
  Bound t;
  return t ? t->readdeletelogentry(t.get(), db, cal, query, out) : 3;
}

extern "C" int caldb_WriteDeleteLogEntry(void* db, CALDB_CALPROPS* cal,
                                         CALDB_COMPONENT* component) {
  Bound t;
  return t ? t->writedeletelogentry(t.get(), db, cal, component) : 3;
}

extern "C" int caldb_DeleteDeleteLogEntry(void* db, CALDB_CALPROPS* cal,
                                          CALDB_DELETELOG_ENTRY* entry) {
  Bound t;
  return t ? t->deletedeletelogentry(t.get(), db, cal, entry) : 3;
}

extern "C" int caldb_QueryDeleteLogEntries(void* db, CALDB_CALPROPS* cal,
                                           CALDB_DELETELOG_QUERYINFO* query, array_t** out) {
  Bound t;
  return t ? t->querydeletelogentries(t.get(), db, cal, query, out) : 3;
}

extern "C" int caldb_GetServerTime(void* db, CALDB_CALPROPS* cal, int32_t* out_time) {
  Bound t;
  return t ? t->getservertime(t.get(), db, cal, out_time) : 3;
}

// Deleting, reading and writing a to-do give 1 without a plug-in, whereas the matching event
// operations and caldb_LinkToDo give -1. Code that handles both kinds should compare with 0 only.
extern "C" int caldb_DeleteToDo(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                                uint32_t flags, CALDB_COMPONENT* component) {
  Bound t;
  return t ? t->deletetodo(t.get(), db, cal, uid, rid, flags, component) : 1;
}

extern "C" int caldb_ReadToDo(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                              uint32_t flags, CALDB_VTODO** out) {
  Bound t;
  return t ? t->readtodo(t.get(), db, cal, uid, rid, flags, out) : 1;
}

extern "C" int caldb_LinkToDo(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                              CALDB_CALPROPS* target, uint32_t flags) {
  Bound t;
  return t ? t->linktodo(t.get(), db, cal, uid, rid, target, flags) : -1;
}

extern "C" int caldb_WriteToDo(void* db, CALDB_CALPROPS* cal, CALDB_VTODO* todo, uint32_t flags) {
  Bound t;
  return t ? t->writetodo(t.get(), db, cal, todo, flags) : 1;
}

// Takes no database handle. On the fixed result neither *out_buffer nor *out_length is set, so the
// buffer may be freed only after a 0 or if it was NULL beforehand.
extern "C" int caldb_GetSerializedData(const char* calid, CALDB_SDOP* op, char** out_buffer,
                                       uint32_t* out_length) {
  Bound t;
  return t ? t->getserializeddata(t.get(), calid, op, out_buffer, out_length) : 1;
}

// *out_next is not set on the fixed result. A loop that walks a buffer through it must test the
// result before advancing, or it would go on from an old or unset position.
extern "C" int caldb_DeserializeComponent(CALDB_CALPROPS* cal, CALDB_COMPONENT* component,
                                          const char* buffer, uint32_t length,
                                          const char** out_next) {
  Bound t;
  return t ? t->deserializecomponent(t.get(), cal, component, buffer, length, out_next) : 1;
}

extern "C" int caldb_RecoverScanComponents(void* db, void* db2, int option) {
  Bound t;
  return t ? t->recoverscancomponents(t.get(), db, db2, option) : -1;
}

extern "C" int caldb_RecoverScanCalProps(void* db, void* db2, int option) {
  Bound t;
  return t ? t->recoverscancalprops(t.get(), db, db2, option) : -1;
}

extern "C" int caldb_CldvdMigrate(void* db, void* target, struct hashtable_s* map,
                                  struct PRFileDesc* report) {
  Bound t;
  return t ? t->cldvdmigrate(t.get(), db, target, map, report) : -1;
}

// The call goes to the plug-in's slot named rename and has nothing to do with the C library
// function of that name.
extern "C" int caldb_Rename(void* db, void* target, struct hashtable_s* map) {
  Bound t;
  return t ? t->rename(t.get(), db, target, map) : -1;
}
