// A fake calendar store for the tests of the calendar-database layer: it records
// every call with its arguments and returns what the test set for the method. Like
// the real store it hangs a private block on new components and frees it when the
// component is released, and creates calendar properties on request.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "caldb_records.h"
#include "fakestore.h"
#include "ovk_api.h"
#include "zrapi_plugin.h"

namespace {

using fakestore::U;

fakestore::State g_state;

template <class... A>
int Rec(int method, const char* name, A... args) {
  g_state.calls.push_back({method, name, {U(args)...}});
  return g_state.results[method];
}

class FakeStore final : public nsRefCounted<FakeStore, zrIPlugin, zrICalendarDatabase> {
 public:
  FakeStore() { ++g_state.objects; }
  ~FakeStore() { --g_state.objects; }

  nsresult QueryInterface(const nsID& iid, void** out) override {
    zrIPlugin* plugin = this;
    return nsQueryEntries(plugin, iid, out,
                          {{kPluginIID, plugin}, {kISupportsIID, plugin},
                           {kICalendarDatabaseIID, static_cast<zrICalendarDatabase*>(this)}});
  }
  nsresult Init(nsISupports*) override { return NS_OK; }
  nsresult GetDescription(nsString& out) override {
    out.Assign("fake calendar store");
    return NS_OK;
  }
  nsresult GetVendorName(nsString& out) override {
    out.Assign("tests");
    return NS_OK;
  }
  nsresult GetVersion(unsigned& major, unsigned& minor) override {
    major = 1;
    minor = 0;
    return NS_OK;
  }

