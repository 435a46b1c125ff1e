/*
 * Checks the lookup of message texts by code, the comparison that ignores case and the fatal exit.
 * The lookup test samples single codes and then walks the table to its null end, so a gap or a
 * miscount shows up. The fatal tests run each call in a child process, because the call ends its
 * process, and match the exit code and the text on stderr.
 */
#include "ovk_vdom.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Codes 99 and 168 lie just outside the table's two ends, and 0 is the one code outside it that
// still gets a real text.
TEST(VdomStrings, EveryCodeHasItsTextAndOthersTheFallback) {
  struct Row {
    int code;
    const char* want;
  } rows[] = {
      {0, "ovkLdapServer: Success"},
      {100, "ovkLdapServer: Success"},
      {101, "ovkLdapServer: Null argument to function"},
      {106, "ovkLdapServer: Unable to connect to ldap server"},
      {132, "ovkVdom : Can't read default domain from ovk.conf - service.defaultdomain"},
      {140, "all"},
      {155, "ovkLdapServer: There was an ldap error."},
      {167, "ovkLdapFilterInfo: Missing substitute value for filter parameter"},
      {99, "No string available for this code"},
      {168, "No string available for this code"},
      {-1, "No string available for this code"},
      {10, "No string available for this code"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_STREQ(r.want, ovk_vdom_getString(r.code));
  }
  // The null entry stops the walk, so n ends as the number of texts: codes 100 to 167 make 68.
  int n = 0;
  while (ovkVdomStrings[n]) {
    EXPECT_STRNE("", ovkVdomStrings[n]) << "code " << 100 + n;
    ++n;
  }
  EXPECT_EQ(OVK_VDOM_LAST_CODE - OVK_VDOM_FIRST_CODE + 1, n);
}

TEST(VdomStrcasecmp, EqualIgnoringCaseElseDifferent) {
  EXPECT_EQ(10, ovk_vdom_strcasecmp("East.Example", "east.EXAMPLE"));
  EXPECT_EQ(11, ovk_vdom_strcasecmp("east", "east.example"));
  EXPECT_EQ(11, ovk_vdom_strcasecmp(nullptr, "a"));
  EXPECT_EQ(11, ovk_vdom_strcasecmp("a", nullptr));
  // Two null names count as different, not as equal.
  EXPECT_EQ(11, ovk_vdom_strcasecmp(nullptr, nullptr));
}

TEST(VdomFatalDeathTest, EndsWithSeventyAndTheCodesText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ovk_vdom_fatal(108, nullptr), ::testing::ExitedWithCode(70),
              HasSubstr("Fatal error 70: ovkLdapServer: No memory\n"));
  // An empty detail must leave out the " : " separator just as a null one does.
  EXPECT_EXIT(ovk_vdom_fatal(108, ""), ::testing::ExitedWithCode(70),
              HasSubstr("Fatal error 70: ovkLdapServer: No memory\n"));
  EXPECT_EXIT(ovk_vdom_fatal(106, "ldap.example"), ::testing::ExitedWithCode(70),
              HasSubstr("ovkLdapServer: Unable to connect to ldap server : ldap.example\n"));
}

TEST(VdomFatalDeathTest, DetailIsTextNeverAFormat) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ovk_vdom_fatal(106, "100%s%n%d"), ::testing::ExitedWithCode(70),
              HasSubstr("ldap server : 100%s%n%d\n"));
}

TEST(VdomFatalDeathTest, LongDetailIsCutToTheMessageSize) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string detail(5000, 'x');
  // The text and separator take 27 characters, so 997 of the 5000 x's fit into 1024. The matcher
  // wants these 997 and refuses a 998th.
  std::string kept(1024 - std::string("ovkLdapServer: No memory : ").size(), 'x');
  EXPECT_EXIT(ovk_vdom_fatal(108, detail.c_str()), ::testing::ExitedWithCode(70),
              ::testing::AllOf(HasSubstr(kept + "\n"), Not(HasSubstr(kept + "x"))));
}

}  // namespace
