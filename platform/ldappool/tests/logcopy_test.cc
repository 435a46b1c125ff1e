// The printable log copy of an outside text and the site-administrator test.
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "test_config.h"
#include "verifypass.h"

namespace {

TEST(BeautifyString, UnprintableCharactersAreShownAsQuestionMarks) {
  struct Row {
    const char* name;
    const char* text;
    const char* shown;
  };
  const Row rows[] = {
      {"printable", "jo smith", "jo smith"},
      {"control characters", "jo\r\nINJECTED\x01", "jo??INJECTED?"},
      {"eight-bit bytes", "j\xc3\xb6", "j??"},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    char* copy = beautify_string(row.text);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, row.shown);
    free(copy);
  }
  EXPECT_EQ(beautify_string(nullptr), nullptr);
}

TEST(LoginIsSiteadmin, ComparesTheCanonicalLoginWithTheConfiguredOne) {
  ovktest::TestConfig config;
  EXPECT_EQ(login_is_siteadmin("calmaster"), 0) << "none configured";
  config.Set("service.siteadmin.userid", "CalMaster");
  struct Row {
    const char* name;
    const char* login;
    int admin;
  };
  const Row rows[] = {
      {"same", "CalMaster", 1},
      {"other case", "calmaster", 1},
      {"blanks around", " calmaster ", 1},
      {"other user", "calmaster2", 0},
      {"empty", "", 0},
      {"null", nullptr, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(login_is_siteadmin(row.login), row.admin);
  }
}

}  // namespace
