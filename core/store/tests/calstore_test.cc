// The store facade over the real store, rendering through the XML translator: fetch
// results in the descriptor and the reply, the login-failed path, combined free/busy
// records, verification by id, the target calendar id, and exports to files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "ac_fetch.h"
#include "calemitter.h"
#include "calstore.h"
#include "permit_env.h"
#include "permit_test_util.h"

namespace {

using namespace permittest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env(true));

class Facade : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    calstore_init();
    MakeCalendar("cs-open", "alice", "@^a^rf^g");
    MakeCalendar("cs-closed", "alice", "@@o^a^rwd^g");
    StoreEvent("cs-open", "cs-event-1", kT0, kT0 + kHour);
  }
  // A fresh descriptor for the session: fetch switch on unless said.
  cal_compfmt Format(ac_store* store, int fetch = 1, int login_failed = 0) {
    cal_compfmt f;
    memset(&f, 0, sizeof f);
    cal_emit_SetupCompFmt(&f, 0, 0, store, nullptr, 1, 1, "sid", 0, 0, 0, nullptr, 0, fetch,
                          login_failed, 0, 1, 1, 0, 0, 0, nullptr, 0, 0, 0, 2, 0);
    return f;
  }
  std::string Reply(protstream* s) {
    prot_flush(s);
    size_t n = 0;
    const char* bytes = prot_memory_bytes(s, &n);
    return std::string(bytes != nullptr ? bytes : "", n);
  }
};

TEST_F(Facade, RangeFetchSetsTheErrorNumberAndRenders) {
  Session bob = NewSession("bob");
  Ids ids{"cs-open", "cs-closed"};
  protstream* s = prot_memory();
  cal_compfmt f = Format(bob.get());
  f.errorno = 12345;
  EXPECT_EQ(0, calstore_fetchcomponents_by_range(s, "text/xml", "20231114T000000Z",
                                                 "20231116T000000Z", AC_DEFAULT_COMPSTATE,
                                                 nullptr, 0, nullptr, ids.get(), bob.get(), 0, 0,
                                                 &f, 0, 1, 0, 0, nullptr, 0));
  EXPECT_EQ(13, f.errorno);
  std::string out = Reply(s);
  EXPECT_NE(std::string::npos, out.find("cs-event-1")) << out;
  EXPECT_NE(std::string::npos, out.find("cs-closed")) << out;
  prot_free(s);
}

TEST_F(Facade, FetchSwitchOffFetchesNothing) {
  Session bob = NewSession("bob");
  Ids ids{"cs-open"};
  protstream* s = prot_memory();
  cal_compfmt f = Format(bob.get(), 0);
  f.errorno = 7;
  calstore_fetchcomponents_by_range(s, "text/xml", "20231114T000000Z", "20231116T000000Z",
                                    AC_DEFAULT_COMPSTATE, nullptr, 0, nullptr, ids.get(),
                                    bob.get(), 0, 0, &f, 0, 1, 0, 0, nullptr, 0);
  EXPECT_EQ(0, f.errorno);
  EXPECT_EQ(std::string::npos, Reply(s).find("cs-event-1"));
  prot_free(s);
}

TEST_F(Facade, FailedFetchByIdIsReported) {
  Session bob = NewSession("bob");
  protstream* s = prot_memory();
  cal_compfmt f = Format(bob.get());
  calstore_fetchcomponents_by_ID(s, "text/xml", nullptr, "cs-closed", "cs-event-1", nullptr, 1,
                                 AC_DEFAULT_COMPSTATE, bob.get(), 1, 0, nullptr, &f, 0);
  EXPECT_EQ(9, f.errorno);
  prot_free(s);
}

TEST_F(Facade, CombinedFreeBusy) {
  Session bob = NewSession("bob");
  Ids ids{"cs-closed", "cs-open", "cs-nosuch"};
  array_t* containers = nullptr;
  array_t* errors = nullptr;
  cal_compfmt f = Format(bob.get());
  EXPECT_EQ(0, calstore_fetchFreeBusyComponents(&containers, &errors, nullptr, nullptr,
                                                "20231114T000000Z", "20231116T000000Z",
                                                AC_DEFAULT_COMPSTATE, nullptr, 1, nullptr,
                                                ids.get(), bob.get(), 0, 0, &f, 1, 0, nullptr,
                                                nullptr));
  ASSERT_EQ(1u, array_count(errors));
  auto* e = static_cast<ac_err*>(array_elementat(errors, 0));
  EXPECT_EQ(0, e->error);
  EXPECT_STREQ("Combined_Calendars", e->calid);
  protstream* s = prot_memory();
  calstore_printFreeBusyComponents(containers, errors, s, "text/xml", &f);
  EXPECT_NE(std::string::npos, Reply(s).find("Combined_Calendars"));
  prot_free(s);
  ac_FreeArrayOfCompLists(&containers);
  ac_err_FreeList(&errors);
}

TEST_F(Facade, VerifyById) {
  Session alice = NewSession("alice");
  array_t* uids = nullptr;
  array_t* rids = nullptr;
  EXPECT_EQ(46, calstore_verifycomponents_by_ID(nullptr, "cs-open", "a;b", "0", 1,
                                                AC_DEFAULT_COMPSTATE, alice.get(), 1, 0, &uids,
                                                &rids));
  EXPECT_EQ(0u, array_count(uids));
  strarray_free_and_destroy(&uids);
  strarray_free_and_destroy(&rids);
  EXPECT_EQ(0, calstore_verifycomponents_by_ID(nullptr, "cs-open", "cs-event-1;nope", "0;0", 1,
                                               AC_DEFAULT_COMPSTATE, alice.get(), 1, 0, &uids,
                                               &rids));
  ASSERT_EQ(1u, array_count(uids));
  EXPECT_STREQ("nope", strarray_elementat(uids, 0));
  EXPECT_STREQ("0", strarray_elementat(rids, 0));
  strarray_free_and_destroy(&uids);
  strarray_free_and_destroy(&rids);
}

TEST_F(Facade, TargetCalendarId) {
  ac_store* s = acstore_new("bob", nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr);
  EXPECT_STREQ("x", calstore_get_target_calid_to_emit(s, "x"));
  EXPECT_STREQ("bob", calstore_get_target_calid_to_emit(s, nullptr));
  EXPECT_STREQ("", calstore_get_target_calid_to_emit(nullptr, nullptr));
  acstore_delete(s);
}

TEST_F(Facade, ExportToAFile) {
  std::string path = Env::current()->work().file("export.xml");
  EXPECT_EQ(0, zrll_export("cs-open", path.c_str(), "text/xml", nullptr));
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_NE(std::string::npos, ovktest::ReadFile(path).find("cs-event-1"));
  std::string missing = Env::current()->work().file("missing.xml");
  EXPECT_EQ(-1, zrll_export("cs-nosuch", missing.c_str(), "text/xml", nullptr));
  EXPECT_FALSE(ovktest::FileExists(missing));
  EXPECT_EQ(-1, zrll_export(nullptr, path.c_str(), "text/xml", nullptr));
}

}  // namespace
