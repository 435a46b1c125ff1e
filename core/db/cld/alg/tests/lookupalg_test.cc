// The rule-based calendar lookup as the plug-in framework loads it: its tables from the
// configuration, the first matching server, the anonymous calendar and the
// expression test.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "config.h"
#include "plugin_dir.h"
#include "test_config.h"
#include "addoncom.h"
#include "zrapi.h"
#include "zrapi_plugin.h"

namespace {

using RegExpMatchFn = int (*)(const char*, const char*);

// The plug-in loaded by the framework from a plug-in directory of its own, with the
// configuration the test set before.
class Loaded {
 public:
  // The order of these steps matters: the library is copied into the private directory before the
  // framework scans it, and the configuration must be complete by now, because the plug-in fills
  // its tables once, while it is being loaded.
  Loaded() : dir_("cldalg") {
    dir_.Copy(ZRLOCATORHASH_MODULE, "zrlocatorhash.so");
    zrapi_init(dir_.path().c_str());
    zrapi_load_plugins(1);
    zrapi_plugin_functions* f = nullptr;
    // When no calendar-lookup plug-in was loaded, cl_ stays NULL, which is why tests assert cl()
    // before using it.
    if (zrapi_get_plugin_functions(ZRAPI_PLUGIN_CALENDARLOOKUP, 0, &f) == 0) cl_ = &f->table.cl;
  }
  // The framework is shut down in the destructor body, so it lets go of the plug-in before the
  // member dir_ is destroyed. Pointers from cl() must not be used after that.
  ~Loaded() { zrapi_uninit(); }
  CLFuncs* cl() const { return cl_; }

  struct Answer {
    std::string qualified;
    bool has_qualified = false;
    // Starts at -1, a value no test expects, so a call that leaves the code unset shows up.
    int rc = -1;
  };
  // Calls through the C function table rather than the C++ interface. The text is copied into the
  // Answer before the plug-in frees its own string, so the result outlives the call.
  Answer Qualify(const char* calid) const {
    Answer a;
    char* q = nullptr;
    cl_->qualifycalid(cl_, calid, &q, &a.rc);
    if (q != nullptr) {
      a.qualified = q;
      a.has_qualified = true;
    }
    int rc = 0;
    // Called even when q is NULL, so releasing an empty answer is exercised too.
    cl_->freecalid(cl_, &q, &rc);
    return a;
  }

