// The directory without hosted domains, and the authentication kind.

#include "ovk_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dirtest.h"
#include "ovk_domain.h"

namespace {

using ovktest::Slapd;

// Takes over a string returned by the directory calls: copies it, frees it and turns null into
// "(none)", so a result can be compared in one expression. free() accepts the null.
std::string Take(char* s) {
  std::string out = s ? s : "(none)";
  free(s);
  return out;
}

class DirectoryLegacyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(slapd_.ok()) << slapd_.error();
    // Only the server settings are made. With service.virtualdomain.support unset, the directory
    // opens without hosted domains.
    cfg_.Directory(slapd_);
  }
  Slapd slapd_;
  dirtest::Config cfg_;
};

TEST_F(DirectoryLegacyTest, NoDomainMapAndOneImplicitDomain) {
  ovkDirectory* dir = ovk_directory_new(3, 6, nullptr);
  ASSERT_NE(nullptr, dir);
  EXPECT_EQ(101, ovk_directory_is_virtual_domain(dir));
  EXPECT_EQ(nullptr, dir->domainMap);
  EXPECT_EQ(0, dir->schemaVersion);
  int err = -1;
  EXPECT_EQ("o=orvalen", Take(ovk_directory_get_user_osiDn(dir, "alice@east.example", &err)));
  EXPECT_EQ(0, err);
  EXPECT_EQ(1, ovk_directory_domainIsCalendarEnabled(dir, "anyone", nullptr));

  // The search list still has one entry, a domain without a name whose namespace is the base DN.
  // Asking it for an attribute gives 149.
  array_t* list = ovk_directory_get_domain_search_byLogin(dir, "alice", &err);
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(1u, array_count(list));
  auto* d = static_cast<ovkDomain*>(array_elementat(list, 0));
  EXPECT_EQ(nullptr, ovkDomain_getDomainName(d));
  EXPECT_STREQ("o=orvalen", ovkDomain_getNameSpaceDn(d));
  EXPECT_EQ(0, ovkDomain_virtualDomainMode(d));
  EXPECT_EQ(nullptr, ovkDomain_getAttribute(d, 54, &err));
  EXPECT_EQ(149, err);
  ovk_directory_domain_list_free(&list);

  DomainHandle* h = nullptr;
  // The result 0 means that no domain was found for this DN.
  EXPECT_EQ(0, ovk_directory_get_domain_entry_by_userdn(dir, "uid=alice,ou=People,o=orvalen", &h,
                                                        &err));
  ovk_directory_free(&dir);
  EXPECT_EQ(nullptr, dir);
  // The first call set the pointer to null, so this one must do nothing.
  ovk_directory_free(&dir);
}

TEST_F(DirectoryLegacyTest, AuthenticationDirectoryFallsBackToTheUserGroupServer) {
  ovkDirectory* dir = ovk_directory_new(3, 5, nullptr);
  ASSERT_NE(nullptr, dir);
  EXPECT_EQ(5, ovk_directory_type(dir));
  // No authentication server is configured, so a directory of type 5 still connects through the
  // server of kind 1.
  EXPECT_EQ(1, dir->ldapServer.kind);
  EXPECT_NE(nullptr, ovk_directory_get_ldapPool(dir));
  ovk_directory_set_auth_global(dir);
  EXPECT_EQ(dir, ovk_directory_get_auth_global());
  // The global is reset before the directory is freed, or it would keep pointing at released
  // memory.
  ovk_directory_set_auth_global(nullptr);
  ovk_directory_free(&dir);
}

// 10 means the same server and 11 a different one. A missing authentication host and a port of "0"
// count as the user/group server's own, and host names are compared without regard to case.
TEST(DirectorySamePrefAuth, ComparesHostsAndPorts) {
  struct Row {
    const char* auth_host;
    const char* auth_port;
    const char* ug_host;
    const char* ug_port;
    int want;
  } rows[] = {
      {nullptr, "389", "ldap.example", "389", 10},
      {"ldap.example", "0", "ldap.example", "389", 10},
      {"ldap.example", "389", "LDAP.example", "389", 10},
      {"ldap.example", "389", "ldap.example", "390", 11},
      {"auth.example", "389", "ldap.example", "389", 11},
  };
  for (const auto& r : rows) {
    // Each row gets its own configuration, so the row without an authentication host really runs
    // with that key unset.
    dirtest::Config cfg;
    if (r.auth_host) cfg.Set("local.authldaphost", r.auth_host);
    cfg.Set("local.authldapport", r.auth_port).Set("local.ugldapport", r.ug_port);
    cfg.Set("local.ugldaphost", r.ug_host);
    EXPECT_EQ(r.want, ovk_directory_same_prefauth_ldap());
  }
}

TEST(DirectoryAdminToolSwitch, ReturnsItsArgument) {
  int x = 0;
  // The argument comes back untouched, so the address of an int will do in place of a directory.
  EXPECT_EQ(&x, ovk_directory_set_adminTool_switch_on(&x));
  EXPECT_EQ(nullptr, ovk_directory_set_adminTool_switch_off(nullptr));
  EXPECT_EQ(&x, ovk_directory_set_adminTool_switch_off(&x));
  EXPECT_EQ(101, ovk_directory_init(nullptr, 3, 6, nullptr));
  EXPECT_EQ(101, ovk_directory_set_dmap(nullptr));
}

}  // namespace
