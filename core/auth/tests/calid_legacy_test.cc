// Calendar ids without priming: no domain is ever added.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dirtest.h"
#include "ovk_calid.h"

namespace {

// The settings turn hosted domains on, but nothing in this test calls ovkCalid_prime(), and a set
// configuration alone does not reach the parser. The db form leaves out the display name after
// "$", the full form keeps it.
TEST(CalidUnprimed, NoDomainIsAdded) {
  dirtest::Config cfg;
  cfg.Set("service.virtualdomain.support", "yes").Set("service.defaultdomain", "east.example");
  ovkCalid c;
  ASSERT_EQ(0, ovkCalid_init(&c, "alice:work$Work"));
  EXPECT_EQ(nullptr, ovkCalid_get_domain(&c));
  EXPECT_STREQ("alice:work", ovkCalid_get_dbCalid(&c));
  EXPECT_STREQ("alice:work$Work", ovkCalid_get_fullCalid(&c));
  EXPECT_STREQ("alice", ovkCalid_get_fullUserid(&c));
  ovkCalid_clear(&c);
  EXPECT_EQ(0, ovkCalid_validCalid("alice", "alice"));
  // Another owner's name is refused with 163 even though neither name has a domain.
  EXPECT_EQ(163, ovkCalid_validCalid("bob", "alice"));
}

// The two texts are 200 characters long and differ only in the last one, so cutting them would
// make two calendars share one id. 127 characters still fit.
TEST(CalidUnprimed, LongTextIsRefusedNotCut) {
  std::string a = std::string(199, 'c') + "a";
  std::string b = std::string(199, 'c') + "b";
  ovkCalid c;
  EXPECT_EQ(-1, ovkCalid_init(&c, a.c_str()));
  EXPECT_EQ(nullptr, ovkCalid_get_fullCalid(&c));
  EXPECT_EQ(-1, ovkCalid_init(&c, b.c_str()));
  EXPECT_EQ(-1, ovkCalid_validCalid(a.c_str(), nullptr));
  std::string fits(127, 'c');
  ASSERT_EQ(0, ovkCalid_init(&c, fits.c_str()));
  EXPECT_EQ(fits, ovkCalid_get_dbCalid(&c));
  ovkCalid_clear(&c);
}

// Priming changes state of the whole process, which would spoil the unprimed tests above, so it
// runs in a child process. The first priming fails with 132 and can be repeated once the default
// domain is set. The child reports through its exit code: 0 when all steps held, otherwise 1.
TEST(CalidPrimeDeathTest, MissingDefaultDomainLeavesThePartUnprimed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        dirtest::Config cfg;
        cfg.Set("service.virtualdomain.support", "yes");
        bool ok = ovkCalid_prime() == 132;
        ovkCalid c;
        ok = ok && ovkCalid_init(&c, "alice") == 0 && !ovkCalid_get_domain(&c);
        ovkCalid_clear(&c);
        cfg.Set("service.defaultdomain", "east.example");
        ok = ok && ovkCalid_prime() == 0;
        ok = ok && ovkCalid_init(&c, "alice") == 0 &&
             std::string("east.example") == ovkCalid_get_domain(&c);
        ovkCalid_clear(&c);
        exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
