// Discovery of translator plug-ins by content type and rendering through them.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "calemitter.h"
#include "compcmp.h"
#include "plugin_dir.h"
#include "prot.h"
#include "prot_text.h"
#include "zrapi.h"

namespace {

using ovktest::MemoryText;

// Plug-ins in a temporary directory, loaded for one test.
class Loaded {
 public:
  // zrapi_init has to be given the directory before zrapi_load_plugins can find anything, so the
  // copies are made first. A failed step is recorded with EXPECT and the constructor carries on.
  explicit Loaded(std::initializer_list<const char*> names) : dir_("dbt") {
    for (const char* n : names) dir_.Copy(std::string(TEST_PLUGIN_DIR) + "/" + n + ".so", std::string(n) + ".so");
    EXPECT_EQ(NS_OK, zrapi_init(dir_.path().c_str()));
    EXPECT_EQ(NS_OK, zrapi_load_plugins(1));
  }
  // The body of a destructor runs before the members are destroyed, so zrapi lets go of the
  // plug-ins while dir_ still exists.
  ~Loaded() { zrapi_uninit(); }

 private:
  ovktest::PluginDir dir_;
};

// The dispatch keeps what it discovered for the life of the process: each scenario
// runs in a child of its own.
template <class F>
void Isolated(F body) {
  // Output still buffered at the fork would exist in both processes and could be printed twice.
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    body();
    // Failures noted in the child's memory do not reach the parent, so the exit status carries
    // them. _exit also keeps the child from returning into the test runner and going on with the
    // remaining tests.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  // A child killed by a signal fails as well, since WIFEXITED is then false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the scenario failed";
}

// Without a mask the call goes through cal_emit_Translate, with one through
// cal_emit_TranslatePropFmt. rc starts at -5, so finding 0 in it after a successful call proves
// that the call stored a result.
int Render(const char* type, std::string* out, const char* mask = nullptr) {
  protstream* s = prot_memory();
  cal_compfmt f{};
  f.errorno = 7;
  int rc = -5;
  int r = mask == nullptr ? cal_emit_Translate(nullptr, nullptr, nullptr, &f, "en", s, &rc, type, nullptr)
                          : cal_emit_TranslatePropFmt(nullptr, nullptr, nullptr, nullptr, &f, "en",
                                                      mask, s, &rc, type);
  *out = MemoryText(s);
  prot_free(s);
  if (r == 0) {
    EXPECT_EQ(rc, 0);
  }
  return r;
}

TEST(Dispatch, NoTranslatorsThenLoadedLater) {
  Isolated([] {
    std::string out;
    EXPECT_EQ(-1, Render("text/xml", &out));
    // The two checks count in opposite directions: with no translator calemitter_Init gives 1 and
    // check_dbtranslators gives 0; once one is loaded they give 0 and 1.
    EXPECT_EQ(1, calemitter_Init());
    EXPECT_EQ(0, check_dbtranslators());
    Loaded plugins({"zrtestxml1"});
    EXPECT_EQ(0, calemitter_Init()) << "discovery is tried again";
    EXPECT_EQ(0, Render("text/xml", &out));
    EXPECT_EQ(out, "zrtestxml1 mask=- errno=7 lang=en");
  });
}

TEST(Dispatch, FirstLoadedOfAContentTypeServes) {
  Isolated([] {
    Loaded plugins({"zrtestxml1", "zrtestxml2"});
    ASSERT_EQ(1, check_dbtranslators());
    // Either plug-in may be listed first, so the expected name is taken from entry 0 instead of
    // from the order of the constructor's list.
    std::string first = zrapi_get_plugin_name(ZRAPI_PLUGIN_DBTRANSLATOR, 0);
    std::string want = first.find("zrtestxml1") != std::string::npos ? "zrtestxml1" : "zrtestxml2";
    std::string out;
    EXPECT_EQ(0, Render("text/xml", &out));
    EXPECT_EQ(out.substr(0, want.size()), want);
    EXPECT_EQ(dbtfuncs_from_mimetype("text/xml"), dbtfuncs_from_mimetype("text/xml"));
  });
}

TEST(Dispatch, OtherContentTypeOnlyByItsExactString) {
  Isolated([] {
    Loaded plugins({"zrtestxml1", "zrtestother"});
    ASSERT_EQ(1, check_dbtranslators());
    EXPECT_NE(dbtfuncs_from_mimetype("application/x-test"), nullptr);
    EXPECT_EQ(dbtfuncs_from_mimetype("application/x-Test"), nullptr);
    EXPECT_EQ(dbtfuncs_from_mimetype("text/js"), nullptr);
    std::string out;
    EXPECT_EQ(0, Render("application/x-test", &out, "%U%S"));
    EXPECT_EQ(out, "zrtestother mask=%U%S errno=7 lang=en");
    // The result is 1 here, not the -1 of a process without translators: some are loaded, but none
    // for this type. Nothing is written to the stream.
    EXPECT_EQ(1, Render("text/calendar", &out)) << "no iCalendar translator loaded";
    EXPECT_EQ(out, "");
    EXPECT_EQ(1, Render("text/js", &out, "%U"));
  });
}

}  // namespace
