// Typing plug-ins by the interfaces they answer, the version rule, reference
// counts, and every table's slots reaching the right interface method.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "zrapi.h"
#include "zrapi_plugin.h"
#include "zrapi_testutil.h"

namespace {

using zrapitest::Loaded;
using zrapitest::LogCapture;
using zrapitest::PluginDir;

class InterfacesTest : public ::testing::Test {
 protected:
  void SetUp() override { zrapitest::LogPath(); }
  void TearDown() override { zrapi_uninit(); }

  // Loads a directory holding only the module; returns the copy's path.
  std::string LoadOnly(const std::string& module) {
    dir_ = std::make_unique<PluginDir>();
    std::string path = dir_->Add(module);
    EXPECT_EQ(NS_OK, zrapi_init(dir_->path().c_str()));
    EXPECT_EQ(NS_OK, zrapi_load_plugins(1));
    return path;
  }
  static zrapi_plugin_functions* Record(int type) {
    zrapi_plugin_functions* rec = nullptr;
    EXPECT_EQ(NS_OK, zrapi_get_plugin_functions(type, 0, &rec));
    return rec;
  }

  std::unique_ptr<PluginDir> dir_;
};

TEST_F(InterfacesTest, TypeAndVersionRules) {
  struct Row {
    const char* module;
    int type;             // 0: refused
    const char* message;  // expected in the log, or NULL
  };
  const Row rows[] = {
      {"zrauth", ZRAPI_PLUGIN_AUTHENTICATION, nullptr},
      {"zrprefs1", 0, "Invalid USERPREFS plugin version 1 0"},
      {"zrprefs2", ZRAPI_PLUGIN_USERPREFS, nullptr},
      {"zrprefsbad", 0, nullptr},  // GetVersion fails: refused without a version message
      {"zrdata1", 0, "Invalid DATATRANSLATOR plugin version 1 0"},
      {"zrdata2", ZRAPI_PLUGIN_DATATRANSLATOR, nullptr},
      {"zrdb", ZRAPI_PLUGIN_DATABASE, nullptr},  // version 0.0: no check
      {"zrlookup1", 0, "Invalid CALENDARLOOKUP plugin version 1 0"},
      {"zrlookup2", ZRAPI_PLUGIN_CALENDARLOOKUP, nullptr},
      {"zrdbt", ZRAPI_PLUGIN_DBTRANSLATOR, nullptr},  // version 1.0: no check
      {"zraccess", ZRAPI_PLUGIN_ACCESSCONTROL, nullptr},
      {"zrdual", ZRAPI_PLUGIN_DBTRANSLATOR, nullptr},  // lookup and translator: the last wins
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.module);
    LogCapture log;
    std::string path = LoadOnly(row.module);
    int total = 0;
    for (int type = 0; type <= 9; ++type) total += zrapi_get_plugin_count(type);
    std::string text = log.Text();
    if (row.type == 0) {
      EXPECT_EQ(0, total);
      EXPECT_NE(std::string::npos, text.find("Unable to load plugin " + path)) << text;
      if (row.message) {
        EXPECT_NE(std::string::npos, text.find(row.message)) << text;
      } else {
        EXPECT_EQ(std::string::npos, text.find("Invalid ")) << text;
      }
    } else {
      EXPECT_EQ(1, total);
      EXPECT_EQ(1, zrapi_get_plugin_count(row.type));
      EXPECT_EQ(path, zrapi_get_plugin_name(row.type, 0));
      EXPECT_EQ(std::string::npos, text.find("Invalid ")) << text;
    }
    zrapi_uninit();
  }
}

TEST_F(InterfacesTest, VersionCheckOfTypesWithoutInterface) {
  for (int type : {0, 4, 9, 10, -1}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(ZRAPI_ERROR_PLUGIN_VERSION, plugin_instance_check_version(type, nullptr));
  }
  for (int type : {1, 5, 7, 8}) EXPECT_EQ(NS_OK, plugin_instance_check_version(type, nullptr));
  EXPECT_EQ(0xC1F30103u, ZRAPI_ERROR_PLUGIN_VERSION);
}

