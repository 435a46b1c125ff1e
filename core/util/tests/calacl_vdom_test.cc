// The access check with hosted domains, against a real slapd: the cross-domain rule
// and the domains' access lists, the domain scope, and administrators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calacl.h"
#include "layer_testutil.h"
#include "ovk_calid.h"
#include "ovk_directory.h"
#include "ovk_domain.h"
#include "ovk_domainaccess.h"
#include "ovk_loginid.h"
#include "slapd_fixture.h"

namespace {

using ovktest::Slapd;

const uint32_t kR = ACL_RIGHT_READ, kW = ACL_RIGHT_WRITE, kL = ACL_RIGHT_LOOKUP;

class AclHosted : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(slapd_.ok()) << slapd_.error(); }
  // Unregisters the directory before freeing it, so the global preference does not point at
  // released memory when the next test starts.
  void TearDown() override {
    ovk_directory_set_pref_global(nullptr);
    ovk_directory_free(&dir_);
  }
  // Sets east.example's domainAccess list, then builds and registers the directory.
  void Start(const char* scope, const char* domain_access = "@@d^a^r^g") {
    // An LDAP replace removes all values of the attribute, so the administrator and language
    // values are written again along with the access list. The blanks after calmasterUid= are part
    // of the value, and the administrator tests expect it to work with them.
    std::string ldif = std::string(
                           "dn: dc=east,dc=example,o=internet,o=orvalen\n"
                           "changetype: modify\n"
                           "replace: ovkExtendedDomainPrefs\n"
                           "ovkExtendedDomainPrefs: calmasterUid=  calmaster@east.example\n"
                           "ovkExtendedDomainPrefs: domainAccess=") +
                       domain_access + "\novkExtendedDomainPrefs: language=fr\n";
    std::string out;
    ASSERT_EQ(slapd_.Modify(ldif, &out), 0) << out;
    // Settings come before the prime calls and the directory. The default domain makes a bare
    // "alice" count as a user of east.example, and the site administrator lives in west.example so
    // that tests can watch it cross domains.
    cfg_.Set("local.ugldaphost", Slapd::kHost)
        .Set("local.ugldapport", std::to_string(slapd_.port()))
        .Set("local.ugldapbasedn", Slapd::kSuffix)
        .Set("local.ugldapbinddn", Slapd::kRootDn)
        .Set("local.ugldapbindcred", slapd_.root_pw())
        .Set("service.ldapretryinterval", "0")
        .Set("service.virtualdomain.support", "yes")
        .Set("service.virtualdomain.scope", scope)
        .Set("service.defaultdomain", "east.example")
        .Set("service.dcroot", Slapd::kDcRoot)
        .Set("service.schema2root", Slapd::kSchema2Root)
        .Set("local.schemaversion", "1")
        .Set("service.siteadmin.userid", "root@west.example");
    ASSERT_EQ(ovk_loginid_prime(), 0);
    ASSERT_EQ(ovkCalid_prime(), 0);
    dir_ = ovk_directory_new(3, 6, nullptr);
    ASSERT_NE(dir_, nullptr);
    // Registered globally before the domain-access setup, which also receives the directory
    // directly. Each step is an ASSERT because the later ones depend on it.
    ovk_directory_set_pref_global(dir_);
    ASSERT_EQ(ovkDomainAccess_prime(dir_), 0);
  }

  // Declared first and so destroyed last: the server outlives the settings, and TearDown has freed
  // the directory before either goes.
  Slapd slapd_;
  layertest::Config cfg_;
  ovkDirectory* dir_ = nullptr;
};

class Calendar {
 public:
  // The owner is duplicated without a null test, so a primary name is required here. No owners are
  // set, which leaves the primary owner as the only one.
  Calendar(const char* calid, const char* primary, const char* acl) {
    props_.calid = strdup(calid);
    props_.primaryowner = strdup(primary);
    props_.acl = acl_get_ace_list_from_string(acl);
  }
  ~Calendar() {
    free(props_.calid);
    free(props_.primaryowner);
    acl_misc_FreeACEList(&props_.acl);
  }
  CALDB_CALPROPS* get() { return &props_; }

 private:
  CALDB_CALPROPS props_{};
};

// The calendar lets everybody read, so a refusal can only come from the domain. The list of
// east.example names "@@d", which matches its own users and not erin.
TEST_F(AclHosted, CrossDomainRuleUsesTheDomainAccessList) {
  Start("all");
  Calendar east("bob@east.example:work", "bob@east.example", "@^a^r^g");
  EXPECT_EQ(acl_checkaccess(east.get(), "alice@east.example", nullptr, kR, 2, 0), ACL_ACCESS_GRANTED)
      << "same domain";
  EXPECT_EQ(acl_checkaccess(east.get(), "alice", nullptr, kR, 2, 0), ACL_ACCESS_GRANTED)
      << "the default domain";
  EXPECT_EQ(acl_checkaccess(east.get(), "erin@west.example", nullptr, kR, 2, 0), ACL_ACCESS_DENIED)
      << "east's list @@d^a^r^g opens nothing to west";
  EXPECT_EQ(acl_checkaccess(east.get(), "root@west.example", nullptr, kR, 2, 0), ACL_ACCESS_GRANTED)
      << "the site administrator";
}

