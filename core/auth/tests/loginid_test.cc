// Login ids under the virtual-domain rule: default domain east.example, configured
// separators "%".

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dirtest.h"
#include "ovk_loginid.h"

namespace {

class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    cfg_.Set("service.virtualdomain.support", "yes")
        .Set("service.defaultdomain", "east.example")
        .Set("service.loginseparator", "%");
    ASSERT_EQ(0, ovk_loginid_prime());
  }
  dirtest::Config cfg_;
};
::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new Env);

TEST(LoginIdVirtual, ParsingTable) {
  const std::string uid115(115, 'u');  // + "@east.example" = 128
  struct Row {
    const char* name;
    const char* login;
    const char* domain;      // argument
    const char* separators;  // argument
    int rc;
    const char* full;
    const char* uid;
    const char* want_domain;
    int flag;
  } rows[] = {
      {"bare uid gets the default domain", "alice", nullptr, nullptr, 0, "alice@east.example",
       "alice", "east.example", 100},
      {"own domain", "bob@west.example", nullptr, nullptr, 0, "bob@west.example", "bob",
       "west.example", 101},
      {"default domain in other case", "bob@EAST.Example", nullptr, nullptr, 0,
       "bob@EAST.Example", "bob", "EAST.Example", 100},
      {"configured separator", "bob%west.example", nullptr, nullptr, 0, "bob@west.example", "bob",
       "west.example", 101},
      {"domain argument", "carol", "north.example", nullptr, 0, "carol@north.example", "carol",
       "north.example", 101},
      {"separator argument replaces the configured", "dave+west.example", nullptr, "+", 0,
       "dave@west.example", "dave", "west.example", 101},
      {"configured separator no longer one", "dave%west.example", nullptr, "+", 0,
       "dave%west.example@east.example", "dave%west.example", "east.example", 100},
      {"@ is always tried last", "erin@west.example", nullptr, "+", 0, "erin@west.example",
       "erin", "west.example", 101},
      {"blanks around are dropped", "  alice  ", nullptr, nullptr, 0, "alice@east.example",
       "alice", "east.example", 100},
      {"longest that fits", uid115.c_str(), nullptr, nullptr, 0,
       nullptr, uid115.c_str(), "east.example", 100},
      {"empty text", "", nullptr, nullptr, 134, nullptr, nullptr, nullptr, 101},
      {"control character", "ali\tce", nullptr, nullptr, 134, nullptr, nullptr, nullptr, 101},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ovkLoginId lid;
    ASSERT_EQ(r.rc, ovk_loginid_init(&lid, r.login, "pw", r.domain, r.separators));
    if (r.full) {
      EXPECT_STREQ(r.full, ovk_loginid_get_loginid(&lid));
    }
    if (r.uid)
      EXPECT_STREQ(r.uid, ovk_loginid_get_uid(&lid));
    else
      EXPECT_EQ(nullptr, ovk_loginid_get_uid(&lid));
    if (r.want_domain)
      EXPECT_STREQ(r.want_domain, ovk_loginid_get_domain(&lid));
    else
      EXPECT_EQ(nullptr, ovk_loginid_get_domain(&lid));
    EXPECT_EQ(r.flag, lid.defaultDomainFlag);
    if (r.rc == 0) {
      EXPECT_STREQ("pw", ovk_loginid_get_password(&lid));
    }
  }
}

TEST(LoginIdVirtual, LoginsTooLongWithTheirDomainAreRefusedAndNeverCollide) {
  // 116 characters plus "@east.example" make 129.
  std::string a = std::string(116, 'x');
  std::string b = std::string(115, 'x') + "y";
  ovkLoginId lid;
  EXPECT_EQ(-1, ovk_loginid_init(&lid, a.c_str(), nullptr, nullptr, nullptr));
  EXPECT_EQ(nullptr, ovk_loginid_get_loginid(&lid));
  EXPECT_EQ(nullptr, ovk_loginid_get_domain(&lid));
  EXPECT_EQ(101, lid.defaultDomainFlag);
  EXPECT_EQ(-1, ovk_loginid_init(&lid, b.c_str(), nullptr, nullptr, nullptr));
  // A text that is itself too long has no canonical form.
  std::string with_domain = std::string(120, 'x') + "@west.example";
  EXPECT_EQ(134, ovk_loginid_init(&lid, with_domain.c_str(), nullptr, nullptr, nullptr));
  EXPECT_EQ(nullptr, ovk_loginid_get_loginid(&lid));
}

