// The facade over the fake store: the login-failed path renders without any store
// call, and a store failure the real store cannot give on demand reaches the
// descriptor.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "calemitter.h"
#include "calstore.h"
#include "fakestore.h"
#include "permit_env.h"
#include "permit_test_util.h"

namespace {

using namespace permittest;

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new Env(false, PERMIT_FAKESTORE_MODULE));

fakestore::State* Fake() {
  void* h = dlopen(Env::current()->plugin_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return nullptr;
  auto fn = reinterpret_cast<fakestore::StateFn>(dlsym(h, "fakestore_state"));
  dlclose(h);
  return fn ? fn() : nullptr;
}

cal_compfmt Format(ac_store* store, int login_failed) {
  cal_compfmt f;
  memset(&f, 0, sizeof f);
  cal_emit_SetupCompFmt(&f, 0, 0, store, nullptr, 1, 1, "sid", 0, 0, 0, nullptr, 0, 1,
                        login_failed, 0, 1, 1, 0, 0, 0, nullptr, 0, 0, 0, 2, 0);
  return f;
}

TEST(FacadeFaults, LoginFailedMakesNoStoreCall) {
  calstore_init();
  fakestore::State* fake = Fake();
  ASSERT_NE(fake, nullptr);
  Session bob = NewSession("bob");
  Ids ids{"x"};
  size_t before = fake->calls.size();
  protstream* s = prot_memory();
  cal_compfmt f = Format(bob.get(), 1);
  f.errorno = 99;
  calstore_fetchcomponents_by_range(s, "text/xml", "20231114T000000Z", "20231116T000000Z",
                                    AC_DEFAULT_COMPSTATE, nullptr, 0, nullptr, ids.get(),
                                    bob.get(), 0, 0, &f, 0, 1, 0, 0, nullptr, 0);
  calstore_fetchcomponents_by_ID(s, "text/xml", nullptr, "x", "u", nullptr, 1,
                                 AC_DEFAULT_COMPSTATE, bob.get(), 1, 0, nullptr, &f, 0);
  calstore_get_calprops(s, "text/xml", nullptr, ids.get(), nullptr, &f, bob.get(), 0);
  EXPECT_EQ(0, f.errorno);
  EXPECT_EQ(before, fake->calls.size()) << "a store call was made";
  prot_free(s);
}

TEST(FacadeFaults, StoreErrorsReachTheDescriptor) {
  fakestore::State* fake = Fake();
  ASSERT_NE(fake, nullptr);
  Session bob = NewSession("bob");
  struct Row {
    const char* name;
    int method;  // fake store method number
    int answer;
    int cmd;
    int errorno;
  };
  const Row rows[] = {
      {"remote calendar unreachable", 12, 11004, 0, 11004},
      {"calendar properties unreadable", 12, 10005, 5, 20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake->results[row.method] = row.answer;
    Ids ids{"x"};
    protstream* s = prot_memory();
    cal_compfmt f = Format(bob.get(), 0);
    calstore_fetchcomponents_by_range(s, "text/xml", "20231114T000000Z", "20231116T000000Z",
                                      AC_DEFAULT_COMPSTATE, nullptr, 0, nullptr, ids.get(),
                                      bob.get(), 0, 0, &f, row.cmd, 1, 0, 0, nullptr, 0);
    EXPECT_EQ(row.errorno, f.errorno);
    fake->results[row.method] = 0;
    prot_free(s);
  }
}

}  // namespace