TEST_F(AclHosted, DomainAccessListOpensAnotherDomainUnderScopeAll) {
  Start("all", "@^a^r^g");
  // Both lists must agree for a visitor from another domain. The calendar offers read and write
  // and the domain just read, so asking for both fails although read alone succeeds.
  Calendar east("bob@east.example:work", "bob@east.example", "@^a^rw^g");
  EXPECT_EQ(acl_checkaccess(east.get(), "erin@west.example", nullptr, kR, 2, 0), ACL_ACCESS_GRANTED);
  EXPECT_EQ(acl_checkaccess(east.get(), "erin@west.example", nullptr, kR | kW, 2, 0),
            ACL_ACCESS_DENIED)
      << "the domain's list grants read only";
  // A matching grant brings lookup in a calendar's own list, but not in a domain's. Here "r"
  // covers read and leaves lookup open, so the whole request is refused.
  EXPECT_EQ(acl_checkaccess(east.get(), "erin@west.example", nullptr, kR | kL, 2, 0),
            ACL_ACCESS_DENIED)
      << "in a domain's list lookup must be named";
}

TEST_F(AclHosted, PrimaryScopeKeepsOtherDomainsOut) {
  // The list would admit everybody if the scope were "all", which shows that the scope decides
  // before the list is considered.
  Start("primary", "@^a^rl^g");
  Calendar east("bob@east.example:work", "bob@east.example", "@^a^r^g");
  EXPECT_EQ(acl_checkaccess(east.get(), "erin@west.example", nullptr, kR, 2, 0), ACL_ACCESS_DENIED)
      << "whatever the domain's list says";
  EXPECT_EQ(acl_misc_checkACL(east.get(), "erin@west.example", nullptr, kR, 2), 0u);
  EXPECT_EQ(acl_checkaccess(east.get(), "alice@east.example", nullptr, kR, 2, 0), ACL_ACCESS_GRANTED);
  EXPECT_EQ(acl_misc_checkACL(east.get(), "root@west.example", nullptr, kR, 2), kR)
      << "the site administrator crosses";
  ovkDomain domain;
  // Zeroed before ovkDomain_init so that the structure starts from a known state; ovkDomain_clear
  // releases it before the last check, which passes no domain at all.
  memset(&domain, 0, sizeof domain);
  ASSERT_EQ(ovkDomain_init(&domain, "east.example", dir_), 0);
  // The same rule asked of the domain directly, without a calendar: a user of the domain and the
  // site administrator pass, the visitor does not. A missing login or domain gives 0.
  EXPECT_EQ(ovkDomain_allowAccess("erin@west.example", 0, kR, 2, &domain), 0);
  EXPECT_EQ(ovkDomain_allowAccess("alice@east.example", 0, kR, 2, &domain), 1);
  EXPECT_EQ(ovkDomain_allowAccess("root@west.example", 0, kR, 2, &domain), 1);
  EXPECT_EQ(ovkDomain_allowAccess(nullptr, 0, kR, 2, &domain), 0);
  ovkDomain_clear(&domain);
  EXPECT_EQ(ovkDomain_allowAccess("alice", 0, kR, 2, nullptr), 0);
}

TEST_F(AclHosted, AdministratorOverrideStaysInItsDomain) {
  Start("all", "@^a^rwd^g");
  // Both calendars have empty lists, so any access below comes from administration and not from an
  // entry.
  Calendar east("bob@east.example:work", "bob@east.example", "");
  Calendar west("erin@west.example:work", "erin@west.example", "");
  // calmaster@east.example administers east.example.
  EXPECT_EQ(acl_checkaccess(east.get(), "calmaster@east.example", nullptr, kR | kW, 2, 1),
            ACL_ACCESS_GRANTED);
  EXPECT_EQ(acl_checkaccess(west.get(), "calmaster@east.example", nullptr, kR | kW, 2, 1),
            ACL_ACCESS_DENIED)
      << "no override across domains";
  // An extra identity must not open a side path: the result stays the same as without it.
  array_t* extra = layertest::Strings({"helpers"});
  EXPECT_EQ(acl_checkaccess(west.get(), "calmaster@east.example", extra, kR, 2, 1),
            ACL_ACCESS_DENIED);
  strarray_free_and_destroy(&extra);
  west.get()->access |= CALDB_CALPROPS_DISABLED;
  // The disabled state is reported ahead of the denial, so the code differs from the one above
  // although access fails both times.
  EXPECT_EQ(acl_checkaccess(west.get(), "calmaster@east.example", nullptr, kR, 2, 1),
            ACL_ACCESS_DISABLED);
  EXPECT_EQ(acl_checkaccess(west.get(), "root@west.example", nullptr, kR, 2, 0), ACL_ACCESS_GRANTED)
      << "the site administrator, also for a disabled calendar";
  // Reopens the calendar, otherwise the command checks below would fail for the wrong reason.
  west.get()->access = 0;
  // Command 16 needs delete. No override flag is passed here, yet the administrator passes in its
  // own domain, while alice fails because the list is empty.
  EXPECT_EQ(acl_misc_checkaccess_command(east.get(), "calmaster@east.example", nullptr, 16), 1);
  EXPECT_EQ(acl_misc_checkaccess_command(west.get(), "calmaster@east.example", nullptr, 16), 0);
  EXPECT_EQ(acl_misc_checkaccess_command(west.get(), "root@west.example", nullptr, 16), 1);
  EXPECT_EQ(acl_misc_checkaccess_command(east.get(), "alice@east.example", nullptr, 16), 0);
}

