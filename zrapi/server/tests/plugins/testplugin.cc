// A plug-in for the framework's tests. One source, built into several modules;
// the compile definitions choose what each answers:
//   ZRTEST_ANSWERS        bit n set: answers the typed interface of type n
//   ZRTEST_MAJOR/MINOR    the version GetVersion reports (default 2.0)
//   ZRTEST_VERSION_FAILS  GetVersion fails
//   ZRTEST_NO_FACTORY     no NSGetFactory at all
// Every method notes its name in the state; the database methods return their
// method number, so the tests can tell which method a slot reached.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ovk_api.h"
#include "testplugin.h"
#include "zralmanor.h"
#include "zrapi_plugin.h"

#ifndef ZRTEST_ANSWERS
// With no bits set, the plug-in answers only its base interfaces, which suits a module that loads
// but offers no type.
#define ZRTEST_ANSWERS 0
#endif
#ifndef ZRTEST_MAJOR
#define ZRTEST_MAJOR 2
#endif
#ifndef ZRTEST_MINOR
#define ZRTEST_MINOR 0
#endif

namespace {

// Each module built from this source has its own copy. It outlives the plug-in and factory
// objects, so a test can read the counts after they are destroyed, as long as the module stays
// loaded.
ZrTestState g_state;

// With ZRTEST_ANSWERS at 0x22, bits 1 and 5 are set: shifting by 5 leaves 1, so type 5 is
// answered, while shifting by 2 leaves 8, whose lowest bit is 0, so type 2 is not.
bool Answers(int type) { return (ZRTEST_ANSWERS >> type) & 1; }

void Note(const char* name) {
  // strncpy writes no terminator when the name fills the space, hence the explicit one below.
  // Longer names are cut, and each call overwrites the last, so a test must read the state before
  // it calls anything else.
  strncpy(g_state.last_call, name, sizeof g_state.last_call - 1);
  g_state.last_call[sizeof g_state.last_call - 1] = '\0';
}

// Gives a database method its two traces at once: the name goes into the state and the number back
// to the caller. If a table slot were wired to the wrong method, both would disagree with what the
// test expects.
int Db(int method, const char* name) {
  Note(name);
  return method;
}

// One object implements all the interfaces, and QueryInterface decides which of them it admits to.
// The loader therefore sees a different type of plug-in from each build, though the class is the
// same. All the interfaces share one reference count, so the object lives until the last reference
// through any of them is released.
class TestPlugin final : public zrIPlugin,
                         public zrIAuthentication,
                         public zrIUserAttributes,
                         public zrIDataTranslator,
                         public zrICalendarDatabase,
                         public zrICalendarLookup,
                         public zrIDBTranslator,
                         public zrIAccessControl {
 public:
  // The constructor and destructor keep a count of live objects, so a test can tell whether the
  // framework released everything it created.
  TestPlugin() { ++g_state.objects; }
  ~TestPlugin() { --g_state.objects; }

  // The order matters: a null out is refused before it is written, and *out is cleared before the
  // search, so a caller that ignores the error gets null. Types without a branch here, such as 4,
  // stay unanswered even if their bit is set.
  nsresult QueryInterface(const nsID& iid, void** out) override {
    if (!out) return NS_ERROR_NULL_POINTER;
    *out = nullptr;
    void* p = nullptr;
    if (iid.Equals(kPluginIID) || iid.Equals(kISupportsIID)) {
      // Each branch casts to the exact base asked for before the pointer becomes void*. The bases
      // sit at different addresses within the object, so passing plain this would make the caller
      // use the wrong method table. The base interface always goes through zrIPlugin, which gives
      // the object one identity.
      p = static_cast<zrIPlugin*>(this);
    } else if (Answers(1) && iid.Equals(kIAuthenticationIID)) {
      p = static_cast<zrIAuthentication*>(this);
    } else if (Answers(2) && iid.Equals(kIUserAttributesIID)) {
      p = static_cast<zrIUserAttributes*>(this);
    } else if (Answers(3) && iid.Equals(kIDataTranslatorIID)) {
      p = static_cast<zrIDataTranslator*>(this);
    } else if (Answers(5) && iid.Equals(kICalendarDatabaseIID)) {
      p = static_cast<zrICalendarDatabase*>(this);
    } else if (Answers(6) && iid.Equals(kICalendarLookupIID)) {
      p = static_cast<zrICalendarLookup*>(this);
    } else if (Answers(7) && iid.Equals(kIDBTranslatorIID)) {
      p = static_cast<zrIDBTranslator*>(this);
    } else if (Answers(8) && iid.Equals(kIAccessControlIID)) {
      p = static_cast<zrIAccessControl*>(this);
    }
    if (!p) return NS_ERROR_NO_INTERFACE;
    // The reference is taken on the caller's behalf, so every successful query must be paired with
    // a Release.
    AddRef();
    *out = p;
    return NS_OK;
  }
  uint32_t AddRef() override {
    // Two counts are kept: refs_ decides this object's lifetime, while the one in the state adds
    // up all plug-in objects of the module and can be read after they are gone.
    ++g_state.refs;
    return refs_.Increment();
  }
  uint32_t Release() override {
    --g_state.refs;
    // The result is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    uint32_t n = refs_.Decrement();
    if (n == 0) delete this;
    return n;
  }

  nsresult Init(nsISupports* server) override {
    ++g_state.init_calls;
    void* p = nullptr;
    // The server may be null or may not offer the interface. In both cases server_seen is left as
    // it was and Init still succeeds, so a test learns from the state, not from the result,
    // whether the server was passed in.
    if (server && NS_SUCCEEDED(server->QueryInterface(kIAlmanorIID, &p))) {
      auto* almanor = static_cast<zrIAlmanor*>(p);
      almanor->GetVersion(g_state.server_major, g_state.server_minor);
      // Balances the reference gained from QueryInterface; without it the plug-in would keep the
      // server object alive.
      almanor->Release();
      g_state.server_seen = 1;
    }
    return NS_OK;
  }
  nsresult GetDescription(nsString& out) override {
    out.Assign("framework test plug-in");
    return NS_OK;
  }
  nsresult GetVendorName(nsString& out) override {
    out.Assign("tests");
    return NS_OK;
  }
  nsresult GetVersion(unsigned& major, unsigned& minor) override {
#ifdef ZRTEST_VERSION_FAILS
    (void)major;
    (void)minor;
    // The outputs are left unwritten on failure, so a caller must not read them.
    return NS_ERROR_UNEXPECTED;
#else
    major = ZRTEST_MAJOR;
    minor = ZRTEST_MINOR;
    return NS_OK;
#endif
  }

  // Authentication: "alice" with password "secret" is the one known user; the
  // other answers use another method's success code, which must not count.
  nsresult Login(const char* user, const char* password, int* decided) override {
    Note("Login");
    *decided = 1;
    // A wrong name or password still sets decided to 1. The plug-in has given its answer, and the
    // refusal lies in the return code alone.
    return strcmp(user, "alice") == 0 && strcmp(password, "secret") == 0 ? ZRAPI_AUTH_LOGIN_OK
                                                                          : 0;
  }
  nsresult Logout(const char* user, int* decided) override {
    Note("Logout");
    *decided = 1;
    return strcmp(user, "alice") == 0 ? ZRAPI_AUTH_LOGOUT_OK : ZRAPI_AUTH_LOGIN_OK;
  }
  nsresult VerifyUserExists(const char* user, int* decided) override {
    Note("VerifyUserExists");
    *decided = 1;
    return strcmp(user, "alice") == 0 ? ZRAPI_AUTH_USER_OK : ZRAPI_AUTH_LOGIN_OK;
  }
  nsresult ChangePassword(const char* user, const char* old_password, const char* new_password,
                          int* decided) override {
    Note("ChangePassword");
    *decided = 1;
    bool ok = strcmp(user, "alice") == 0 && strcmp(old_password, "secret") == 0 &&
              strcmp(new_password, "n3w") == 0;
    // The change is only checked, not stored: Login goes on accepting the old password afterwards.
    // All three strings have to match.
    return ok ? ZRAPI_AUTH_USER_OK : 0;
  }

  // User preferences: only "mail" has a value.
  nsresult GetAttribute(const char*, const char* name, char** value, int* taken) override {
    Note("GetAttribute");
    // For any other name neither value nor taken is written, although the result is NS_OK. The
    // caller has to set both beforehand and go by taken, not by the result.
    if (strcmp(name, "mail") == 0) {
      *value = strdup("alice@example.com");
      *taken = 1;
    }
    return NS_OK;
  }
  // Claims the request but stores nothing, so a later GetAttribute still returns the fixed value.
  nsresult SetAttribute(const char*, const char*, const char*, int* taken) override {
    Note("SetAttribute");
    *taken = 1;
    return NS_OK;
  }
  nsresult FreeAttribute(char* value, int* err) override {
    Note("FreeAttribute");
    // The string came from strdup in this same module, so allocation and release use the same C
    // library heap. A null value does no harm, since free ignores it.
    free(value);
    *err = 0;
    return NS_OK;
  }
  // The sum shows that both numbers arrived: 3 and 4 give a count of 7. The results pointer is
  // null all the same, so the count must not be used to walk an array.
  nsresult SearchCalendars(const char*, int arg1, int arg2, char*** results,
                           int* count) override {
    Note("SearchCalendars");
    *results = nullptr;
    *count = arg1 + arg2;
    return NS_OK;
  }
  nsresult FreeSearchResults(char**, int* err) override {
    Note("FreeSearchResults");
    *err = 0;
    return NS_OK;
  }

  // Data translator.
  nsresult GetSupportedContentTypes(const char***, char***, char***, int* count) override {
    // Only the count is filled in; the three arrays are not written and must not be read or freed.
    Note("GetSupportedContentTypes");
    *count = 1;
    return NS_OK;
  }
  nsresult Translate(const char*, const char*, char**, char**, int* out3, int*, int*) override {
    // The noted name differs from the plain "Translate" of the database translator below, because
    // the two overloads could not be told apart in last_call otherwise.
    Note("Translate(data)");
    *out3 = 3;
    return NS_OK;
  }

  // Calendar database.
  int CloseDB(void*) override { return Db(4, "CloseDB"); }
  int CreateCalProps(void*, const char*, CALDB_CALPROPS**) override {
    return Db(5, "CreateCalProps");
  }
  int DeleteCalProps(void*, const char*) override { return Db(6, "DeleteCalProps"); }
  int DeleteDB(const char*) override { return Db(7, "DeleteDB"); }
  int DeleteEvent(void*, CALDB_CALPROPS*, const char*, int32_t, uint32_t,
                  CALDB_COMPONENT*) override {
    return Db(8, "DeleteEvent");
  }
  int DeleteComponent(void*, CALDB_CALPROPS*, int, const char*, int32_t, uint32_t,
                      CALDB_COMPONENT*) override {
    return Db(9, "DeleteComponent");
  }
  int ReadEvent(void*, CALDB_CALPROPS*, const char*, int32_t, uint32_t,
                CALDB_VEVENT**) override {
    return Db(10, "ReadEvent");
  }
  int QueryComponents(void*, CALDB_CALPROPS*, int, CALDB_COMPQUERYDATA*, array_t**) override {
    return Db(11, "QueryComponents");
  }
  int ReadCalProps(void*, const char*, CALDB_CALPROPS**) override {
    return Db(12, "ReadCalProps");
  }
  int LinkEvent(void*, CALDB_CALPROPS*, const char*, int32_t, CALDB_CALPROPS*,
                uint32_t) override {
    return Db(13, "LinkEvent");
  }
  // Returns 14 without producing a handle. Later calls work with any handle value, as none of them
  // looks at it.
  int OpenDB(uint32_t, uint32_t, const char*, void**) override { return Db(14, "OpenDB"); }
  int GetDBVersion(void*, char*, unsigned int) override { return Db(15, "GetDBVersion"); }
  int GetDBPluginVersion(void*, char*, unsigned int) override {
    return Db(16, "GetDBPluginVersion");
  }
  int ReloadPrefs(void*) override { return Db(17, "ReloadPrefs"); }
  int InitStatCounts(void*) override { return Db(18, "InitStatCounts"); }
  int GetStats(void*, DB_STATISTICS*, uint32_t) override { return Db(19, "GetStats"); }
  int WriteCalProps(void*, CALDB_CALPROPS*, uint32_t) override {
    return Db(20, "WriteCalProps");
  }
  int WriteEvent(void*, CALDB_CALPROPS*, CALDB_VEVENT*, uint32_t) override {
    return Db(21, "WriteEvent");
  }
  int WriteComponent(void*, CALDB_CALPROPS*, CALDB_COMPONENT*, uint32_t) override {
    return Db(22, "WriteComponent");
  }
  int ReadComponent(void*, CALDB_CALPROPS*, int, const char*, int32_t, uint32_t,
                    CALDB_COMPONENT**) override {
    return Db(23, "ReadComponent");
  }
  int WriteGseEntry(void*, CALDB_GSE_WRITEINFO*, CALDB_GSE_ENTRY*) override {
    return Db(24, "WriteGseEntry");
  }
  int ReadGseEntry(void*, CALDB_GSE_QUERYINFO*, CALDB_GSE_ENTRY**) override {
    return Db(25, "ReadGseEntry");
  }
  int QueryGseEntries(void*, CALDB_GSE_QUERYINFO*, array_t**) override {
    return Db(26, "QueryGseEntries");
  }
  int DeleteGseEntry(void*, CALDB_GSE_QUERYINFO*) override { return Db(27, "DeleteGseEntry"); }
  int ScanCalProps(void*, array_t**, CALDB_CALPROPS_QUERYDATA*, caldb_calprops_filter) override {
    return Db(28, "ScanCalProps");
  }
  int QueryCalendars(void*, int, CALDB_CALPROPS_QUERYDATA*, array_t**) override {
    return Db(29, "QueryCalendars");
  }
  int SearchCalProps(void*, const char*, uint32_t, uint32_t, uint32_t, array_t**) override {
    return Db(30, "SearchCalProps");
  }
  int DeleteToDo(void*, CALDB_CALPROPS*, const char*, int32_t, uint32_t,
                 CALDB_COMPONENT*) override {
    return Db(31, "DeleteToDo");
  }
  int LinkToDo(void*, CALDB_CALPROPS*, const char*, int32_t, CALDB_CALPROPS*,
               uint32_t) override {
    return Db(32, "LinkToDo");
  }
  int WriteToDo(void*, CALDB_CALPROPS*, CALDB_VTODO*, uint32_t) override {
    return Db(33, "WriteToDo");
  }
  int ReadToDo(void*, CALDB_CALPROPS*, const char*, int32_t, uint32_t, CALDB_VTODO**) override {
    return Db(34, "ReadToDo");
  }
  int ReadDeleteLogEntry(void*, CALDB_CALPROPS*, CALDB_DELETELOG_QUERYINFO*,
                         array_t**) override {
    return Db(35, "ReadDeleteLogEntry");
  }
  int WriteDeleteLogEntry(void*, CALDB_CALPROPS*, CALDB_COMPONENT*) override {
    return Db(36, "WriteDeleteLogEntry");
  }
  int DeleteDeleteLogEntry(void*, CALDB_CALPROPS*, CALDB_DELETELOG_ENTRY*) override {
    return Db(37, "DeleteDeleteLogEntry");
  }
  int QueryDeleteLogEntries(void*, CALDB_CALPROPS*, CALDB_DELETELOG_QUERYINFO*,
                            array_t**) override {
    return Db(38, "QueryDeleteLogEntries");
  }
  int GetServerTime(void*, CALDB_CALPROPS*, int32_t*) override { return Db(39, "GetServerTime"); }
  // The Free methods release nothing and do not reset the caller's pointer; whoever allocated a
  // record for a test still has to free it.
  int FreeCalProps(CALDB_CALPROPS**) override { return Db(40, "FreeCalProps"); }
  int FreeCalPropsList(array_t**) override { return Db(41, "FreeCalPropsList"); }
  int FreeEvent(CALDB_VEVENT**) override { return Db(42, "FreeEvent"); }
  int FreeEventList(array_t**) override { return Db(43, "FreeEventList"); }
  int FreeComponentList(array_t**) override { return Db(44, "FreeComponentList"); }
  int FreeToDo(CALDB_VTODO**) override { return Db(45, "FreeToDo"); }
  int FreeToDoList(array_t**) override { return Db(46, "FreeToDoList"); }
  int FreeAttendee(CALDB_ATTENDEE**) override { return Db(47, "FreeAttendee"); }
  int FreeOrganizer(CALDB_ORGANIZER**) override { return Db(48, "FreeOrganizer"); }
  int GenerateGUID(CALDB_GUID*) override { return Db(49, "GenerateGUID"); }
  // The New methods leave the record they are given as it was, so its fields hold no defaults
  // afterwards.
  int NewEvent(CALDB_VEVENT*) override { return Db(50, "NewEvent"); }
  int NewToDo(CALDB_VTODO*) override { return Db(51, "NewToDo"); }
  int NewAlarm(CALDB_VALARM*) override { return Db(52, "NewAlarm"); }
  int NewAttendee(CALDB_ATTENDEE*) override { return Db(53, "NewAttendee"); }
  int NewOrganizer(CALDB_ORGANIZER*) override { return Db(54, "NewOrganizer"); }
  // No dispatch is started and the callback is not called, so nothing has to be stopped before the
  // module is unloaded.
  int StartServerAlarmDispatch(void*, const char*, uint32_t, caldb_alarm_callback) override {
    return Db(55, "StartServerAlarmDispatch");
  }
  int StartServerPurgeDeleteLogDispatch(void*) override {
    return Db(56, "StartServerPurgeDeleteLogDispatch");
  }
  int StopServerAlarmDispatch(void*) override { return Db(57, "StopServerAlarmDispatch"); }
  int StopServerPurgeDeleteLogDispatch(void*) override {
    return Db(58, "StopServerPurgeDeleteLogDispatch");
  }
  int WriteAlarmQueue(void*, array_t*, int32_t, int, CALDB_COMP_HASH*, uint32_t) override {
    return Db(59, "WriteAlarmQueue");
  }
  int ReadEventCore(void*, struct __db_dbt*, struct __db_dbt*, uint32_t,
                    CALDB_VEVENT**) override {
    return Db(60, "ReadEventCore");
  }
  int ReadToDoCore(void*, struct __db_dbt*, struct __db_dbt*, uint32_t, CALDB_VTODO**) override {
    return Db(61, "ReadToDoCore");
  }
  // There is no return value to carry the number, so the noted name is the only trace of this
  // call.
  void EventHash(CALDB_CALPROPS*, CALDB_VEVENT*, CALDB_COMP_HASH*) override { Db(62, "EventHash"); }
  void* GetCalDB() override {
    // The number travels as an address, widened through uintptr_t to the size of a pointer. A test
    // may compare the result with 63 but must not dereference it.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(Db(63, "GetCalDB")));
  }
  int GetSerializedData(const char*, CALDB_SDOP*, char**, uint32_t*) override {
    return Db(64, "GetSerializedData");
  }
  int RecoverScanComponents(void*, void*, int) override { return Db(65, "RecoverScanComponents"); }
  int RecoverScanCalProps(void*, void*, int) override { return Db(66, "RecoverScanCalProps"); }
  int DeserializeComponent(CALDB_CALPROPS*, CALDB_COMPONENT*, const char*, uint32_t,
                           const char**) override {
    return Db(67, "DeserializeComponent");
  }
  int CldvdMigrate(void*, void*, struct hashtable_s*, struct PRFileDesc*) override {
    return Db(68, "CldvdMigrate");
  }
  int Rename(void*, void*, struct hashtable_s*) override { return Db(69, "Rename"); }

  // Calendar lookup: err carries the method number.
  nsresult QualifyCalid(const char*, char** qualified, int* err) override {
    Note("QualifyCalid");
    *qualified = nullptr;
    *err = 4;
    return NS_OK;
  }
  nsresult FreeCalid(char**, int* err) override {
    Note("FreeCalid");
    *err = 5;
    return NS_OK;
  }
  nsresult QueryType(char** type, int* err) override {
    Note("QueryType");
    *type = nullptr;
    *err = 6;
    return NS_OK;
  }
  nsresult FreeType(char**, int* err) override {
    Note("FreeType");
    *err = 7;
    return NS_OK;
  }
  nsresult DeleteHostnameForCalid(const char*, int* err) override {
    Note("DeleteHostnameForCalid");
    *err = 8;
    return NS_OK;
  }
  nsresult SetHostnameForCalid(const char*, const char*, int* err) override {
    Note("SetHostnameForCalid");
    *err = 9;
    return NS_OK;
  }
  nsresult GetHostnameForCalid(const char*, char** host, int* err) override {
    Note("GetHostnameForCalid");
    *host = nullptr;
    *err = 10;
    return NS_OK;
  }

  // Database translator.
  nsresult GetSupportedContentType(char** content_type, int* err) override {
    Note("GetSupportedContentType");
    *content_type = strdup("text/x-test");
    *err = 0;
    return NS_OK;
  }
  nsresult Translate(struct cal_comparray*, struct cal_miscinfo*, array_t*, array_t*,
                     struct cal_compfmt*, const char*, struct protstream*, int* err) override {
    Note("Translate");
    *err = 5;
    return NS_OK;
  }
  nsresult TranslatePropFmt(struct cal_comparray*, struct cal_miscinfo*, array_t*, array_t*,
                            struct cal_compfmt*, const char*, const char* property_format,
                            struct protstream*, int* err) override {
    Note("TranslatePropFmt");
    *err = property_format ? static_cast<int>(strlen(property_format)) : -1;
    return NS_OK;
  }

  // Access control: passes request bits doubled, returns 42.
  int CheckAccess(const char*, const char*, int request, int* result, int* handled) override {
    Note("CheckAccess");
    *result = request * 2;
    *handled = 1;
    return 42;
  }

 private:
  nsRefCount refs_;
};

#ifndef ZRTEST_NO_FACTORY
// Factories are counted apart from plug-in objects, so a leaked factory can be told from a leaked
// plug-in. The base class supplies the rest of the factory interface.
class TestFactory final : public nsFactoryBase<TestFactory> {
 public:
  TestFactory() { ++g_state.factories; }
  ~TestFactory() { --g_state.factories; }
  nsresult CreateInstance(nsISupports*, const nsID& iid, void** out) override {
    if (!out) return NS_ERROR_NULL_POINTER;
    *out = nullptr;
    // The outer object is ignored. The requested interface is passed along, so a type this build
    // does not answer is refused by the plug-in's own QueryInterface.
    return nsCreateInstance<TestPlugin>(iid, out);
  }
};
#endif

}  // namespace

// C linkage keeps the symbol name plain, so a test can look it up in the loaded module. It is
// exported even in builds without a factory. The pointer refers to the module's own data and is
// invalid once the module is unloaded.
extern "C" OVK_EXPORT ZrTestState* zrtest_state() { return &g_state; }

#ifndef ZRTEST_NO_FACTORY
// This is the entry point looked up by name, hence the C linkage. The class asked for and the
// server are ignored: any request gets a new TestFactory. Builds with ZRTEST_NO_FACTORY leave out
// both the symbol and the class.
extern "C" OVK_EXPORT nsresult NSGetFactory(const nsID&, nsISupports*, nsIFactory** out) {
  return nsNewFactory<TestFactory>(out);
}
#endif