 private:
  ovktest::PluginDir dir_;
  CLFuncs* cl_ = nullptr;
};

class Rules : public ::testing::Test {
 protected:
  ovktest::TestConfig config_;
};

TEST_F(Rules, FirstMatchingServerHoldsTheCalendar) {
  // Five servers cover the cases: east has two expressions and a port, west has neither a port nor
  // a numbered key, empty has no expression, broken has one that does not compile, and blank has
  // an empty address. None of the last three may end up holding a calendar.
  config_.Set("caldb.cld.type", "algorithmic")
      .Set("caldb.dwp.server.east.ip", "east.example")
      .Set("caldb.dwp.server.east.port", "7000")
      .Set("caldb.cld.server.east.regexpr1", "^[b-m]")
      .Set("caldb.cld.server.east.regexpr2", "^team:")
      .Set("caldb.dwp.server.empty.ip", "empty.example")
      .Set("caldb.dwp.server.west.ip", "west.example")
      .Set("caldb.cld.server.west.regexpr", "^[n-z]")
      .Set("caldb.dwp.server.broken.ip", "broken.example")
      .Set("caldb.cld.server.broken.regexpr", "[")
      .Set("caldb.dwp.server.blank.ip", "");
  Loaded plugin;
  ASSERT_NE(plugin.cl(), nullptr);

  struct Row {
    const char* name;
    const char* calid;
    const char* qualified;
    int rc;
  };
  // "team:work" begins with t, which west's ^[n-z] would accept as well, so that row also shows
  // that east is asked first. "anonymous" begins with a, outside both ranges, yet gives 0 where
  // "1234" gives 11002: it is a special case and not a match.
  const Row rows[] = {
      {"first expression of the first server", "bob", "dwp://east.example:7000/bob", 0},
      {"second expression of the same server", "team:work", "dwp://east.example:7000/team:work",
       0},
      {"server without its own port uses service.dwp.port's default", "zoe",
       "dwp://west.example:59779/zoe", 0},
      {"no expression matches", "1234", "1234", 11002},
      {"anonymous calendar stays local", "anonymous", "anonymous", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Loaded::Answer a = plugin.Qualify(row.calid);
    // An unmatched calendar still yields a string, namely the id itself; only rc tells it from a
    // qualified one.
    EXPECT_TRUE(a.has_qualified);
    EXPECT_EQ(a.qualified, row.qualified);
    EXPECT_EQ(a.rc, row.rc);
  }
}

TEST_F(Rules, EqualExpressionsGoToTheServerReturnedFirst) {
  config_.Set("caldb.cld.type", "algorithmic")
      .Set("caldb.dwp.server.a.ip", "host-a")
      .Set("caldb.cld.server.a.regexpr", ".*")
      .Set("caldb.dwp.server.b.ip", "host-b")
      .Set("caldb.cld.server.b.regexpr", ".*");
  // The order in which the configuration returns keys is not assumed: the test asks for the same
  // key pattern itself and takes the first address as the expected host.
  int count = 0;
  char** keys = nullptr;
  config_get_keys(config_.cache(), "caldb.dwp.server.*.ip", &count, &keys);
  ASSERT_NE(keys, nullptr);
  // Copied into a string of its own before the key array is released.
  std::string first = config_get_string(config_.cache(), keys[0], "");
  config_freearray(keys);

  Loaded plugin;
  ASSERT_NE(plugin.cl(), nullptr);
  // Both servers accept every id, so a single answer from the other host would show that the
  // choice depends on something besides the order.
  for (const char* calid : {"alice", "bob", "x"}) {
    SCOPED_TRACE(calid);
    Loaded::Answer a = plugin.Qualify(calid);
    EXPECT_EQ(a.qualified, "dwp://" + first + ":59779/" + calid);
    EXPECT_EQ(a.rc, 0);
  }
}

TEST_F(Rules, ServerWithoutPortTextIsQualifiedWithoutPort) {
  config_.Set("caldb.cld.type", "algorithmic")
      .Set("service.dwp.port", "")
      .Set("caldb.dwp.server.a.ip", "host-a")
      .Set("caldb.cld.server.a.regexpr", "^a");
  // With an empty service.dwp.port and no port for server a, there is no port text at all; the
  // colon has to go with it, giving host-a/alice and not host-a:/alice.
  Loaded plugin;
  ASSERT_NE(plugin.cl(), nullptr);
  Loaded::Answer a = plugin.Qualify("alice");
  EXPECT_EQ(a.qualified, "dwp://host-a/alice");
  EXPECT_EQ(a.rc, 0);
}

TEST_F(Rules, OtherLookupTypeLeavesTheTablesEmpty) {
  config_.Set("caldb.cld.type", "directory")
      .Set("caldb.dwp.server.a.ip", "host-a")
      .Set("caldb.cld.server.a.regexpr", ".*");
  // The expression .* would match alice if it had been read, so the 11002 below proves that the
  // tables were not filled for a type other than "algorithmic".
  Loaded plugin;
  ASSERT_NE(plugin.cl(), nullptr);
  Loaded::Answer a = plugin.Qualify("alice");
  EXPECT_EQ(a.qualified, "alice");
  EXPECT_EQ(a.rc, 11002);
}

TEST_F(Rules, TypeAndNoOpOperations) {
  config_.Set("caldb.cld.type", "algorithmic");
  Loaded plugin;
  CLFuncs* cl = plugin.cl();
  ASSERT_NE(cl, nullptr);
  char* type = nullptr;
  int rc = -1;
  cl->querytype(cl, &type, &rc);
  EXPECT_STREQ(type, "algorithmic");
  EXPECT_EQ(rc, 0);
  // Freeing also clears the caller's pointer.
  cl->freetype(cl, &type, &rc);
  EXPECT_EQ(type, nullptr);

  // Any non-NULL address serves as a marker here. It is only compared, never read as text, and
  // shows that the call does not write to host.
  char* host = reinterpret_cast<char*>(&rc);
  rc = -1;
  EXPECT_EQ(cl->plugin->GetHostnameForCalid("alice", &host, &rc), NS_OK);
  EXPECT_EQ(host, reinterpret_cast<char*>(&rc)) << "left unchanged";
  EXPECT_EQ(rc, 0);
  rc = -1;
  EXPECT_EQ(cl->plugin->SetHostnameForCalid("alice", "h", &rc), NS_OK);
  EXPECT_EQ(rc, 0);
  rc = -1;
  EXPECT_EQ(cl->plugin->DeleteHostnameForCalid("alice", &rc), NS_OK);
  EXPECT_EQ(rc, 0);
  // Another marker, this time one that must be replaced: a NULL calid clears the output and still
  // reports success.
  char* q = reinterpret_cast<char*>(1);
  rc = -1;
  EXPECT_EQ(cl->plugin->QualifyCalid(nullptr, &q, &rc), NS_OK);
  EXPECT_EQ(q, nullptr);
  EXPECT_EQ(rc, 0);

  // GetDescription and GetVersion belong to the other interface of the same object, so it is asked
  // for by id; the reference gained this way is given back below.
  zrIPlugin* p = nullptr;
  ASSERT_EQ(cl->plugin->QueryInterface(kIPluginIID, reinterpret_cast<void**>(&p)), NS_OK);
  nsString text;
  p->GetDescription(text);
  EXPECT_STREQ(text.get(), "CLD Algorithmic Implementation");
  // Both start at values other than the expected 2 and 0, so an untouched output fails.
  unsigned major = 0, minor = 9;
  p->GetVersion(major, minor);
  EXPECT_EQ(major, 2u);
  EXPECT_EQ(minor, 0u);
  p->Release();
}

TEST(RegExpMatch, BasicExpressionsAnywhereUnlessAnchored) {
  // Loaded directly, without the framework, since the function needs no configuration. It has C
  // linkage, so its plain name is enough for dlsym.
  void* handle = dlopen(ZRLOCATORHASH_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto match = reinterpret_cast<RegExpMatchFn>(dlsym(handle, "RegExpMatch"));
  ASSERT_NE(match, nullptr);
  struct Row {
    const char* name;
    const char* expression;
    const char* text;
    int matched;
  };
  // In POSIX basic syntax a+ means the letter a followed by a plus sign, so "aaa" does not match,
  // and an interval needs backslashed braces. Each string doubles the backslash for C++.
  const Row rows[] = {
      {"unanchored finds the middle", "lic", "alice", 1},
      {"start anchor", "^lic", "alice", 0},
      {"end anchor", "ce$", "alice", 1},
      {"bracket and star", "^user[0-9]*$", "user042", 1},
      {"bracket rejects", "^user[0-9]*$", "user04x", 0},
      {"plus is literal in basic expressions", "a+", "aaa", 0},
      {"interval", "^a\\{2\\}$", "aa", 1},
      {"expression that does not compile", "[", "[", 0},
      {"null expression", nullptr, "x", 0},
      {"null text", ".*", nullptr, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(match(row.expression, row.text), row.matched);
  }
  // Comes after the last call, because match points into the library.
  dlclose(handle);
}

// The factory of the plug-in's entry: the lookup class, the lookup interface and the
// plug-in interface make an object; another class makes nothing (NS_ERROR_OUT_OF_MEMORY,
// out cleared); a NULL out is refused; Init refuses a NULL server.
TEST_F(Rules, FactoryServesTheLookupClassesOnly) {
  config_.Set("caldb.cld.type", "algorithmic");
  void* handle = dlopen(ZRLOCATORHASH_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto entry = reinterpret_cast<NSGetFactoryProc>(dlsym(handle, "NSGetFactory"));
  ASSERT_NE(entry, nullptr);
  // Must stay equal to kCCalendarLookup in calendarlookupalg.h; it is spelled out because that
  // header is not included here.
  const nsID lookup_cid = {0xf01029f1, 0xebb8, 0x11d3, {0xbf, 0x5f, 0x00, 0x80, 0x5f, 0x8a, 0x8d, 0xbd}};
  const nsID other = {0x12345678, 0x1, 0x2, {0, 1, 2, 3, 4, 5, 6, 7}};
  // cls chooses the factory, iid the interface asked of the new object, so the two kinds of
  // refusal can be told apart: a known class with a foreign interface, and an unknown class.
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
    // The entry hands out a factory even for an unknown class; the refusal comes only from
    // CreateInstance.
    ASSERT_EQ(entry(*c.cls, nullptr, &f), NS_OK);
    ASSERT_NE(f, nullptr);
    // Preset to a non-NULL pointer so that the check for a cleared output means something.
    void* out = f;
    EXPECT_EQ(f->CreateInstance(nullptr, *c.iid, &out), c.result);
    if (c.result == NS_OK) {
      ASSERT_NE(out, nullptr);
      // Release returns the remaining count: 0 shows that creation left exactly one reference, and
      // it also destroys the object.
      EXPECT_EQ(static_cast<nsISupports*>(out)->Release(), 0u) << "one reference";
    } else {
      EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(f->CreateInstance(nullptr, *c.iid, nullptr), NS_ERROR_NULL_POINTER);
    f->Release();
  }
  nsIFactory* f = nullptr;
  ASSERT_EQ(entry(lookup_cid, nullptr, &f), NS_OK);
  void* out = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, kIPluginIID, &out), NS_OK);
  // The cast from void* is right only because kIPluginIID was the interface requested; the
  // object's other interface may sit at another address.
  auto* plugin = static_cast<zrIPlugin*>(out);
  EXPECT_EQ(plugin->Init(nullptr), NS_ERROR_NULL_POINTER);
  plugin->Release();
  f->Release();
  // Everything made by the library has been released by now, since its code is gone after this.
  dlclose(handle);
}

}  // namespace
