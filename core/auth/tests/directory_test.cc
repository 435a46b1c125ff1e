// The preferences directory with hosted domains (DC tree, default domain east.example).

#include "ovk_directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dirtest.h"
#include "ovk_loginid.h"

namespace {

using ::testing::HasSubstr;
using ovktest::Slapd;

// Takes ownership of a returned string and frees it after copying. Null becomes "(none)", which
// the tables below use for a missing result.
std::string Take(char* s) {
  std::string out = s ? s : "(none)";
  free(s);
  return out;
}

// Each test gets its own slapd and configuration, so a test may change directory entries or
// settings without affecting the next. SetUp() only prepares the settings; the directory is opened
// by the test, after any settings of its own.
class DirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(slapd_.ok()) << slapd_.error();
    cfg_.Directory(slapd_).Hosted(1).Set("service.siteadmin.userid", "root@east.example");
    // Priming reads the default domain, so it has to follow the settings above.
    ASSERT_EQ(0, ovk_loginid_prime());
  }
  void TearDown() override {
    // The global is reset first, so that it does not point at a freed directory. Tests that never
    // call Open() get here with dir_ null, which the release accepts.
    ovk_directory_set_pref_global(nullptr);
    ovk_directory_free(&dir_);
  }
  // Opens a directory of type 6 without a caller's map and registers it as the global one, which
  // the administrator checks use because they take no directory argument. The result may be null,
  // so tests assert it before going on.
  ovkDirectory* Open() {
    dir_ = ovk_directory_new(3, 6, nullptr);
    ovk_directory_set_pref_global(dir_);
    return dir_;
  }

  Slapd slapd_;
  dirtest::Config cfg_;
  ovkDirectory* dir_ = nullptr;
};

TEST_F(DirectoryTest, BuildsItsDomainMapAndConnection) {
  ASSERT_NE(nullptr, Open());
  EXPECT_EQ(100, ovk_directory_is_virtual_domain(dir_));
  EXPECT_EQ(6, ovk_directory_type(dir_));
  EXPECT_EQ(3, dir_->tag);
  EXPECT_EQ(1, dir_->schemaVersion);
  // No map was passed in, so the directory built one and must release it itself.
  EXPECT_EQ(1, dir_->ownsDomainMap);
  EXPECT_NE(nullptr, dir_->domainMap);
  EXPECT_NE(nullptr, ovk_directory_get_ldapPool(dir_));
  EXPECT_STREQ(Slapd::kDcRoot, ovk_directory_get_dcroot(dir_));
  // With no scope configured the value is 6; "SELECT" gives 7 in a later test.
  EXPECT_EQ(6, dir_->scope);
  EXPECT_STRNE("", dir_->hostName);
  EXPECT_EQ(dir_, ovk_directory_get_pref_global());
  // A null directory gives 101, which is also the plain "no" of ovk_directory_is_virtual_domain().
  EXPECT_EQ(101, ovk_directory_type(nullptr));
  EXPECT_EQ(101, ovk_directory_is_virtual_domain(nullptr));
}