TEST(LoginIdVirtual, Comparisons) {
  ovkLoginId a, b, c;
  ASSERT_EQ(0, ovk_loginid_init(&a, "Alice", nullptr, nullptr, nullptr));
  ASSERT_EQ(0, ovk_loginid_init(&b, "alice@EAST.example", nullptr, nullptr, nullptr));
  ASSERT_EQ(0, ovk_loginid_init(&c, "alice@west.example", nullptr, nullptr, nullptr));
  EXPECT_EQ(10, ovk_loginid_cmp_login_full(&a, &b));
  EXPECT_EQ(10, ovk_loginid_cmp_login_uid(&a, &c));
  EXPECT_EQ(11, ovk_loginid_cmp_login_domain(&a, &c));
  EXPECT_EQ(11, ovk_loginid_cmp_login_full(&a, nullptr));
  EXPECT_EQ(10, ovk_loginid_cmp_lid_full(&a, "ALICE@east.example"));
  EXPECT_EQ(10, ovk_loginid_cmp_lid_uid(&c, "alice"));
  EXPECT_EQ(10, ovk_loginid_cmp_lid_domain(&c, "West.Example"));
  EXPECT_EQ(11, ovk_loginid_cmp_lid_domain(&c, nullptr));
  EXPECT_EQ(11, ovk_loginid_cmp_lid_uid(nullptr, "alice"));
  ovkLoginId cleared;
  ovk_loginid_clear(&cleared);
  EXPECT_EQ(11, ovk_loginid_cmp_lid_domain(&cleared, "east.example"));
}

TEST(LoginIdVirtual, FullyQualifiedLooksAtTheConfiguredSeparatorsOnly) {
  EXPECT_EQ(100, ovk_loginid_fully_qualified("bob%west.example"));
  EXPECT_EQ(101, ovk_loginid_fully_qualified("bob@west.example"));
  EXPECT_EQ(101, ovk_loginid_fully_qualified("bob"));
  EXPECT_EQ(101, ovk_loginid_fully_qualified(nullptr));
}

TEST(LoginIdVirtual, AllocatedLoginIsTheFullLogin) {
  char* full = ovk_loginid_get_allocated_loginid("bob");
  ASSERT_NE(nullptr, full);
  EXPECT_STREQ("bob@east.example", full);
  free(full);
  EXPECT_EQ(nullptr, ovk_loginid_get_allocated_loginid(""));
  EXPECT_EQ(nullptr, ovk_loginid_get_allocated_loginid(nullptr));
}

}  // namespace

namespace {

// The two rules can be called directly, whatever the virtual-domain switch says.
TEST(LoginIdRules, EachRuleParsesByItself) {
  ovkLoginId lid;
  ASSERT_EQ(0, ovk_loginid_parse_legacy_login(&lid, "bob@west.example", "pw"));
  EXPECT_STREQ("bob@west.example", ovk_loginid_get_uid(&lid));
  EXPECT_EQ(nullptr, ovk_loginid_get_domain(&lid));
  ovk_loginid_clear(&lid);

  ASSERT_EQ(0, ovk_loginid_parse_vd_login(&lid, "bob%west.example", nullptr, nullptr, nullptr));
  EXPECT_STREQ("bob", ovk_loginid_get_uid(&lid));
  EXPECT_STREQ("west.example", ovk_loginid_get_domain(&lid));
  ovk_loginid_clear(&lid);

  EXPECT_EQ(101, ovk_loginid_parse_legacy_login(&lid, nullptr, nullptr));
  EXPECT_EQ(101, ovk_loginid_parse_vd_login(nullptr, "x", nullptr, nullptr, nullptr));
}

}  // namespace
