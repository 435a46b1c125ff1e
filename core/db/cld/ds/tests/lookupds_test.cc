// The directory-based calendar lookup as the plug-in framework loads it, against a
// private slapd: the user's ovkDWPHost, the default server written back into the
// entry, the anonymous calendar, the DWP port of a server configured by host or by
// name, and what is logged.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "persona_fixture.h"
#include "plugin_dir.h"
#include "addoncom.h"
#include "zrapi.h"
#include "zrapi_plugin.h"

namespace {

using personatest::Dn;

class DirectoryLookup : public personatest::DirectoryTest {
 protected:
  // The plug-in binds as the directory's root user, which lets it write ovkDWPHost into users'
  // entries. The cache is not switched on here, so answers come from the directory.
  void Configure(personatest::Config& c) override {
    c.Set("local.enduseradmindn", ovktest::Slapd::kRootDn)
        .Set("local.enduseradmincred", slapd_.root_pw())
        .Set("caldb.cld.type", "directory")
        .Set("caldb.dwp.server.default", "back1.example");
  }

  // Also runs after a failed assertion in a test, so the plug-in is always unloaded before the
  // base fixture is taken down.
  void TearDown() override {
    Unload();
    personatest::DirectoryTest::TearDown();
  }

  // Loads the plug-in (after the test's own settings) through the framework.
  zrICalendarLookup* Load() {
    dir_copy_.Copy(ZRLOCATORDIR_MODULE, "zrlocatordir.so");
    zrapi_init(dir_copy_.path().c_str());
    zrapi_load_plugins(1);
    // Set before the function table is looked up, so the framework is shut down even if that
    // lookup fails.
    loaded_ = true;
    zrapi_plugin_functions* f = nullptr;
    if (zrapi_get_plugin_functions(ZRAPI_PLUGIN_CALENDARLOOKUP, 0, &f) != 0) return nullptr;
    return f->table.cl.plugin;
  }
  // The flag lets a test unload in its middle and TearDown call this again without a second
  // zrapi_uninit.
  void Unload() {
    if (loaded_) zrapi_uninit();
    loaded_ = false;
  }

  struct Answer {
    nsresult result = 0;
    int rc = -1;
    std::string qualified;
    bool has_qualified = false;
  };
  // Keeps the result and rc apart, since a lookup may report failure through either. The text is
  // copied and then released by the plug-in that allocated it.
  static Answer Qualify(zrICalendarLookup* cl, const char* calid) {
    Answer a;
    char* q = nullptr;
    a.result = cl->QualifyCalid(calid, &q, &a.rc);
    if (q != nullptr) {
      a.qualified = q;
      a.has_qualified = true;
      int rc = 0;
      cl->FreeCalid(&q, &rc);
    }
    return a;
  }

  // Replace sets the attribute whether or not the entry had one before, so the test need not know
  // its earlier state. A failed assertion leaves only this helper, not the calling test.
  void SetHost(const std::string& uid, const std::string& host) {
    std::string out;
    ASSERT_EQ(0, slapd_.Modify("dn: " + Dn(uid) + "\nchangetype: modify\nreplace: ovkDWPHost\n"
                               "ovkDWPHost: " + host + "\n",
                               &out))
        << out;
  }