TEST_F(InterfacesTest, InstanceKeepsOnlyTheTypedReference) {
  for (const char* module : {"zrdb", "zrdual"}) {
    SCOPED_TRACE(module);
    std::string path = LoadOnly(module);
    Loaded copy(path);
    ZrTestState* state = copy.state();
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(1, state->init_calls);
    EXPECT_EQ(1, state->server_seen);
    EXPECT_EQ(1u, state->server_major);
    EXPECT_EQ(0u, state->server_minor);
    EXPECT_EQ(0, state->factories);  // released after typing
    EXPECT_EQ(1, state->objects);
    EXPECT_EQ(1, state->refs);       // the typed interface's, nothing else
    zrapi_unload_plugins();
    EXPECT_EQ(0, state->objects);
    EXPECT_EQ(0, state->refs);
    zrapi_uninit();
  }
}

TEST_F(InterfacesTest, AuthenticationSlotsMapResults) {
  LoadOnly("zrauth");
  AuthFuncs* t = &Record(ZRAPI_PLUGIN_AUTHENTICATION)->table.auth;
  struct Row {
    const char* name;
    std::function<int(AuthFuncs*, int*)> call;
    int expected;
  };
  const Row rows[] = {
      {"login granted", [](AuthFuncs* t, int* d) { return t->login(t, "alice", "secret", d); }, 0},
      {"login refused (method 0)", [](AuthFuncs* t, int* d) { return t->login(t, "alice", "bad", d); }, 1},
      {"logout granted", [](AuthFuncs* t, int* d) { return t->logout(t, "alice", d); }, 0},
      {"logout with login's code", [](AuthFuncs* t, int* d) { return t->logout(t, "bob", d); }, 1},
      {"user exists", [](AuthFuncs* t, int* d) { return t->verifyuserexists(t, "alice", d); }, 0},
      {"user unknown", [](AuthFuncs* t, int* d) { return t->verifyuserexists(t, "bob", d); }, 1},
      {"password changed",
       [](AuthFuncs* t, int* d) { return t->changepassword(t, "alice", "secret", "n3w", d); }, 0},
      {"password refused",
       [](AuthFuncs* t, int* d) { return t->changepassword(t, "alice", "wrong", "n3w", d); }, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int decided = 0;
    EXPECT_EQ(row.expected, row.call(t, &decided));
    EXPECT_EQ(1, decided);
  }
}

TEST_F(InterfacesTest, UserPreferenceSlots) {
  std::string path = LoadOnly("zrprefs2");
  Loaded copy(path);
  UserFuncs* t = &Record(ZRAPI_PLUGIN_USERPREFS)->table.user;

  char* value = nullptr;
  int taken = 0;
  t->get_attribute(t, "alice", "mail", &value, &taken);
  ASSERT_NE(nullptr, value);
  EXPECT_STREQ("alice@example.com", value);
  EXPECT_EQ(1, taken);
  int err = -1;
  t->free_attribute(t, value, &err);
  EXPECT_EQ(0, err);
  EXPECT_STREQ("FreeAttribute", copy.state()->last_call);

  char stale[] = "stale";
  value = stale;
  taken = 0;
  t->get_attribute(t, "alice", "cn", &value, &taken);  // the plug-in sets nothing
  EXPECT_EQ(nullptr, value);
  EXPECT_EQ(0, taken);

  t->set_attribute(t, "alice", "cn", "Alice", &taken);
  EXPECT_EQ(1, taken);
  EXPECT_STREQ("SetAttribute", copy.state()->last_call);
  char** results = nullptr;
  int count = 0;
  t->search_calendars(t, "ali", 2, 3, &results, &count);
  EXPECT_EQ(5, count);
  EXPECT_STREQ("SearchCalendars", copy.state()->last_call);
  t->free_search_results(t, results, &err);
  EXPECT_STREQ("FreeSearchResults", copy.state()->last_call);
}

TEST_F(InterfacesTest, DataTranslatorSlotsInTheirOwnOrder) {
  std::string path = LoadOnly("zrdata2");
  Loaded copy(path);
  DataFuncs* t = &Record(ZRAPI_PLUGIN_DATATRANSLATOR)->table.data;
  char* o1 = nullptr;
  char* o2 = nullptr;
  int o3 = 0, o4 = 0, o5 = 0;
  t->translate(t, "in", "text/plain", &o1, &o2, &o3, &o4, &o5);
  EXPECT_STREQ("Translate(data)", copy.state()->last_call);
  EXPECT_EQ(3, o3);
  const char** types = nullptr;
  char** l1 = nullptr;
  char** l2 = nullptr;
  int count = 0;
  t->get_supported_content_types(t, &types, &l1, &l2, &count);
  EXPECT_STREQ("GetSupportedContentTypes", copy.state()->last_call);
  EXPECT_EQ(1, count);
}

TEST_F(InterfacesTest, DatabaseSlotsReachTheirMethods) {
  std::string path = LoadOnly("zrdb");
  Loaded copy(path);
  DBFuncs* t = &Record(ZRAPI_PLUGIN_DATABASE)->table.db;
  EXPECT_NE(nullptr, t->plugin);
  struct Row {
    const char* slot;
    const char* method;
    int number;  // the method's number, which the test plug-in returns
    std::function<int(DBFuncs*)> call;
  };
  using T = DBFuncs*;
  const Row rows[] = {
      {"getcaldb", "GetCalDB", 63, [](T t) { return static_cast<int>(reinterpret_cast<intptr_t>(t->getcaldb(t))); }},
      {"closedb", "CloseDB", 4, [](T t) { return t->closedb(t, nullptr); }},
      {"createcalprops", "CreateCalProps", 5, [](T t) { return t->createcalprops(t, nullptr, "c", nullptr); }},
      {"deletecalprops", "DeleteCalProps", 6, [](T t) { return t->deletecalprops(t, nullptr, "c"); }},
      {"deletedb", "DeleteDB", 7, [](T t) { return t->deletedb(t, "/x"); }},
      {"deleteevent", "DeleteEvent", 8, [](T t) { return t->deleteevent(t, nullptr, nullptr, "u", 0, 0, nullptr); }},
      {"deletecomponent", "DeleteComponent", 9, [](T t) { return t->deletecomponent(t, nullptr, nullptr, 0, "u", 0, 0, nullptr); }},
      {"querycomponents", "QueryComponents", 11, [](T t) { return t->querycomponents(t, nullptr, nullptr, 0, nullptr, nullptr); }},
      {"readevent", "ReadEvent", 10, [](T t) { return t->readevent(t, nullptr, nullptr, "u", 0, 0, nullptr); }},
      {"readcalprops", "ReadCalProps", 12, [](T t) { return t->readcalprops(t, nullptr, "c", nullptr); }},
      {"freecalprops", "FreeCalProps", 40, [](T t) { return t->freecalprops(t, nullptr); }},
      {"freecalpropslist", "FreeCalPropsList", 41, [](T t) { return t->freecalpropslist(t, nullptr); }},
      {"newevent", "NewEvent", 50, [](T t) { return t->newevent(t, nullptr); }},
      {"newtodo", "NewToDo", 51, [](T t) { return t->newtodo(t, nullptr); }},
      {"newalarm", "NewAlarm", 52, [](T t) { return t->newalarm(t, nullptr); }},
      {"newattendee", "NewAttendee", 53, [](T t) { return t->newattendee(t, nullptr); }},
      {"neworganizer", "NewOrganizer", 54, [](T t) { return t->neworganizer(t, nullptr); }},
      {"freeevent", "FreeEvent", 42, [](T t) { return t->freeevent(t, nullptr); }},
      {"freeeventlist", "FreeEventList", 43, [](T t) { return t->freeeventlist(t, nullptr); }},
      {"freecomponentlist", "FreeComponentList", 44, [](T t) { return t->freecomponentlist(t, nullptr); }},
      {"freetodo", "FreeToDo", 45, [](T t) { return t->freetodo(t, nullptr); }},
      {"freetodolist", "FreeToDoList", 46, [](T t) { return t->freetodolist(t, nullptr); }},
      {"freeorganizer", "FreeOrganizer", 48, [](T t) { return t->freeorganizer(t, nullptr); }},
      {"freeattendee", "FreeAttendee", 47, [](T t) { return t->freeattendee(t, nullptr); }},
      {"linkevent", "LinkEvent", 13, [](T t) { return t->linkevent(t, nullptr, nullptr, "u", 0, nullptr, 0); }},
      {"startserveralarmdispatch", "StartServerAlarmDispatch", 55, [](T t) { return t->startserveralarmdispatch(t, nullptr, "n", 0, nullptr); }},
      {"stopserveralarmdispatch", "StopServerAlarmDispatch", 57, [](T t) { return t->stopserveralarmdispatch(t, nullptr); }},
      {"startserverpurgedeletelogdispatch", "StartServerPurgeDeleteLogDispatch", 56, [](T t) { return t->startserverpurgedeletelogdispatch(t, nullptr); }},
      {"stopserverpurgedeletelogdispatch", "StopServerPurgeDeleteLogDispatch", 58, [](T t) { return t->stopserverpurgedeletelogdispatch(t, nullptr); }},
      {"opendb", "OpenDB", 14, [](T t) { return t->opendb(t, 0, 0, "/x", nullptr); }},
      {"getdbversion", "GetDBVersion", 15, [](T t) { return t->getdbversion(t, nullptr, nullptr, 0); }},
      {"getdbpluginversion", "GetDBPluginVersion", 16, [](T t) { return t->getdbpluginversion(t, nullptr, nullptr, 0); }},
      {"reloadprefs", "ReloadPrefs", 17, [](T t) { return t->reloadprefs(t, nullptr); }},
      {"initstatcounts", "InitStatCounts", 18, [](T t) { return t->initstatcounts(t, nullptr); }},
      {"getstats", "GetStats", 19, [](T t) { return t->getstats(t, nullptr, nullptr, 0); }},
      {"writecalprops", "WriteCalProps", 20, [](T t) { return t->writecalprops(t, nullptr, nullptr, 0); }},
      {"writealarmqueue", "WriteAlarmQueue", 59, [](T t) { return t->writealarmqueue(t, nullptr, nullptr, 0, 0, nullptr, 0); }},
      {"writeevent", "WriteEvent", 21, [](T t) { return t->writeevent(t, nullptr, nullptr, nullptr, 0); }},
      {"writecomponent", "WriteComponent", 22, [](T t) { return t->writecomponent(t, nullptr, nullptr, nullptr, 0); }},
      {"readcomponent", "ReadComponent", 23, [](T t) { return t->readcomponent(t, nullptr, nullptr, 0, "u", 0, 0, nullptr); }},
      {"writegseentry", "WriteGseEntry", 24, [](T t) { return t->writegseentry(t, nullptr, nullptr, nullptr); }},
      {"readgseentry", "ReadGseEntry", 25, [](T t) { return t->readgseentry(t, nullptr, nullptr, nullptr); }},
      {"deletegseentry", "DeleteGseEntry", 27, [](T t) { return t->deletegseentry(t, nullptr, nullptr); }},
      {"querygseentries", "QueryGseEntries", 26, [](T t) { return t->querygseentries(t, nullptr, nullptr, nullptr); }},
      {"eventhash", "EventHash", 62, [](T t) { t->eventhash(t, nullptr, nullptr, nullptr); return 62; }},
      {"generateguid", "GenerateGUID", 49, [](T t) { return t->generateguid(t, nullptr); }},
      {"scancalprops", "ScanCalProps", 28, [](T t) { return t->scancalprops(t, nullptr, nullptr, nullptr, nullptr); }},
      {"querycalendars", "QueryCalendars", 29, [](T t) { return t->querycalendars(t, nullptr, 0, nullptr, nullptr); }},
      {"searchcalprops", "SearchCalProps", 30, [](T t) { return t->searchcalprops(t, nullptr, "s", 0, 0, 0, nullptr); }},
      {"readeventscore", "ReadEventCore", 60, [](T t) { return t->readeventscore(t, nullptr, nullptr, nullptr, 0, nullptr); }},
      {"readtodoscore", "ReadToDoCore", 61, [](T t) { return t->readtodoscore(t, nullptr, nullptr, nullptr, 0, nullptr); }},
      {"readdeletelogentry", "ReadDeleteLogEntry", 35, [](T t) { return t->readdeletelogentry(t, nullptr, nullptr, nullptr, nullptr); }},
      {"writedeletelogentry", "WriteDeleteLogEntry", 36, [](T t) { return t->writedeletelogentry(t, nullptr, nullptr, nullptr); }},
      {"deletedeletelogentry", "DeleteDeleteLogEntry", 37, [](T t) { return t->deletedeletelogentry(t, nullptr, nullptr, nullptr); }},
      {"querydeletelogentries", "QueryDeleteLogEntries", 38, [](T t) { return t->querydeletelogentries(t, nullptr, nullptr, nullptr, nullptr); }},
      {"getservertime", "GetServerTime", 39, [](T t) { return t->getservertime(t, nullptr, nullptr, nullptr); }},
      {"deletetodo", "DeleteToDo", 31, [](T t) { return t->deletetodo(t, nullptr, nullptr, "u", 0, 0, nullptr); }},
      {"readtodo", "ReadToDo", 34, [](T t) { return t->readtodo(t, nullptr, nullptr, "u", 0, 0, nullptr); }},
      {"linktodo", "LinkToDo", 32, [](T t) { return t->linktodo(t, nullptr, nullptr, "u", 0, nullptr, 0); }},
      {"writetodo", "WriteToDo", 33, [](T t) { return t->writetodo(t, nullptr, nullptr, nullptr, 0); }},
      {"getserializeddata", "GetSerializedData", 64, [](T t) { return t->getserializeddata(t, "c", nullptr, nullptr, nullptr); }},
      {"deserializecomponent", "DeserializeComponent", 67, [](T t) { return t->deserializecomponent(t, nullptr, nullptr, nullptr, 0, nullptr); }},
      {"recoverscancomponents", "RecoverScanComponents", 65, [](T t) { return t->recoverscancomponents(t, nullptr, nullptr, 0); }},
      {"recoverscancalprops", "RecoverScanCalProps", 66, [](T t) { return t->recoverscancalprops(t, nullptr, nullptr, 0); }},
      {"cldvdmigrate", "CldvdMigrate", 68, [](T t) { return t->cldvdmigrate(t, nullptr, nullptr, nullptr, nullptr); }},
      {"rename", "Rename", 69, [](T t) { return t->rename(t, nullptr, nullptr, nullptr); }},
  };
  static_assert(sizeof rows / sizeof rows[0] == 66, "one row per slot");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.slot);
    EXPECT_EQ(row.number, row.call(t));
    EXPECT_STREQ(row.method, copy.state()->last_call);
  }
}

