#include "callang.h"

#include <prerror.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "calargs.h"
#include "config.h"
#include "glossa.h"
#include "ovk_testsupport.h"

namespace {

class CallangTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cache_ = config_newcache();
    ASSERT_NE(cache_, nullptr);
    config_setdefaultcache(cache_);
  }
  void TearDown() override {
    config_setdefaultcache(nullptr);
    config_freecache(cache_);
  }
  void Set(const char* name, const char* value) {
    char* values[] = {const_cast<char*>(value), nullptr};
    ASSERT_EQ(config_set_values(cache_, name, values, 0, 0), 0);
  }
  config_cache* cache_ = nullptr;
};

std::string Take(char* s) {
  std::string out = s != nullptr ? s : "<null>";
  std::free(s);
  return out;
}

TEST_F(CallangTest, SiteLanguageDefaultsToEnglish) {
  EXPECT_EQ(cal_i18n_get_sessionlanguageid(nullptr), GLOSSA_GetIntLanguageID("en"));
  EXPECT_STREQ(cal_i18n_get_sessionlanguagestring(-1), "en");
  Set("local.sitelanguage", "fr");
  EXPECT_EQ(cal_i18n_get_sessionlanguageid(nullptr), GLOSSA_GetIntLanguageID("fr"));
  EXPECT_STREQ(cal_i18n_get_sessionlanguagestring(-5), "fr");
  Set("local.sitelanguage", "../../etc");
  EXPECT_STREQ(cal_i18n_get_sessionlanguagestring(-1), "en");
}

TEST_F(CallangTest, SessionLanguages) {
  int ja = cal_i18n_get_sessionlanguageid("ja");
  EXPECT_STREQ(cal_i18n_get_sessionlanguagestring(ja), "ja");
  EXPECT_EQ(cal_i18n_isdbcslanguage(ja), 1);
  EXPECT_EQ(cal_i18n_isdbcslanguage(cal_i18n_get_sessionlanguageid("de")), 0);
  EXPECT_EQ(cal_i18n_get_sessionlanguageid("xx"), -1);
  EXPECT_STREQ(cal_i18n_get_sessioncharset(ja), "UTF-8");
  EXPECT_EQ(cal_i18n_isasciistring("abc"), 1);
  EXPECT_EQ(cal_i18n_isasciistring("\xc3\xa9"), 0);
}

TEST_F(CallangTest, NsprErrorTexts) {
  int en = cal_i18n_get_sessionlanguageid("en");
  EXPECT_EQ(cal_i18n_get_sessionlanguageid_et(en), 1);  // NSPR lists "i-default", "en"
  EXPECT_EQ(cal_i18n_get_sessionlanguageid_et(cal_i18n_get_sessionlanguageid("ja")), 1);
  std::string text = Take(cal_i18n_et_message_localcharset(PR_FILE_NOT_FOUND_ERROR, en));
  EXPECT_NE(text.find("not found"), std::string::npos) << text;
  EXPECT_EQ(Take(cal_i18n_et_message_localcharset(PR_FILE_NOT_FOUND_ERROR, -1)), text);
}

TEST_F(CallangTest, LocalizedFiles) {
  ovktest::TempDir dir("lang");
  std::string root = dir.path() + "/config";
  ovktest::RunShell("mkdir -p '" + root + "/en' '" + root + "/de' '" + dir.path() + "/secret/x'");
  ovktest::WriteFile(root + "/en/mail.txt", "en");
  ovktest::WriteFile(dir.path() + "/secret/mail.txt", "secret");

  EXPECT_EQ(Take(cal_i18n_get_localized_file(root.c_str(), "mail.txt", "fr")), root + "/en/mail.txt");
  ovktest::WriteFile(root + "/de/mail.txt", "de");
  EXPECT_EQ(Take(cal_i18n_get_localized_file(root.c_str(), "mail.txt", "de")), root + "/de/mail.txt");
  Set("local.sitelanguage", "de");
  EXPECT_EQ(Take(cal_i18n_get_localized_file(root.c_str(), "mail.txt", "fr")), root + "/de/mail.txt");
  // A language that is not a language tag never becomes part of the path.
  EXPECT_EQ(Take(cal_i18n_get_localized_file(root.c_str(), "mail.txt", "../secret")),
            root + "/de/mail.txt");
  EXPECT_EQ(Take(cal_i18n_get_localized_file(root.c_str(), "mail.txt", "x/../../secret")),
            root + "/de/mail.txt");
  EXPECT_EQ(Take(cal_i18n_get_localized_file(root.c_str(), "none.txt", "fr")), "<null>");
  EXPECT_EQ(cal_i18n_get_localized_file(nullptr, "mail.txt", "fr"), nullptr);
  EXPECT_EQ(cal_i18n_get_localized_file(root.c_str(), "mail.txt", nullptr), nullptr);
}

TEST_F(CallangTest, DoubleByteLeadBytes) {
  cal_i18n_langsettings sjis = {"ja", "Shift_JIS"};
  cal_i18n_settings s = {&sjis};
  const struct {
    int byte;
    int want;
  } rows[] = {{0x80, 0}, {0x81, 1}, {0x9F, 1}, {0xA0, 0}, {0xE0, 1}, {0xFC, 1}, {0xFD, 0}, {'A', 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.byte);
    EXPECT_EQ(isdbcsleadbyte(&s, r.byte), r.want);
  }
  cal_i18n_langsettings euc = {"JA", "EUC-JP"}, kr = {"kr", "x"}, en = {"en", "ISO-8859-1"},
                        no_charset = {"ja", nullptr};
  cal_i18n_settings se = {&euc}, sk = {&kr}, sn = {&en}, sm = {&no_charset}, none = {nullptr};
  EXPECT_EQ(isdbcsleadbyte(&se, 0xA0), 1);
  EXPECT_EQ(isdbcsleadbyte(&se, 0x41), 0);
  EXPECT_EQ(isdbcsleadbyte(&sk, 0x80), 1);
  EXPECT_EQ(isdbcsleadbyte(&sn, 0xE9), 0);
  EXPECT_EQ(isdbcsleadbyte(&sm, 0x81), 0);
  EXPECT_EQ(isdbcsleadbyte(&none, 0x81), 0);
  EXPECT_EQ(isdbcsleadbyte(nullptr, 0x81), 0);
}

TEST_F(CallangTest, DefaultDomain) {
  char* domain = nullptr;
  EXPECT_EQ(cal_get_default_domain(&domain), 0);
  EXPECT_STREQ(domain, "");
  std::free(domain);
  Set("dwp.defaultdomain", "example.com");
  domain = nullptr;
  EXPECT_EQ(cal_get_default_domain(&domain), 0);
  EXPECT_STREQ(domain, "example.com");
  char* held = domain;
  EXPECT_EQ(cal_get_default_domain(&domain), CAL_PARSEUTIL_E_INVALIDARG);
  EXPECT_EQ(domain, held);
  std::free(domain);
  EXPECT_EQ(cal_get_default_domain(nullptr), CAL_PARSEUTIL_E_INVALIDARG);
}

}  // namespace