TEST_F(AclHosted, AdminRightsAndWhoArrays) {
  Start("all");
  EXPECT_EQ(acl_checkadmin_rights("calmaster@east.example", "east.example"), ACL_ADMIN_YES);
  EXPECT_EQ(acl_checkadmin_rights("calmaster@east.example", "west.example"), ACL_ADMIN_NO);
  EXPECT_EQ(acl_checkadmin_rights("root@west.example", "east.example"), ACL_ADMIN_YES);
  EXPECT_EQ(acl_checkadmin_rights("alice@east.example", "east.example"), ACL_ADMIN_NO);

  // Folds the error code and the entries into one string, so a single comparison covers both the
  // content and the order. The error starts at -1, which shows up if the call never sets it.
  auto who = [](const char* login, const char* domain, const char* primary,
                std::vector<std::string> owners) {
    array_t* o = layertest::Strings(owners);
    int error = -1;
    array_t* list = acl_setup_who_array(login, domain, primary, o, &error);
    std::string out = "err=" + std::to_string(error);
    for (unsigned int i = 0; i < array_count(list); i++)
      out += std::string(" ") + strarray_elementat(list, i);
    strarray_free_and_destroy(&list);
    strarray_free_and_destroy(&o);
    return out;
  };
  // Order runs from the login to its domain, the owner forms, "@@d" for a shared domain, and "@"
  // last. The primary owner matches despite the capitals and counts as an owner too, so both "@@p"
  // and "@@o" appear.
  EXPECT_EQ(who("alice@east.example", "east.example", "ALICE@east.example", {}),
            "err=0 alice@east.example @east.example @@p @@o @@d @");
  // A bare login gets the suffix of the default domain, which is not west.example, so "@@d" is
  // absent. "Alice" among the owners matches ignoring case and yields "@@o" without "@@p".
  EXPECT_EQ(who("alice", "west.example", nullptr, {"x", "Alice"}),
            "err=0 alice @east.example @@o @");
  EXPECT_EQ(who("erin@west.example", "east.example", nullptr, {}),
            "err=0 erin@west.example @west.example @@n @");
  EXPECT_EQ(who(nullptr, "east.example", nullptr, {}), "err=101");
}

TEST_F(AclHosted, AccessStringsOfADomain) {
  Start("all");
  struct Row {
    const char* login;
    int command;
    uint32_t mask;
    const char* text;
    int allowed;
  };
  // A nonzero mask takes the place of the command's rights: command 0 needs read, yet with lookup
  // as the mask an entry granting only "l" is enough. Order matters as in calendar lists: the
  // denial of write blocks erin when it comes first and has no effect after the grant. The
  // domain's administrator passes even with empty text.
  const Row rows[] = {
      {"alice@east.example", 0, 0, "@@d^a^r^g", 1},
      {"alice@east.example", 1, 0, "@@d^a^r^g", 0},
      {"alice@east.example", 0, kL, "@@d^a^r^g", 0},
      {"alice@east.example", 0, kL, "@@d^a^l^g", 1},
      {"erin@west.example", 0, 0, "@@d^a^r^g", 0},
      {"erin@west.example", 0, 0, "@west.example^a^r^g", 1},
      {"erin@west.example", 0, kR | kW, "erin@west.example^a^w^d;@^a^rw^g", 0},
      {"erin@west.example", 0, kR | kW, "@^a^rw^g;erin@west.example^a^w^d", 1},
      {"calmaster@east.example", 1, 0, "", 1},
      {"alice@east.example", 0, 0, "nonsense", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.login) + " " + r.text);
    EXPECT_EQ(acl_check_access_string(r.login, r.command, r.mask, 2, nullptr, "east.example",
                                      nullptr, r.text),
              r.allowed);
  }
}

}  // namespace