TEST_F(InterfacesTest, CalendarLookupSlots) {
  std::string path = LoadOnly("zrlookup2");
  Loaded copy(path);
  CLFuncs* t = &Record(ZRAPI_PLUGIN_CALENDARLOOKUP)->table.cl;
  char* s = nullptr;
  struct Row {
    const char* method;
    std::function<void(CLFuncs*, char**, int*)> call;
    int err;
  };
  const Row rows[] = {
      {"QualifyCalid", [](CLFuncs* t, char** s, int* e) { t->qualifycalid(t, "alice", s, e); }, 4},
      {"FreeCalid", [](CLFuncs* t, char** s, int* e) { t->freecalid(t, s, e); }, 5},
      {"QueryType", [](CLFuncs* t, char** s, int* e) { t->querytype(t, s, e); }, 6},
      {"FreeType", [](CLFuncs* t, char** s, int* e) { t->freetype(t, s, e); }, 7},
      {"DeleteHostnameForCalid", [](CLFuncs* t, char**, int* e) { t->deletehostnameforcalid(t, "alice", e); }, 8},
      {"SetHostnameForCalid", [](CLFuncs* t, char**, int* e) { t->sethostnameforcalid(t, "alice", "h", e); }, 9},
      {"GetHostnameForCalid", [](CLFuncs* t, char** s, int* e) { t->gethostnameforcalid(t, "alice", s, e); }, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method);
    int err = -1;
    row.call(t, &s, &err);
    EXPECT_EQ(row.err, err);
    EXPECT_STREQ(row.method, copy.state()->last_call);
  }
}