  int CloseDB(void* db) override {
    // A slow store on request, so that a test can reload while a call is in flight.
    if (const char* us = getenv("FAKESTORE_CLOSEDB_US")) usleep(static_cast<useconds_t>(atoi(us)));
    return Rec(4, "CloseDB", db);
  }
  int CreateCalProps(void* db, const char* calid, CALDB_CALPROPS** out) override {
    int rc = Rec(5, "CreateCalProps", db, calid, out);
    if (rc == 0 && out) {
      auto* c = static_cast<CALDB_CALPROPS*>(calloc(1, sizeof(CALDB_CALPROPS)));
      if (!c) return 12;
      c->calid = calid ? strdup(calid) : nullptr;
      c->storeflags = CALDB_CALPROPS_STORE_NEW;
      *out = c;
    }
    return rc;
  }
  int DeleteCalProps(void* db, const char* calid) override {
    return Rec(6, "DeleteCalProps", db, calid);
  }
  int DeleteDB(const char* path) override { return Rec(7, "DeleteDB", path); }
  int DeleteEvent(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid, uint32_t flags,
                  CALDB_COMPONENT* c) override {
    return Rec(8, "DeleteEvent", db, cal, uid, rid, flags, c);
  }
  int DeleteComponent(void* db, CALDB_CALPROPS* cal, int type, const char* uid, int32_t rid,
                      uint32_t flags, CALDB_COMPONENT* c) override {
    return Rec(9, "DeleteComponent", db, cal, type, uid, rid, flags, c);
  }
  int ReadEvent(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid, uint32_t flags,
                CALDB_VEVENT** out) override {
    return Rec(10, "ReadEvent", db, cal, uid, rid, flags, out);
  }
  int QueryComponents(void* db, CALDB_CALPROPS* cal, int id, CALDB_COMPQUERYDATA* q,
                      array_t** out) override {
    return Rec(11, "QueryComponents", db, cal, id, q, out);
  }
  int ReadCalProps(void* db, const char* calid, CALDB_CALPROPS** out) override {
    return Rec(12, "ReadCalProps", db, calid, out);
  }
  int LinkEvent(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                CALDB_CALPROPS* target, uint32_t flags) override {
    return Rec(13, "LinkEvent", db, cal, uid, rid, target, flags);
  }
  int OpenDB(uint32_t flags, uint32_t option, const char* path, void** out) override {
    return Rec(14, "OpenDB", flags, option, path, out);
  }
  int GetDBVersion(void* db, char* buffer, unsigned int size) override {
    return Rec(15, "GetDBVersion", db, buffer, size);
  }
  int GetDBPluginVersion(void* db, char* buffer, unsigned int size) override {
    return Rec(16, "GetDBPluginVersion", db, buffer, size);
  }
  int ReloadPrefs(void* db) override { return Rec(17, "ReloadPrefs", db); }
  int InitStatCounts(void* db) override { return Rec(18, "InitStatCounts", db); }
  int GetStats(void* db, DB_STATISTICS* s, uint32_t flags) override {
    return Rec(19, "GetStats", db, s, flags);
  }
  int WriteCalProps(void* db, CALDB_CALPROPS* cal, uint32_t flags) override {
    return Rec(20, "WriteCalProps", db, cal, flags);
  }
  int WriteEvent(void* db, CALDB_CALPROPS* cal, CALDB_VEVENT* e, uint32_t flags) override {
    return Rec(21, "WriteEvent", db, cal, e, flags);
  }
  int WriteComponent(void* db, CALDB_CALPROPS* cal, CALDB_COMPONENT* c, uint32_t flags) override {
    return Rec(22, "WriteComponent", db, cal, c, flags);
  }
  int ReadComponent(void* db, CALDB_CALPROPS* cal, int type, const char* uid, int32_t rid,
                    uint32_t flags, CALDB_COMPONENT** out) override {
    return Rec(23, "ReadComponent", db, cal, type, uid, rid, flags, out);
  }
  int WriteGseEntry(void* db, CALDB_GSE_WRITEINFO* w, CALDB_GSE_ENTRY* e) override {
    return Rec(24, "WriteGseEntry", db, w, e);
  }
  int ReadGseEntry(void* db, CALDB_GSE_QUERYINFO* q, CALDB_GSE_ENTRY** out) override {
    return Rec(25, "ReadGseEntry", db, q, out);
  }
  int QueryGseEntries(void* db, CALDB_GSE_QUERYINFO* q, array_t** out) override {
    return Rec(26, "QueryGseEntries", db, q, out);
  }
  int DeleteGseEntry(void* db, CALDB_GSE_QUERYINFO* q) override {
    return Rec(27, "DeleteGseEntry", db, q);
  }
  int ScanCalProps(void* db, array_t** out, CALDB_CALPROPS_QUERYDATA* q,
                   caldb_calprops_filter filter) override {
    return Rec(28, "ScanCalProps", db, out, q, filter);
  }
  int QueryCalendars(void* db, int id, CALDB_CALPROPS_QUERYDATA* q, array_t** out) override {
    return Rec(29, "QueryCalendars", db, id, q, out);
  }
  int SearchCalProps(void* db, const char* text, uint32_t o1, uint32_t o2, uint32_t o3,
                     array_t** out) override {
    return Rec(30, "SearchCalProps", db, text, o1, o2, o3, out);
  }
  int DeleteToDo(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid, uint32_t flags,
                 CALDB_COMPONENT* c) override {
    return Rec(31, "DeleteToDo", db, cal, uid, rid, flags, c);
  }
  int LinkToDo(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid,
               CALDB_CALPROPS* target, uint32_t flags) override {
    return Rec(32, "LinkToDo", db, cal, uid, rid, target, flags);
  }
  int WriteToDo(void* db, CALDB_CALPROPS* cal, CALDB_VTODO* t, uint32_t flags) override {
    return Rec(33, "WriteToDo", db, cal, t, flags);
  }
  int ReadToDo(void* db, CALDB_CALPROPS* cal, const char* uid, int32_t rid, uint32_t flags,
               CALDB_VTODO** out) override {
    return Rec(34, "ReadToDo", db, cal, uid, rid, flags, out);
  }
  int ReadDeleteLogEntry(void* db, CALDB_CALPROPS* cal, CALDB_DELETELOG_QUERYINFO* q,
                         array_t** out) override {
    return Rec(35, "ReadDeleteLogEntry", db, cal, q, out);
  }
  int WriteDeleteLogEntry(void* db, CALDB_CALPROPS* cal, CALDB_COMPONENT* c) override {
    return Rec(36, "WriteDeleteLogEntry", db, cal, c);
  }
  int DeleteDeleteLogEntry(void* db, CALDB_CALPROPS* cal, CALDB_DELETELOG_ENTRY* e) override {
    return Rec(37, "DeleteDeleteLogEntry", db, cal, e);
  }
  int QueryDeleteLogEntries(void* db, CALDB_CALPROPS* cal, CALDB_DELETELOG_QUERYINFO* q,
                            array_t** out) override {
    return Rec(38, "QueryDeleteLogEntries", db, cal, q, out);
  }
  int GetServerTime(void* db, CALDB_CALPROPS* cal, int32_t* out) override {
    return Rec(39, "GetServerTime", db, cal, out);
  }
  int FreeCalProps(CALDB_CALPROPS** p) override { return Rec(40, "FreeCalProps", p); }
  int FreeCalPropsList(array_t** l) override { return Rec(41, "FreeCalPropsList", l); }
  int FreeEvent(CALDB_VEVENT** e) override {
    if (e && *e) ReleasePrivate(&(*e)->comp);
    return Rec(42, "FreeEvent", e);
  }
  int FreeEventList(array_t** l) override { return Rec(43, "FreeEventList", l); }
  int FreeComponentList(array_t** l) override { return Rec(44, "FreeComponentList", l); }
  int FreeToDo(CALDB_VTODO** t) override {
    if (t && *t) ReleasePrivate(&(*t)->comp);
    return Rec(45, "FreeToDo", t);
  }
  int FreeToDoList(array_t** l) override { return Rec(46, "FreeToDoList", l); }
  int FreeAttendee(CALDB_ATTENDEE** a) override { return Rec(47, "FreeAttendee", a); }
  int FreeOrganizer(CALDB_ORGANIZER** o) override { return Rec(48, "FreeOrganizer", o); }
  int GenerateGUID(CALDB_GUID* g) override { return Rec(49, "GenerateGUID", g); }
  int NewEvent(CALDB_VEVENT* e) override {
    int rc = Rec(50, "NewEvent", e);
    if (rc == 0) AttachPrivate(&e->comp);
    return rc;
  }
  int NewToDo(CALDB_VTODO* t) override {
    int rc = Rec(51, "NewToDo", t);
    if (rc == 0) AttachPrivate(&t->comp);
    return rc;
  }
  int NewAlarm(CALDB_VALARM* a) override { return Rec(52, "NewAlarm", a); }
  int NewAttendee(CALDB_ATTENDEE* a) override {
    a->partstat = 7;  // the layer sets its own value after this
    return Rec(53, "NewAttendee", a);
  }
  int NewOrganizer(CALDB_ORGANIZER* o) override { return Rec(54, "NewOrganizer", o); }
  int StartServerAlarmDispatch(void* db, const char* name, uint32_t option,
                               caldb_alarm_callback cb) override {
    return Rec(55, "StartServerAlarmDispatch", db, name, option, cb);
  }
  int StartServerPurgeDeleteLogDispatch(void* db) override {
    return Rec(56, "StartServerPurgeDeleteLogDispatch", db);
  }
  int StopServerAlarmDispatch(void* db) override { return Rec(57, "StopServerAlarmDispatch", db); }
  int StopServerPurgeDeleteLogDispatch(void* db) override {
    return Rec(58, "StopServerPurgeDeleteLogDispatch", db);
  }
  int WriteAlarmQueue(void* db, array_t* l, int32_t time, int arg, CALDB_COMP_HASH* h,
                      uint32_t flags) override {
    return Rec(59, "WriteAlarmQueue", db, l, time, arg, h, flags);
  }
  int ReadEventCore(void* db, struct __db_dbt* k, struct __db_dbt* d, uint32_t flags,
                    CALDB_VEVENT** out) override {
    return Rec(60, "ReadEventCore", db, k, d, flags, out);
  }
  int ReadToDoCore(void* db, struct __db_dbt* k, struct __db_dbt* d, uint32_t flags,
                   CALDB_VTODO** out) override {
    return Rec(61, "ReadToDoCore", db, k, d, flags, out);
  }
  void EventHash(CALDB_CALPROPS* cal, CALDB_VEVENT* e, CALDB_COMP_HASH* h) override {
    Rec(62, "EventHash", cal, e, h);
  }
  void* GetCalDB() override {
    Rec(63, "GetCalDB");
    return g_state.caldb;
  }
  int GetSerializedData(const char* calid, CALDB_SDOP* op, char** buf, uint32_t* len) override {
    return Rec(64, "GetSerializedData", calid, op, buf, len);
  }
  int RecoverScanComponents(void* db, void* db2, int option) override {
    return Rec(65, "RecoverScanComponents", db, db2, option);
  }
  int RecoverScanCalProps(void* db, void* db2, int option) override {
    return Rec(66, "RecoverScanCalProps", db, db2, option);
  }
  int DeserializeComponent(CALDB_CALPROPS* cal, CALDB_COMPONENT* c, const char* buf,
                           uint32_t len, const char** next) override {
    return Rec(67, "DeserializeComponent", cal, c, buf, len, next);
  }
  int CldvdMigrate(void* db, void* db2, struct hashtable_s* map, struct PRFileDesc* f) override {
    return Rec(68, "CldvdMigrate", db, db2, map, f);
  }
  int Rename(void* db, void* db2, struct hashtable_s* map) override {
    return Rec(69, "Rename", db, db2, map);
  }

 private:
  static void AttachPrivate(CALDB_COMPONENT* c) {
    c->storepriv = malloc(24);
    if (c->storepriv) ++g_state.live_private;
  }
  static void ReleasePrivate(CALDB_COMPONENT* c) {
    if (!c->storepriv) return;
    free(c->storepriv);
    c->storepriv = nullptr;
    --g_state.live_private;
  }
};

nsresult MakeStore(nsISupports*, const nsID& iid, void** out) {
  return nsCreateInstance<FakeStore>(iid, out);
}

}  // namespace

extern "C" OVK_EXPORT fakestore::State* fakestore_state() { return &g_state; }

extern "C" OVK_EXPORT nsresult NSGetFactory(const nsID&, nsISupports*, nsIFactory** out) {
  return NS_NewGenericFactory(MakeStore, out);
}
