// The access check with an access-control plug-in bound: the request bits it is asked,
// the rights its answer grants, and the entry list when it leaves a request alone.
#include <dlfcn.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "calacl.h"
#include "fakeacl.h"
#include "layer_testutil.h"
#include "ovk_testsupport.h"
#include "zrapi.h"

namespace {

const uint32_t kR = ACL_RIGHT_READ, kW = ACL_RIGHT_WRITE, kD = ACL_RIGHT_DELETE,
               kL = ACL_RIGHT_LOOKUP, kS = ACL_RIGHT_SCHEDULE, kC = ACL_RIGHT_AOB_CANCEL;

// Loads a copy of the fake plug-in once per process and binds it.
class PluginEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    // The module is copied into a temporary directory of its own, so that directory holds a single
    // plug-in and the count checked below is exactly 1.
    std::string module = std::string(COMMONOPS_TEST_PLUGINS) + "/zrfakeacl.so";
    std::string copy = dir_.file("zrfakeacl.so");
    ovktest::WriteFile(copy, ovktest::ReadFile(module), 0755);
    chmod(copy.c_str(), 0755);
    chmod(dir_.path().c_str(), 0700);
    ASSERT_EQ(zrapi_init(dir_.path().c_str()), 0u);
    ASSERT_EQ(zrapi_load_plugins(1), 0u);
    ASSERT_EQ(zrapi_get_plugin_count(ZRAPI_PLUGIN_ACCESSCONTROL), 1);
    acl_init();
    // RTLD_NOLOAD gives a handle only if this very path is already loaded. The test thus reaches
    // the state of the instance that zrapi loaded and not that of a second copy with separate
    // variables.
    void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto fn = reinterpret_cast<fakeacl::StateFn>(dlsym(handle, "fakeacl_state"));
    ASSERT_NE(fn, nullptr);
    // The pointer leads into the loaded module, so it is usable only while that module stays
    // loaded; the handle is deliberately left open here.
    state = fn();
  }
  static inline fakeacl::State* state = nullptr;

 private:
  ovktest::TempDir dir_{"aclplugins"};
};
::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new PluginEnv);

// All tests share the one state inside the plug-in, so SetUp resets it each time and call counts
// start again from 0.
class AclPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(PluginEnv::state, nullptr);
    *PluginEnv::state = fakeacl::State{};
    // The strings come from strdup because TearDown releases them with free.
    props_.calid = strdup("boss:work");
    props_.primaryowner = strdup("boss");
    props_.acl = acl_get_ace_list_from_string("@^a^rwdlsc^d");  // denies all but the owner
  }
  void TearDown() override {
    free(props_.calid);
    free(props_.primaryowner);
    acl_misc_FreeACEList(&props_.acl);
  }
  fakeacl::State& state() { return *PluginEnv::state; }
  CALDB_CALPROPS props_{};
};

TEST_F(AclPlugin, RequestBits) {
  struct Row {
    const char* name;
    uint32_t mask;
    int scope;
    int request;
  };
  // Scope 0 asks for components, 1 for properties and 2 for both. Read alone is therefore 0x1,
  // 0x20 or 0x21. In the row for write and delete, write adds 0x2 and 0x40, and delete adds 0x10
  // and 0x100.
  const Row rows[] = {
      {"read of components", kR, 0, 0x1},
      {"read of properties", kR, 1, 0x20},
      {"read of both", kR, 2, 0x21},
      {"write and delete of both", kW | kD, 2, 0x2 | 0x40 | 0x10 | 0x100},
      {"write of properties", kW, 1, 0x40},
      {"schedule, lookup, cancel", kS | kL | kC, 0, 0x200 | 0x8000 | 0x4000},
      {"free/busy, self-admin, reply, invite", ACL_RIGHT_FREEBUSY | ACL_RIGHT_SELFADMIN |
           ACL_RIGHT_AOB_REPLY | ACL_RIGHT_AOB_INVITE, 1, 0x400 | 0x800 | 0x1000 | 0x2000},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The plug-in declines each request, and the result of the check is ignored: only what the
    // plug-in was asked matters here.
    state().handled = 0;
    acl_checkaccess(&props_, "ann", nullptr, r.mask, r.scope, 0);
    EXPECT_EQ(state().last_request, r.request);
    EXPECT_STREQ(state().last_login, "ann");
    EXPECT_STREQ(state().last_calid, "boss:work");
  }
}