  ovktest::PluginDir dir_copy_{"cldds"};
  bool loaded_ = false;
};

TEST_F(DirectoryLookup, DefaultServerIsWrittenBackToTheUsersEntry) {
  zrICalendarLookup* cl = Load();
  ASSERT_NE(cl, nullptr);
  // Makes sure alice starts without a server; otherwise the value found later would prove nothing
  // about the write.
  ASSERT_TRUE(Values(Dn("alice"), "ovkDWPHost").empty());

  // Follows the whole path: no value in the entry, default back1.example taken and stored, general
  // port 59779 added.
  Answer a = Qualify(cl, "alice");
  EXPECT_EQ(a.result, NS_OK);
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(a.qualified, "dwp://back1.example:59779/alice");
  EXPECT_EQ(Values(Dn("alice"), "ovkDWPHost"), std::vector<std::string>{"back1.example"});

  // The entry now answers, whatever the default says.
  config_.Set("caldb.dwp.server.default", "back2.example");
  // The default is now back2.example. Loading the plug-in afresh drops whatever the first instance
  // held, so back1.example can come only from the entry.
  Unload();
  cl = Load();
  ASSERT_NE(cl, nullptr);
  a = Qualify(cl, "alice");
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(a.qualified, "dwp://back1.example:59779/alice");
}

TEST_F(DirectoryLookup, PortOfServerConfiguredByHostOrByName) {
  config_.Set("caldb.dwp.server.east.ip", "East.Example")
      .Set("caldb.dwp.server.east.port", "7001")
      .Set("caldb.dwp.server.west.example.port", "7002")
      .Set("caldb.dwp.server.north.ip", "north.example")
      .Set("service.dwp.port", "7100");
  // The four users point at one host for each way of finding a port, and the settings above must
  // stay in step with them.
  SetHost("bob", "east.example");
  SetHost("gus", "west.example");
  SetHost("hal", "north.example");
  SetHost("fay", "south.example");
  zrICalendarLookup* cl = Load();
  ASSERT_NE(cl, nullptr);
  struct Row {
    const char* name;
    const char* calid;
    const char* qualified;
  };
  // bob's host matches the address of the name east and takes 7001, but the answer keeps the
  // directory's spelling, east.example. gus's host is itself part of a port key, 7002. north has
  // an address but no port, and south.example appears nowhere, so both fall back to 7100.
  const Row rows[] = {
      {"by name, host matched without regard to case", "bob", "dwp://east.example:7001/bob"},
      {"by host", "gus", "dwp://west.example:7002/gus"},
      {"by name without a port of its own", "hal", "dwp://north.example:7100/hal"},
      {"not configured", "fay", "dwp://south.example:7100/fay"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Answer a = Qualify(cl, row.calid);
    EXPECT_EQ(a.result, NS_OK);
    EXPECT_EQ(a.rc, 0);
    EXPECT_EQ(a.qualified, row.qualified);
  }
}

TEST_F(DirectoryLookup, AnonymousUnknownAndNoDefault) {
  zrICalendarLookup* cl = Load();
  ASSERT_NE(cl, nullptr);

  Answer a = Qualify(cl, "anonymous");
  EXPECT_EQ(a.result, NS_OK);
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(a.qualified, "dwp://back1.example:59779/anonymous");

  // A user without an entry is an error, unlike the anonymous calendar: the status 16 reaches rc
  // and no default is given.
  a = Qualify(cl, "nosuchuser");
  EXPECT_EQ(a.result, NS_ERROR_UNEXPECTED);
  EXPECT_EQ(a.rc, 16);
  EXPECT_FALSE(a.has_qualified);

  // No reload is needed, because the default server is read from the configuration at each lookup.
  // An empty value counts as not set.
  config_.Set("caldb.dwp.server.default", "");
  char* host = nullptr;
  int rc = -1;
  // The same condition looks different at the two levels: this call returns NS_OK and reports
  // 11002 in rc only, while QualifyCalid below returns 11002 as its result too.
  EXPECT_EQ(cl->GetHostnameForCalid("gus", &host, &rc), NS_OK);
  EXPECT_EQ(rc, 11002);
  EXPECT_EQ(host, nullptr);
  a = Qualify(cl, "gus");
  EXPECT_EQ(a.rc, 11002);
  EXPECT_EQ(a.result, 11002u);
  EXPECT_FALSE(a.has_qualified);
  // Without a default there is nothing to store, so the entry must stay as it was.
  EXPECT_TRUE(Values(Dn("gus"), "ovkDWPHost").empty());
}

TEST_F(DirectoryLookup, SetAndDeleteHostname) {
  zrICalendarLookup* cl = Load();
  ASSERT_NE(cl, nullptr);
  int rc = -1;
  // Checked in the directory itself, not by asking the plug-in again, so the write is known to
  // have arrived.
  EXPECT_EQ(cl->SetHostnameForCalid("hal", "back9.example", &rc), NS_OK);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Values(Dn("hal"), "ovkDWPHost"), std::vector<std::string>{"back9.example"});
  EXPECT_EQ(cl->SetHostnameForCalid("hal", nullptr, &rc), NS_ERROR_INVALID_ARG);
  // Delete passes no host on, which is refused in the same way as the explicit NULL above; the
  // value read next shows that neither call touched the entry.
  EXPECT_EQ(cl->DeleteHostnameForCalid("hal", &rc), NS_ERROR_INVALID_ARG)
      << "a removal is refused";
  EXPECT_EQ(Values(Dn("hal"), "ovkDWPHost"), std::vector<std::string>{"back9.example"});

  char* type = nullptr;
  EXPECT_EQ(cl->QueryType(&type, &rc), NS_OK);
  EXPECT_STREQ(type, "directory");
  // The refusal protects the string from the first call, which would otherwise be overwritten and
  // lost. FreeType then clears the pointer.
  EXPECT_EQ(cl->QueryType(&type, &rc), NS_ERROR_INVALID_ARG) << "*type already set";
  cl->FreeType(&type, &rc);
  EXPECT_EQ(type, nullptr);
}

TEST_F(DirectoryLookup, CredentialIsNeverLogged) {
  // Must exist before Load, as the messages of interest are written while the plug-in initializes.
  personatest::LogCapture log;
  ASSERT_NE(Load(), nullptr);
  std::string text = log.Text();
  // Checked first to show that the message about the pool was really logged; without it, the
  // absence of the password would prove nothing.
  EXPECT_NE(text.find("Admin Passwd=******"), std::string::npos) << text;
  EXPECT_EQ(text.find(slapd_.root_pw()), std::string::npos) << text;
}

// Without a credential the plug-in stays loaded without a pool and names what is missing.
class DirectoryLookupWithoutCredential : public DirectoryLookup {
 protected:
  // Replaces the parent's settings instead of adding to them, so local.enduseradmincred is left
  // out.
  void Configure(personatest::Config& c) override {
    c.Set("local.enduseradmindn", ovktest::Slapd::kRootDn).Set("caldb.cld.type", "directory");
  }
};

TEST_F(DirectoryLookupWithoutCredential, MissingSettingsAreNamed) {
  personatest::LogCapture log;
  // Init returns an error for the missing setting, yet the function table is still available.
  ASSERT_NE(Load(), nullptr);
  std::string text = log.Text();
  EXPECT_NE(text.find("local.enduseradmincred is NULL."), std::string::npos) << text;
  // The name that is set must not be reported, and no pool message may appear, because Init
  // returns before it gets that far.
  EXPECT_EQ(text.find("local.enduseradmindn is NULL."), std::string::npos) << text;
  EXPECT_EQ(text.find("Creating LDAP Pool context"), std::string::npos) << text;
}

// The factory of the plug-in's entry: the lookup class, the lookup interface and the
// plug-in interface make an object; another class makes nothing (NS_ERROR_OUT_OF_MEMORY,
// out cleared); a NULL out is refused.
TEST(DirectoryLookupFactory, ServesTheLookupClassesOnly) {
  void* handle = dlopen(ZRLOCATORDIR_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto entry = reinterpret_cast<NSGetFactoryProc>(dlsym(handle, "NSGetFactory"));
  ASSERT_NE(entry, nullptr);
  // Must stay equal to kCCalendarLookup in calendarlookupds.h. It differs from the id of the
  // rule-based lookup only in the first number, f01029f2 against f01029f1.
  const nsID lookup_cid = {0xf01029f2, 0xebb8, 0x11d3, {0xbf, 0x5f, 0x00, 0x80, 0x5f, 0x8a, 0x8d, 0xbd}};
  const nsID other = {0x12345678, 0x1, 0x2, {0, 1, 2, 3, 4, 5, 6, 7}};
  struct Case {
    const nsID* cls;
    const nsID* iid;
    nsresult result;
  } cases[] = {
      {&lookup_cid, &kICalendarLookupIID, NS_OK},
      {&kICalendarLookupIID, &kISupportsIID, NS_OK},
      {&kIPluginIID, &kIPluginIID, NS_OK},
      {&lookup_cid, &kIFactoryIID, NS_ERROR_NO_INTERFACE},
      {&other, &kICalendarLookupIID, NS_ERROR_OUT_OF_MEMORY},
      {&other, &kIPluginIID, NS_ERROR_OUT_OF_MEMORY},
  };
  for (const Case& c : cases) {
    nsIFactory* f = nullptr;
    // Succeeds for the unknown class as well; the class is judged when an object is requested.
    ASSERT_EQ(entry(*c.cls, nullptr, &f), NS_OK);
    ASSERT_NE(f, nullptr);
    // Starts as a non-NULL pointer, so a refusal that forgot to clear the output would be noticed.
    void* out = f;
    EXPECT_EQ(f->CreateInstance(nullptr, *c.iid, &out), c.result);
    if (c.result == NS_OK) {
      ASSERT_NE(out, nullptr);
      // The objects are created without Init, so this also destroys an instance that never had a
      // pool.
      EXPECT_EQ(static_cast<nsISupports*>(out)->Release(), 0u) << "one reference";
    } else {
      EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(f->CreateInstance(nullptr, *c.iid, nullptr), NS_ERROR_NULL_POINTER);
    f->Release();
  }
  // Objects and factories were released in the loop, so nothing calls into the library after it is
  // closed.
  dlclose(handle);
}

}  // namespace