// A login without "@" is looked up in the default domain, and the result is the people subtree
// under the domain's organisation. An unknown domain and an empty login both return null but
// differ in the error code.
TEST_F(DirectoryTest, UserSubtreesOfLoginsAndDomains) {
  ASSERT_NE(nullptr, Open());
  struct Row {
    const char* login;
    int err;
    const char* dn;
  } rows[] = {
      {"alice", 0, "ou=People,o=east.example,o=orvalen"},
      {"erin@west.example", 0, "ou=People,o=west.example,o=orvalen"},
      {"erin%west.example", 0, "ou=People,o=east.example,o=orvalen"},  // "%" is no separator
      {"nina@north.example", -1, "(none)"},  // a schema 2 domain: not in this map
      {"", 134, "(none)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.login);
    // -9 is not among the expected codes, so a call that leaves err unwritten fails the check. The
    // usual start of -1 would hide that in the nina row.
    int err = -9;
    EXPECT_EQ(r.dn, Take(ovk_directory_get_user_osiDn(dir_, r.login, &err)));
    EXPECT_EQ(r.err, err);
  }
  int err = 0;
  EXPECT_EQ("(none)", Take(ovk_directory_get_domain_osiDn(dir_, nullptr, &err)));
  EXPECT_EQ(101, err);
  EXPECT_EQ("(none)", Take(ovk_directory_get_user_osiDn(nullptr, "alice", &err)));
  EXPECT_EQ(101, err);
  // This DN is built from the text alone: each label of "a.b" becomes a dc in front of the domain
  // root, although the directory has no such domain.
  EXPECT_EQ("dc=a,dc=b,o=internet,o=orvalen", Take(ovk_directory_get_dcdn_domain(dir_, "a.b")));
  EXPECT_EQ("(none)", Take(ovk_directory_get_dcdn_domain(dir_, nullptr)));
}

TEST_F(DirectoryTest, DomainOfAUserDn) {
  ASSERT_NE(nullptr, Open());
  DomainHandle* h = nullptr;
  int err = -1;
  // A result of 1 comes with a handle that the caller must give back with dmap_release_domain().
  EXPECT_EQ(1, ovk_directory_get_domain_entry_by_userdn(
                   dir_, "uid=alice,ou=People,o=east.example,o=orvalen", &h, &err));
  ASSERT_NE(nullptr, h);
  EXPECT_STREQ("east.example", dmap_get_canonical_name(h));
  dmap_release_domain(h);
  // This DN lies directly under the base and so in no domain. The call also sets h to null, so the
  // handle released above is not left in it.
  EXPECT_EQ(0, ovk_directory_get_domain_entry_by_userdn(dir_, "uid=alice,ou=People,o=orvalen",
                                                        &h, &err));
  EXPECT_EQ(nullptr, h);
  EXPECT_EQ(0, ovk_directory_get_domain_entry_by_userdn(dir_, "not a dn", &h, &err));
  // The handle argument may be null.
  EXPECT_EQ(0, ovk_directory_get_domain_entry_by_userdn(dir_, "uid=a,o=b", nullptr, &err));
}

TEST_F(DirectoryTest, SiteAdministratorAndAdministrators) {
  EXPECT_EQ(0, ovk_directory_login_is_site_admin("root@east.example"));  // none registered
  ASSERT_NE(nullptr, Open());
  // The list is set after the directory was opened and still takes effect, so it is not a value
  // stored at opening. The two blanks between the names do no harm.
  cfg_.Set("service.http.admins", "bob@east.example  carol@west.example");
  struct Row {
    const char* login;
    int site_admin;
    int admin;
  } rows[] = {
      {"root@east.example", 1, 1},
      {"ROOT@East.Example", 1, 1},
      {"root", 0, 0},  // compared as given, not parsed
      {"bob@east.example", 0, 1},
      {"BOB@EAST.example", 0, 1},
      {"carol@west.example", 0, 1},
      {"bob@east.exampl", 0, 0},
      {"bo", 0, 0},
      {"calmaster@east.example", 0, 1},  // the domain's calendar master
      {"calmaster@west.example", 0, 0},
      {"", 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.login);
    EXPECT_EQ(r.site_admin, ovk_directory_login_is_site_admin(r.login));
    EXPECT_EQ(r.admin, ovk_directory_login_is_administrator(r.login));
  }
  EXPECT_EQ(0, ovk_directory_login_is_administrator(nullptr));
  // 1 means equal here, the reverse of strcmp(), and a null login equals nothing.
  EXPECT_EQ(1, ovk_directory_compare_logins("A", "a"));
  EXPECT_EQ(0, ovk_directory_compare_logins("A", nullptr));
}

TEST_F(DirectoryTest, SearchDomainsUnderTheSelectScope) {
  // The scope is stored in the directory when it is opened, so it has to be set before Open().
  cfg_.Set("service.virtualdomain.scope", "SELECT");
  ASSERT_NE(nullptr, Open());
  EXPECT_EQ(7, dir_->scope);
  int err = -1;
  array_t* list = ovk_directory_get_domain_search_byLogin(dir_, "alice", &err);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(0, err);
  // The login's own domain comes first and its search domains follow: east.example, then
  // west.example.
  ASSERT_EQ(2u, array_count(list));
  EXPECT_STREQ("east.example", ovkDomain_getDomainName(static_cast<ovkDomain*>(array_elementat(list, 0))));
  EXPECT_STREQ("o=west.example,o=orvalen",
               ovkDomain_getNameSpaceDn(static_cast<ovkDomain*>(array_elementat(list, 1))));
  // The list belongs to the caller; the release also sets the pointer to null.
  ovk_directory_domain_list_free(&list);
  EXPECT_EQ(nullptr, list);

  // A domain without search domains searches itself.
  list = ovk_directory_get_domain_search_byLogin(dir_, "erin@west.example", &err);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(1u, array_count(list));
  ovk_directory_domain_list_free(&list);

  // A search domain that cannot be built fails the whole list.
  ASSERT_EQ(0, slapd_.Modify("dn: dc=east,dc=example,o=internet,o=orvalen\n"
                             "changetype: modify\n"
                             "add: ovkDomainNames\n"
                             "ovkDomainNames: nowhere.example\n"));
  // The open directory sees the new value without a refresh. Although east.example and
  // west.example can still be built, the result is null and not a shorter list.
  EXPECT_EQ(nullptr, ovk_directory_get_domain_search_byLogin(dir_, "alice", &err));
  EXPECT_EQ(148, err);
  // The same code is given when the login's own domain is the unknown one.
  EXPECT_EQ(nullptr, ovk_directory_get_domain_search_byLogin(dir_, "x@nowhere.example", &err));
  EXPECT_EQ(148, err);
  EXPECT_EQ(nullptr, ovk_directory_get_domain_search_byLogin(dir_, nullptr, &err));
  EXPECT_EQ(101, err);
}

TEST_F(DirectoryTest, OtherScopesSearchTheLoginsDomainOnly) {
  cfg_.Set("service.virtualdomain.scope", "all");
  ASSERT_NE(nullptr, Open());
  // "all" gives the same 6 as no setting. The list below therefore has one entry, although
  // east.example has a search domain.
  EXPECT_EQ(6, dir_->scope);
  int err = -1;
  array_t* list = ovk_directory_get_domain_search_byLogin(dir_, "alice", &err);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(1u, array_count(list));
  ovk_directory_domain_list_free(&list);
}

TEST_F(DirectoryTest, CalendarEnabledDomains) {
  ASSERT_NE(nullptr, Open());
  EXPECT_EQ(1, ovk_directory_domainIsCalendarEnabled(dir_, "alice", nullptr));
  EXPECT_EQ(1, ovk_directory_domainIsCalendarEnabled(dir_, nullptr, "east.example"));
  EXPECT_EQ(0, ovk_directory_domainIsCalendarEnabled(dir_, nullptr, "west.example"));
  // When both are given, the login decides: west.example is not enabled, so naming east.example
  // does not help.
  EXPECT_EQ(0, ovk_directory_domainIsCalendarEnabled(dir_, "erin@west.example", "east.example"));
  // Unknown domains and missing arguments also give 0, so a caller cannot tell a failure from a
  // domain that is not enabled.
  EXPECT_EQ(0, ovk_directory_domainIsCalendarEnabled(dir_, nullptr, "nowhere.example"));
  EXPECT_EQ(0, ovk_directory_domainIsCalendarEnabled(dir_, nullptr, nullptr));
  EXPECT_EQ(0, ovk_directory_domainIsCalendarEnabled(nullptr, "alice", nullptr));

  int err = -1;
  // The argument is a domain name such as "west.example", not a DN. The caller owns the returned
  // domain and frees it.
  ovkDomain* d = ovkDirectory_getDomain_byDomainDn(dir_, "west.example", &err);
  ASSERT_NE(nullptr, d);
  EXPECT_STREQ("o=west.example,o=orvalen", ovkDomain_getNameSpaceDn(d));
  ovkDomain_free(&d);
  d = ovkDirectory_getDomain_byLoginId(dir_, "alice", &err);
  ASSERT_NE(nullptr, d);
  EXPECT_STREQ("east.example", ovkDomain_getDomainName(d));
  ovkDomain_free(&d);
  EXPECT_EQ(nullptr, ovkDirectory_getDomain_byDomainDn(dir_, nullptr, &err));
  EXPECT_EQ(101, err);
}

TEST_F(DirectoryTest, RefreshRereadsTheSettings) {
  ASSERT_NE(nullptr, Open());
  EXPECT_EQ(1, ovk_directory_login_is_site_admin("root@east.example"));
  cfg_.Set("service.siteadmin.userid", "boss@east.example");
  cfg_.Set("service.defaultdomain", "west.example");
  // The directory still answers from the values it stored when it was opened; the new settings
  // count only after the refresh.
  EXPECT_EQ(1, ovk_directory_login_is_site_admin("root@east.example"));
  // The refresh takes no argument and reaches dir_ through the registered global.
  ovk_directory_cache_refresh();
  EXPECT_EQ(0, ovk_directory_login_is_site_admin("root@east.example"));
  EXPECT_EQ(1, ovk_directory_login_is_site_admin("boss@east.example"));
  EXPECT_STREQ("west.example", dir_->defaultDomain);
  ovkLoginId lid;
  // The refresh also reached the login id part: "alice" is now completed with west.example without
  // another priming call.
  ASSERT_EQ(0, ovk_loginid_init(&lid, "alice", nullptr, nullptr, nullptr));
  EXPECT_STREQ("west.example", ovk_loginid_get_domain(&lid));
}

TEST_F(DirectoryTest, NoDefaultDomainMeansNoDirectory) {
  // A new configuration takes the place of the fixture's, so the default domain set in SetUp() is
  // gone while hosted domains are on.
  dirtest::Config cfg;
  cfg.Directory(slapd_).Set("service.virtualdomain.support", "yes");
  EXPECT_EQ(nullptr, ovk_directory_new(3, 6, nullptr));
  ovkDirectory d;
  // ovk_directory_new() shows this failure only as null; initialising the caller's own object
  // gives the code, 132. Clearing must work after the failure.
  EXPECT_EQ(132, ovk_directory_init(&d, 3, 6, nullptr));
  ovk_directory_clear(&d);
}

TEST_F(DirectoryTest, ACallersMapIsKeptWhenTheServersAreTheSame) {
  ASSERT_NE(nullptr, Open());
  ovkDirectory* second = ovk_directory_new(3, 6, dir_->domainMap);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(dir_->domainMap, second->domainMap);
  // Both directories share one map, but only the first owns it. The second therefore has to be
  // released without freeing the map.
  EXPECT_EQ(0, second->ownsDomainMap);
  ovk_directory_free(&second);
  // The first directory's map survived the second's release.
  int err = -1;
  EXPECT_EQ("ou=People,o=east.example,o=orvalen",
            Take(ovk_directory_get_domain_osiDn(dir_, "east.example", &err)));
}

TEST_F(DirectoryTest, ADomainMapThatCannotBeBuiltEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The root is set but has no entry in the directory. Opening then ends the process with 70
  // instead of returning null, so the call has to run in a child process.
  cfg_.Set("service.dcroot", "o=absent,o=orvalen");
  EXPECT_EXIT(ovk_directory_new(3, 6, nullptr), ::testing::ExitedWithCode(70),
              HasSubstr("Fatal error 70: ovkDirectory : Error =>  : Cannot initialize domain map: "
                        "cannot read the domain root o=absent,o=orvalen"));
}

TEST_F(DirectoryTest, AnUnreachableDirectoryEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The port is meant to have no listener, so connecting fails although the fixture's slapd is
  // running.
  cfg_.Set("local.ugldapport", std::to_string(ovktest::FreeLoopbackPort()));
  EXPECT_EXIT(ovk_directory_new(3, 6, nullptr), ::testing::ExitedWithCode(70),
              HasSubstr("Fatal error 70: ovkLdapServer: Unable to connect to ldap server : "
                        "127.0.0.1"));
}

// Hosted domains are on and a default domain is set, but no domain root is. This returns null and
// the process goes on, unlike a root that is set and cannot be read.
TEST_F(DirectoryTest, NoRootForTheMapIsAConfigurationError) {
  dirtest::Config cfg;
  cfg.Directory(slapd_).Set("service.virtualdomain.support", "yes").Set("service.defaultdomain",
                                                                       "east.example");
  EXPECT_EQ(nullptr, ovk_directory_new(3, 6, nullptr));
}

}  // namespace