TEST_F(AclPlugin, HandledAnswerDecidesAndTheListIsNotRead) {
  state().handled = 1;
  struct Row {
    const char* name;
    uint32_t mask;
    int scope;
    int result;
    int expected;
  };
  // Access needs every requested bit in the answer. Reading both scopes asks for 0x21, so an
  // answer of 0x1 lacks 0x20 and is denied, while surplus bits, as in 0xFFFF, change nothing.
  const Row rows[] = {
      {"read of components granted", kR, 0, 0x1, ACL_ACCESS_GRANTED},
      {"read of both needs both bits", kR, 2, 0x1, ACL_ACCESS_DENIED},
      {"read of both with both bits", kR, 2, 0x21, ACL_ACCESS_GRANTED},
      {"properties bit alone for scope 1", kR | kW, 1, 0x20 | 0x40, ACL_ACCESS_GRANTED},
      {"one missing right", kR | kS, 0, 0x1, ACL_ACCESS_DENIED},
      {"extra bits do not matter", kS, 0, 0xFFFF, ACL_ACCESS_GRANTED},
      {"nothing granted", kL, 2, 0, ACL_ACCESS_DENIED},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    state().result = r.result;
    EXPECT_EQ(acl_checkaccess(&props_, "ann", nullptr, r.mask, r.scope, 0), r.expected);
  }
  // The plug-in's answer stands even for the primary owner and against a granting list.
  state().result = 0;
  // The same owner is granted this read by the entry list in the next test, so the denial can only
  // come from the plug-in.
  EXPECT_EQ(acl_checkaccess(&props_, "boss", nullptr, kR, 0, 0), ACL_ACCESS_DENIED);
}

TEST_F(AclPlugin, UnhandledRequestsGoToTheList) {
  state().handled = 0;
  // The answer carries all the low bits although the request is marked as not handled. Denying
  // "ann" shows that these bits are then ignored.
  state().result = 0xFFFF;
  EXPECT_EQ(acl_checkaccess(&props_, "ann", nullptr, kR, 0, 0), ACL_ACCESS_DENIED);
  EXPECT_EQ(acl_checkaccess(&props_, "boss", nullptr, kR, 0, 0), ACL_ACCESS_GRANTED);
  // Both checks reached the plug-in before the list decided, the owner's included.
  EXPECT_EQ(state().calls, 2);
}

TEST_F(AclPlugin, NotAskedWithoutLoginOrForDisabledCalendars) {
  state().handled = 1;
  state().result = 0xFFFF;
  // The plug-in would grant everything, so a denial here means that it had no say.
  EXPECT_EQ(acl_checkaccess(&props_, nullptr, nullptr, kR, 0, 0), ACL_ACCESS_DENIED);
  props_.access |= CALDB_CALPROPS_DISABLED;
  // A disabled calendar has a result code of its own, distinct from a plain denial.
  EXPECT_EQ(acl_checkaccess(&props_, "ann", nullptr, kR, 0, 0), ACL_ACCESS_DISABLED);
  EXPECT_EQ(state().calls, 0);
  // The list-only check never asks the plug-in.
  props_.access = 0;
  // The disabled flag has been cleared again, so it can't be the reason for this result.
  EXPECT_EQ(acl_misc_checkaccess_command(&props_, "ann", nullptr, 0), 0);
  EXPECT_EQ(state().calls, 0);
}

}  // namespace
