// Store answers the real store gives only with a back-end server: through the fake
// store plug-in, a remote-access read error passes through the plain opening and
// becomes 53 in the store and delete variants; a failed query counts as no conflict.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string.h>

#include "caldb.h"
#include "fakestore.h"
#include "grantlist.h"
#include "permit_env.h"

namespace {

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(
    new permittest::Env(false, PERMIT_FAKESTORE_MODULE));

fakestore::State* Fake() {
  void* h = dlopen(permittest::Env::current()->plugin_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return nullptr;
  auto fn = reinterpret_cast<fakestore::StateFn>(dlsym(h, "fakestore_state"));
  dlclose(h);
  return fn ? fn() : nullptr;
}

TEST(GrantlistFaults, RemoteAccessReadError) {
  fakestore::State* s = Fake();
  ASSERT_NE(s, nullptr);
  s->results[12] = 11004;  // ReadCalProps
  CALDB_CALPROPS* out = nullptr;
  EXPECT_EQ(11004, acl_openCalendar_and_checkaccess_command(nullptr, "dwp://far/x", "bob", nullptr,
                                                            0, 0, &out));
  EXPECT_EQ(53, acl_openCalendar_and_checkaccess_store_method_command(nullptr, "dwp://far/x", "bob",
                                                                      nullptr, 2, 0, &out, 0));
  EXPECT_EQ(53, acl_openCalendar_and_checkaccess_delete_method_command(nullptr, "dwp://far/x",
                                                                       "bob", nullptr, 0, &out));
  s->results[12] = 10005;
  EXPECT_EQ(53, acl_openCalendar_and_checkaccess_command(nullptr, "x", "bob", nullptr, 0, 0, &out));
  s->results[12] = 0;
}

TEST(GrantlistFaults, FailedQueryIsNoConflict) {
  fakestore::State* s = Fake();
  ASSERT_NE(s, nullptr);
  s->results[11] = 10003;  // QueryComponents
  CALDB_CALPROPS props;
  memset(&props, 0, sizeof props);
  props.access = CALDB_CALPROPS_NOOVERLAP;
  CALDB_VEVENT e;
  memset(&e, 0, sizeof e);
  e.comp.start = 100;
  e.end = 200;
  array_t* list = array_new();
  array_append(list, &e);
  array_t* found = nullptr;
  int before = s->Count("QueryComponents");
  EXPECT_EQ(0, acl_isDoubleBooked(&props, list, 1, &found));
  EXPECT_EQ(before + 1, s->Count("QueryComponents"));
  EXPECT_EQ(0u, array_count(found));
  array_delete(found);
  array_delete(list);
  s->results[11] = 0;
}

}  // namespace
