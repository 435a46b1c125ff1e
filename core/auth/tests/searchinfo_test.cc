#include "ovk_searchinfo.h"

#include <ldap.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dirtest.h"
#include "ovk_directory.h"
#include "ovk_loginid.h"

namespace {

using ovktest::Slapd;

std::string Str(const char* s) { return s ? s : "(none)"; }

class SearchInfo : public ::testing::Test {
 protected:
  void SetUp() override { cfg_.Hosted(1); }
  dirtest::Config cfg_;
};

TEST_F(SearchInfo, EveryTypeBringsItsBaseScopeAndFilter) {
  struct Row {
    int type;
    const char* base;
    const char* arg;
    int rc;
    const char* want_base;
    int scope;
    const char* filter;
  } rows[] = {
      {2, "east.example", nullptr, 0, "dc=east,dc=example,o=internet,o=orvalen", LDAP_SCOPE_BASE,
       "(objectclass=inetDomain)"},
      {4, nullptr, nullptr, 0, Slapd::kDcRoot, LDAP_SCOPE_SUBTREE,
       "(&(objectclass=inetDomain)(dc=*))"},
      {6, nullptr, "o=east.example,o=orvalen", 0, Slapd::kDcRoot, LDAP_SCOPE_SUBTREE,
       "(&(objectclass=inetDomain)(inetdomainbasedn=o=east.example,o=orvalen))"},
      {8, nullptr, "o=orvalen", 0, Slapd::kDcRoot, LDAP_SCOPE_SUBTREE,
       "(&(objectclass=inetDomain)(inetdomainbasedn=*o=orvalen))"},
      {10, nullptr, "north.example", 0, Slapd::kSchema2Root, LDAP_SCOPE_SUBTREE,
       "(&(objectclass=organization)(vornpreferreddomain=north.example))"},
      {12, "uid=bob,ou=People,o=orvalen", nullptr, 0, "uid=bob,ou=People,o=orvalen",
       LDAP_SCOPE_BASE, "(objectclass=*)"},
      {13, Slapd::kPeople, "bob", 0, Slapd::kPeople, LDAP_SCOPE_SUBTREE, "(uid=bob)"},
      {6, nullptr, nullptr, 167, Slapd::kDcRoot, LDAP_SCOPE_SUBTREE, nullptr},
      {3, "x", nullptr, -1, nullptr, 0, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.type);
    ovkLdapSearchInfo si;
    char* args[] = {const_cast<char*>(r.arg), nullptr};
    EXPECT_EQ(r.rc, ovkLdapSearchInfo_init(&si, r.type, r.base, nullptr, r.arg ? args : nullptr));
    EXPECT_EQ(Str(r.want_base), Str(ovkLdapSearchInfo_getSBase(&si)));
    EXPECT_EQ(Str(r.filter), Str(ovkLdapSearchInfo_getFilter(&si)));
    if (r.rc == 0) {
      EXPECT_EQ(r.scope, si.scope);
    }
    EXPECT_EQ(0, si.sizeLimit);
    ovkLdapSearchInfo_clear(&si);
  }
}

TEST_F(SearchInfo, HostileValuesAreMatchedLiterally) {
  struct Row {
    const char* value;
    const char* filter;
  } rows[] = {
      {"*", "(uid=\\2a)"},
      {"a)(uid=*", "(uid=a\\29\\28uid=\\2a)"},
      {"x)(|(objectclass=*", "(uid=x\\29\\28|\\28objectclass=\\2a)"},
      {"back\\slash", "(uid=back\\5cslash)"},
      {"already\\2a", "(uid=already\\5c2a)"},
      {"", "(uid=)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.value);
    ovkLdapSearchInfo si;
    char* args[] = {const_cast<char*>(r.value), nullptr};
    ASSERT_EQ(0, ovkLdapSearchInfo_init(&si, 13, Slapd::kPeople, nullptr, args));
    EXPECT_STREQ(r.filter, ovkLdapSearchInfo_getFilter(&si));
    ovkLdapSearchInfo_clear(&si);
  }
}

TEST_F(SearchInfo, ConfiguredTemplatesAndTheirPlaceholders) {
  struct Row {
    const char* templ;
    int rc;
    const char* filter;
  } rows[] = {
      {"(&(objectclass=inetDomain)(dc=%U)(x=%V))", 0, "(&(objectclass=inetDomain)(dc=a\\2a)(x=b))"},
      {"(dc=%s)", 167, nullptr},  // "%s" takes no value in template 1
      {"(dc=%V%V)", 0, "(dc=bb)"},
      {"(dc=%x)", 153, nullptr},
      {"(dc=%", 153, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.templ);
    cfg_.Set("local.lookupldap.dcdomain.search", r.templ);
    ovkLdapSearchInfo si;
    char* args[] = {const_cast<char*>("a*"), const_cast<char*>("b"), nullptr};
    EXPECT_EQ(r.rc, ovkLdapSearchInfo_init(&si, 2, "east.example", nullptr, args));
    EXPECT_EQ(Str(r.filter), Str(ovkLdapSearchInfo_getFilter(&si)));
    ovkLdapSearchInfo_clear(&si);
  }
  cfg_.Set("local.lookupldap.dcdomain.search", "(" + std::string(254, 'x') + ")");
  ovkLdapSearchInfo si;
  EXPECT_EQ(152, ovkLdapSearchInfo_init(&si, 2, "east.example", nullptr, nullptr));
  EXPECT_EQ(nullptr, ovkLdapSearchInfo_getFilter(&si));
  ovkLdapSearchInfo_clear(&si);
  cfg_.Set("local.lookupldap.dcdomain.search", "(" + std::string(253, 'x') + ")");
  EXPECT_EQ(0, ovkLdapSearchInfo_init(&si, 2, "east.example", nullptr, nullptr));
  ovkLdapSearchInfo_clear(&si);
}

TEST_F(SearchInfo, TemplatesByNumber) {
  EXPECT_STREQ("(objectclass=*)", ovk_vdom_get_ldapFilterTemplate(11, nullptr));
  EXPECT_STREQ("(uid=%U)", ovk_vdom_get_ldapFilterTemplate(14, "bob"));  // no directory
  EXPECT_EQ(nullptr, ovk_vdom_get_ldapFilterTemplate(13, nullptr));
  ovkLdapSearchInfo si = {};
  EXPECT_EQ(151, ovkLdapSearchInfo_makeFilter(&si, 13, nullptr));
  int err = 0;
  EXPECT_EQ(nullptr, ovkLdapSearchInfo_getFilterArgUType(14, nullptr, 0, &err));
  EXPECT_EQ(150, err);
  char* one[] = {const_cast<char*>("a"), nullptr};
  EXPECT_EQ(nullptr, ovkLdapSearchInfo_getFilterArgVType(14, one, 0, &err));
  EXPECT_EQ(0, err);
  EXPECT_STREQ("a", ovkLdapSearchInfo_getFilterArgSType(9, one, 3, &err));
  EXPECT_EQ(nullptr, ovkLdapSearchInfo_getFilterArgSType(14, one, 0, &err));
}

TEST_F(SearchInfo, DcTreeDnOfADomainName) {
  char* dn = ovkLdapSearchInfo_util_DnFromDns("a.b.c");
  EXPECT_STREQ("dc=a,dc=b,dc=c,o=internet,o=orvalen", dn);
  free(dn);
  EXPECT_EQ(nullptr, ovkLdapSearchInfo_util_DnFromDns("dc=a,dc=b"));
  EXPECT_EQ(nullptr, ovkLdapSearchInfo_util_DnFromDns(nullptr));
  // A name that gives no DN is taken as the base itself.
  ovkLdapSearchInfo si;
  ASSERT_EQ(0, ovkLdapSearchInfo_init(&si, 2, "o=given,o=orvalen", nullptr, nullptr));
  EXPECT_STREQ("o=given,o=orvalen", ovkLdapSearchInfo_getSBase(&si));
  ovkLdapSearchInfo_clear(&si);
}

TEST(SearchInfoNoHostedDomains, RootsBecomeABlank) {
  dirtest::Config cfg;
  cfg.Set("service.dcroot", Slapd::kDcRoot);
  EXPECT_EQ(nullptr, ovkLdapSearchInfo_util_DnFromDns("a.b"));
  ovkLdapSearchInfo si;
  ASSERT_EQ(0, ovkLdapSearchInfo_init(&si, 4, nullptr, nullptr, nullptr));
  EXPECT_STREQ(" ", ovkLdapSearchInfo_getSBase(&si));
  EXPECT_EQ(LDAP_SCOPE_SUBTREE, si.scope);
  ovkLdapSearchInfo_clear(&si);
  char* attrs[] = {nullptr};
  ASSERT_EQ(0, ovkLdapSearchInfo_init(&si, 12, "", attrs, nullptr));
  EXPECT_EQ(nullptr, ovkLdapSearchInfo_getSBase(&si));
  EXPECT_EQ(nullptr, ovkLdapSearchInfo_getReturnAttrs(&si));
  ovkLdapSearchInfo* p = &si;
  ovkLdapSearchInfo_free(&p);
  EXPECT_EQ(nullptr, p);
}

// The user filter of a domain comes from its directory entry.
TEST(SearchInfoWithLogin, DomainFilterAndUserSubtree) {
  Slapd slapd;
  ASSERT_TRUE(slapd.ok()) << slapd.error();
  ASSERT_EQ(0, slapd.Modify("dn: dc=east,dc=example,o=internet,o=orvalen\n"
                            "changetype: modify\n"
                            "add: inetDomainSearchFilter\n"
                            "inetDomainSearchFilter: (&(uid=%U)(ovkStatus=%V))\n"));
  dirtest::Config cfg;
  cfg.Directory(slapd).Hosted(1);
  ASSERT_EQ(0, ovk_loginid_prime());
  ovkLdapSearchInfo si;
  char* args[] = {const_cast<char*>("alice"), const_cast<char*>("act*"), nullptr};
  EXPECT_EQ(101, ovkLdapSearchInfo_initWithLogin(&si, 13, "alice", nullptr, args));  // no directory
  EXPECT_EQ(nullptr, si.login) << "a failed description keeps no login copy";
  EXPECT_EQ(-1, ovkLdapSearchInfo_reInitWithLogin(&si, 99, "alice", nullptr, args));
  EXPECT_EQ(nullptr, si.login);

  ovkDirectory* dir = ovk_directory_new(3, 6, nullptr);
  ASSERT_NE(nullptr, dir);
  ovk_directory_set_pref_global(dir);
  ASSERT_EQ(0, ovkLdapSearchInfo_initWithLogin(&si, 13, "alice", nullptr, args));
  EXPECT_STREQ("ou=People,o=east.example,o=orvalen", ovkLdapSearchInfo_getSBase(&si));
  EXPECT_STREQ("(&(uid=alice)(ovkStatus=act\\2a))", ovkLdapSearchInfo_getFilter(&si));
  ovkLdapSearchInfo_clear(&si);
  // A domain without its own filter: the built-in one.
  ASSERT_EQ(0, ovkLdapSearchInfo_initWithLogin(&si, 13, "erin@west.example", nullptr, args));
  EXPECT_STREQ("ou=People,o=west.example,o=orvalen", ovkLdapSearchInfo_getSBase(&si));
  EXPECT_STREQ("(uid=alice)", ovkLdapSearchInfo_getFilter(&si));
  ovkLdapSearchInfo_clear(&si);
  EXPECT_EQ(-1, ovkLdapSearchInfo_initWithLogin(&si, 13, "x@nowhere.example", nullptr, args));
  ovkLdapSearchInfo_clear(&si);
  ovk_directory_set_pref_global(nullptr);
  ovk_directory_free(&dir);
}

}  // namespace
