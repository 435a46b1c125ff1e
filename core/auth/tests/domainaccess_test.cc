#include "ovk_domainaccess.h"

#include <gtest/gtest.h>

#include <string>

#include "dirtest.h"
#include "ovk_calid.h"
#include "ovk_loginid.h"

namespace {

// Priming of login and calendar ids is process-wide; the access scope is primed again
// by each test.
class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    cfg_.Set("service.virtualdomain.support", "yes").Set("service.defaultdomain", "east.example");
    ASSERT_EQ(0, ovk_loginid_prime());
    ASSERT_EQ(0, ovkCalid_prime());
  }
  dirtest::Config cfg_;
};
::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new Env);

class DomainAccess : public ::testing::Test {
 protected:
  void Prime(const char* scope, bool virtual_domains = true) {
    cfg_.Set("service.virtualdomain.support", virtual_domains ? "yes" : "no");
    if (scope) cfg_.Set("service.virtualdomain.scope", scope);
    ASSERT_EQ(0, ovkDomainAccess_prime(&dir_));
  }
  dirtest::Config cfg_;  // a fresh configuration for each test
  ovkDirectory dir_ = {};
};

TEST_F(DomainAccess, PrimaryScopeKeepsUsersInTheirDomain) {
  Prime("primary");
  struct Row {
    const char* other;
    int login_reach;
  } rows[] = {
      {"bob", 10},                // same (default) domain
      {"bob@EAST.example", 10},
      {"erin@west.example", 0},
      {"", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.other);
    EXPECT_EQ(r.login_reach, ovkDomainAccess_loginid_access("alice", r.other, 10));
  }
  EXPECT_EQ(10, ovkDomainAccess_calid_access("alice", "erin@west.example:cal", 10));
  EXPECT_EQ(10, ovkDomainAccess_calid_access("alice", "bob:cal", 10));
  EXPECT_EQ(0, ovkDomainAccess_calid_access("alice", "", 10));
  EXPECT_EQ(0, ovkDomainAccess_loginid_access("", "bob", 10));
}

TEST_F(DomainAccess, ScopesAllAndSelect) {
  Prime("ALL");
  EXPECT_EQ(10, ovkDomainAccess_loginid_access("alice", "erin@west.example", 10));
  Prime("select");
  ovkDomainAccess da;
  ASSERT_EQ(0, ovkDomainAccess_init(&da, "alice", 10));
  EXPECT_EQ(7, da.scope);
  EXPECT_EQ(101, da.listsLoaded);
  EXPECT_EQ(0, ovkDomainAccess_loginid_access_repeat(&da, "erin@west.example"));
  EXPECT_EQ(100, da.listsLoaded);
  EXPECT_EQ(nullptr, ovkDomainAccess_get_scope_include_list(&da));
  EXPECT_EQ(10, ovkDomainAccess_loginid_access_repeat(&da, "carol"));
  EXPECT_EQ(10, ovkDomainAccess_calid_access_repeat(&da, "erin@west.example"));
  ovkDomainAccess_clear(&da);
  Prime("whatever");  // not a scope word: the scope stays
  EXPECT_EQ(0, ovkDomainAccess_loginid_access("alice", "erin@west.example", 10));
}

TEST_F(DomainAccess, UnsetScopeIsAll) {
  Prime(nullptr);
  EXPECT_EQ(10, ovkDomainAccess_loginid_access("alice", "erin@west.example", 10));
}

TEST_F(DomainAccess, SiteAdministratorReachesEverything) {
  Prime("primary");
  EXPECT_EQ(9, ovkDomainAccess_loginid_access("alice", "erin@west.example", 9));
  EXPECT_EQ(9, ovkDomainAccess_calid_access("alice", "erin@west.example:x", 9));
  // Type 11 asks the registered directory.
  dir_.siteAdmin = const_cast<char*>("root@east.example");
  ovk_directory_set_pref_global(&dir_);
  EXPECT_EQ(9, ovkDomainAccess_loginid_access("root@east.example", "erin@west.example", 11));
  EXPECT_EQ(0, ovkDomainAccess_loginid_access("alice", "erin@west.example", 11));
  ovk_directory_set_pref_global(nullptr);
  ovkDomainAccess da;
  ASSERT_EQ(0, ovkDomainAccess_init(&da, "alice", 8));
  EXPECT_EQ(8, da.userType);
  EXPECT_STREQ("east.example", da.ownDomain);
  ovkDomainAccess_clear(&da);
  ASSERT_EQ(0, ovkDomainAccess_init(&da, "alice", 42));
  EXPECT_EQ(10, da.userType);
  EXPECT_EQ(143, ovkDomainAccess_init(&da, "\t", 10));
  EXPECT_EQ(101, ovkDomainAccess_init(&da, nullptr, 10));
  int err = -1;
  ovkDomainAccess* p = ovkDomainAccess_new("bob", 10, &err);
  ASSERT_NE(nullptr, p);
  ovkDomainAccess_free(&p);
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(nullptr, ovkDomainAccess_new("", 10, &err));
  EXPECT_EQ(101, err);
}

TEST_F(DomainAccess, DomainAdministratorTests) {
  Prime("primary");
  struct Row {
    const char* login;
    const char* calid;
    int want;
  } rows[] = {
      {"admin@east.example", "alice@EAST.example:cal", 1},
      {"admin", "alice:cal", 1},
      {"admin@east.example", "erin@west.example", 0},
      // The whole name must match: neither a longer login domain nor a shorter one.
      {"admin@east.example.evil", "alice@east.example", 0},
      {"admin@east.example", "alice@east", 0},
      {"admin@east.example", "", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.login) + " " + r.calid);
    EXPECT_EQ(r.want, ovkDomainAccess_calid_domainAdmin_access(r.login, r.calid));
  }
  EXPECT_EQ(0, ovkDomainAccess_calid_domainAdmin_access(nullptr, "a"));
  EXPECT_EQ(1, ovkDomainAccess_domainAdmin_access_lid_dom("admin", "EAST.example"));
  EXPECT_EQ(0, ovkDomainAccess_domainAdmin_access_lid_dom("admin", "west.example"));
  EXPECT_EQ(1, ovkDomainAccess_domainAdmin_access_domdom("a.example", "A.Example"));
  EXPECT_EQ(0, ovkDomainAccess_domainAdmin_access_domdom("a.example", nullptr));
  EXPECT_EQ(0, ovkDomainAccess_compareDomains("east", "east.example"));
  EXPECT_EQ(-1, ovkDomainAccess_compareDomains(nullptr, "east"));
}

TEST_F(DomainAccess, WithoutVirtualDomainsEverythingIsOneDomain) {
  Prime("primary", false);
  EXPECT_EQ(1, ovkDomainAccess_calid_domainAdmin_access("admin@a", "x@b"));
  EXPECT_EQ(1, ovkDomainAccess_domainAdmin_access_domdom("a", "b"));
  ovkDomainAccess da;
  ASSERT_EQ(0, ovkDomainAccess_init(&da, "alice", 11));
  EXPECT_EQ(5, da.scope);
  EXPECT_EQ(0, da.userType);
  EXPECT_EQ(0, ovkDomainAccess_scope_loginid(&da, "erin@west.example"));
  EXPECT_EQ(0, ovkDomainAccess_scope_calid(&da, "erin@west.example"));
  ovkDomainAccess_clear(&da);
  EXPECT_EQ(101, ovkDomainAccess_prime(nullptr));
}

}  // namespace