TEST_F(InterfacesTest, TranslatorAndAccessSlots) {
  PluginDir dir;
  std::string dbt = dir.Add("zrdbt");
  std::string access = dir.Add("zraccess");
  ASSERT_EQ(NS_OK, zrapi_init(dir.path().c_str()));
  ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
  Loaded dbt_copy(dbt);
  Loaded access_copy(access);

  DBTFuncs* t = &Record(ZRAPI_PLUGIN_DBTRANSLATOR)->table.dbt;
  char* type = nullptr;
  int err = -1;
  t->getsupportedcontenttype(t, &type, &err);
  ASSERT_NE(nullptr, type);
  EXPECT_STREQ("text/x-test", type);
  free(type);
  t->dbtranslate(t, nullptr, nullptr, nullptr, nullptr, nullptr, "en", nullptr, &err);
  EXPECT_EQ(5, err);
  EXPECT_STREQ("Translate", dbt_copy.state()->last_call);
  t->dbtranslatepropfmt(t, nullptr, nullptr, nullptr, nullptr, nullptr, "en", "abc", nullptr, &err);
  EXPECT_EQ(3, err);
  EXPECT_STREQ("TranslatePropFmt", dbt_copy.state()->last_call);

  AccessFuncs* a = &Record(ZRAPI_PLUGIN_ACCESSCONTROL)->table.access;
  int result = 0, handled = 0;
  EXPECT_EQ(42, a->checkaccess(a, "alice", "alice", 3, &result, &handled));
  EXPECT_EQ(6, result);
  EXPECT_EQ(1, handled);
  EXPECT_STREQ("CheckAccess", access_copy.state()->last_call);
}

}  // namespace
