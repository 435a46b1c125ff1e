// Creating hosted domains in a real directory, in both layouts.

#include "ovk_provision.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "dirtest.h"
#include "ovk_loginid.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ovktest::Slapd;

std::string Take(char* s) {
  std::string out = s ? s : "(none)";
  free(s);
  return out;
}

class ProvisionTest : public ::testing::Test {
 protected:
  void Open(int schema) {
    ASSERT_TRUE(slapd_.ok()) << slapd_.error();
    cfg_.Directory(slapd_).Hosted(schema);
    ovkAttribute_prime();
    dir_ = ovk_directory_new(3, 6, nullptr);
    ASSERT_NE(nullptr, dir_);
  }
  void TearDown() override { ovk_directory_free(&dir_); }
  // The entry's LDIF in lower case (the server spells names as its schema does).
  std::string Entry(const std::string& dn) {
    std::string ldif = slapd_.Search(dn, "(objectClass=*)", "base");
    for (char& c : ldif) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return ldif;
  }
  static std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
  }

  Slapd slapd_;
  dirtest::Config cfg_;
  ovkDirectory* dir_ = nullptr;
};

TEST_F(ProvisionTest, Schema1NewDomainGetsItsNodeNamespaceAndContainers) {
  Open(1);
  cfg_.Set("domain.default.acl", "@@d^a^r^g");
  ASSERT_EQ(0, ovk_directory_create_domain(dir_, "new.example", "o=new.example,o=orvalen"));
  std::string node = Entry("dc=new,dc=example,o=internet,o=orvalen");
  for (const char* want :
       {"objectClass: inetDomain", "objectClass: qzManagedDomain", "objectClass: inetDomainAuthInfo",
        "objectClass: ovkCalendarDomain", "dc: new", "ovkStatus: active",
        "inetDomainBaseDN: o=new.example,o=orvalen", "ovkExtendedDomainPrefs: domainAccess=@@d^a^r^g"})
    EXPECT_THAT(node, HasSubstr(Lower(want)));
  EXPECT_TRUE(slapd_.Exists("o=new.example,o=orvalen"));
  EXPECT_THAT(Entry("ou=People,o=new.example,o=orvalen"), HasSubstr("ou: people"));
  EXPECT_THAT(Entry("ou=Groups,o=new.example,o=orvalen"), HasSubstr("ou: groups"));
  // The new domain is in the map at once.
  int err = -1;
  EXPECT_EQ("ou=People,o=new.example,o=orvalen",
            Take(ovk_directory_get_domain_osiDn(dir_, "new.example", &err)));
}

TEST_F(ProvisionTest, Schema1DefaultAclAndMissingDcNodes) {
  Open(1);
  ASSERT_EQ(0, ovk_directory_create_domain(dir_, "a.b.test", "o=abtest,o=orvalen"));
  EXPECT_THAT(Entry("dc=test,o=internet,o=orvalen"), HasSubstr("objectclass: domain"));
  EXPECT_TRUE(slapd_.Exists("dc=b,dc=test,o=internet,o=orvalen"));
  EXPECT_THAT(Entry("dc=a,dc=b,dc=test,o=internet,o=orvalen"),
              HasSubstr(Lower(std::string("ovkExtendedDomainPrefs: domainAccess=") + gDomainDefaultAcl)));
}

TEST_F(ProvisionTest, Schema1DcFormNamespaceBecomesOrganisations) {
  Open(1);
  ASSERT_EQ(0, ovk_directory_create_domain(dir_, "shop.example", "dc=shop,dc=example,o=orvalen"));
  EXPECT_TRUE(slapd_.Exists("o=example,o=orvalen"));
  EXPECT_TRUE(slapd_.Exists("o=shop,o=example,o=orvalen"));
  EXPECT_THAT(Entry("dc=shop,dc=example,o=internet,o=orvalen"),
              HasSubstr("inetdomainbasedn: o=shop,o=example,o=orvalen"));
}

TEST_F(ProvisionTest, Schema1OverlappingNamespacesAreRefusedWithoutAWrite) {
  Open(1);
  struct Row {
    const char* name;
    const char* domain;
    const char* ns;
  } rows[] = {
      {"inside another domain's namespace", "in.example", "o=east.example,o=orvalen"},
      {"below another domain's namespace", "below.example", "ou=sub,o=west.example,o=orvalen"},
      {"containing another domain's namespace", "over.example", "o=orvalen"},
      {"no namespace", "none.example", nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(157, ovk_directory_create_domain(dir_, r.domain, r.ns));
    std::string dc = std::string(r.domain).substr(0, std::string(r.domain).find('.'));
    EXPECT_FALSE(slapd_.Exists("dc=" + dc + ",dc=example,o=internet,o=orvalen"));
  }
  EXPECT_FALSE(slapd_.Exists("o=sub,o=west.example,o=orvalen"));
  EXPECT_EQ(0, ovk_directory_isDisjointNamespace(dir_, "o=fresh,o=orvalen"));
  EXPECT_EQ(101, ovk_directory_isDisjointNamespace(dir_, nullptr));
}

TEST_F(ProvisionTest, ExistingDomainsAreKeptOrUpgraded) {
  Open(1);
  std::string before = Entry("dc=east,dc=example,o=internet,o=orvalen");
  EXPECT_EQ(165, ovk_directory_create_domain(dir_, "east.example", "o=x,o=orvalen"));
  EXPECT_EQ(before, Entry("dc=east,dc=example,o=internet,o=orvalen"));

  EXPECT_EQ(166, ovk_directory_create_domain(dir_, "west.example", "o=x,o=orvalen"));
  std::string west = Entry("dc=west,dc=example,o=internet,o=orvalen");
  EXPECT_THAT(west, HasSubstr("objectclass: ovkcalendardomain"));
  EXPECT_THAT(west, HasSubstr("ovkstatus: active"));
  EXPECT_FALSE(slapd_.Exists("o=x,o=orvalen"));
  EXPECT_EQ(1, ovk_directory_domainIsCalendarEnabled(dir_, nullptr, "west.example"));
}

TEST_F(ProvisionTest, Schema2DomainUnderTheRoot) {
  Open(2);
  ASSERT_EQ(0, ovk_directory_create_domain(dir_, "west2.example", nullptr));
  std::string dn = "o=west2.example,o=hosting,o=orvalen";
  std::string e = Entry(dn);
  for (const char* want :
       {"o: west2.example", "objectClass: vornmanagedorganization", "objectClass: ovkCalendarDomain",
        "inetdomainstatus: active", "vornnamespaceuniqueattrs: uid",
        "vornpreferreddomain: west2.example", "vornRegisteredServiceName: OrvalenWJAuthLDAPService"})
    EXPECT_THAT(e, HasSubstr(Lower(want)));
  EXPECT_THAT(Entry("ou=People," + dn), HasSubstr("orvalen-wj-managed-people-container"));
  EXPECT_THAT(Entry("ou=Groups," + dn), HasSubstr("orvalen-wj-managed-group-container"));
  int err = -1;
  EXPECT_EQ("ou=People," + dn, Take(ovk_directory_get_domain_osiDn(dir_, "west2.example", &err)));

  // A namespace that already ends with the root is the DN itself.
  ASSERT_EQ(0, ovk_directory_create_domain(dir_, "x.example", "o=xcorp,o=hosting,o=orvalen"));
  EXPECT_THAT(Entry("o=xcorp,o=hosting,o=orvalen"), HasSubstr("vornpreferreddomain: x.example"));
}

TEST_F(ProvisionTest, Schema2ExistingDomainsAndDuplicates) {
  Open(2);
  EXPECT_EQ(165, ovk_directory_create_domain(dir_, "north.example", nullptr));
  EXPECT_EQ(166, ovk_directory_create_domain(dir_, "south.example", nullptr));
  std::string south = Entry("o=south.example,o=hosting,o=orvalen");
  EXPECT_THAT(south, HasSubstr("objectclass: ovkcalendardomain"));
  EXPECT_THAT(south, HasSubstr("vornregisteredservicename: domaincalendarservice"));
  EXPECT_THAT(south, HasSubstr("vornregisteredservicename: usercalendarservice"));

  ASSERT_EQ(0, slapd_.Add("dn: o=north2,o=hosting,o=orvalen\n"
                          "objectClass: organization\n"
                          "objectClass: vornManagedOrganization\n"
                          "o: north2\n"
                          "vornPreferredDomain: north.example\n"));
  int err = -1;
  EXPECT_EQ(nullptr, ovk_directory_find_domain(dir_, "north.example", &err));
  EXPECT_EQ(164, err);
  EXPECT_EQ(164, ovk_directory_create_domain(dir_, "north.example", nullptr));
  // A pattern is a value: "*" finds no domain.
  EXPECT_EQ(nullptr, ovk_directory_find_domain(dir_, "*", &err));
  EXPECT_EQ(0, err);
}

TEST_F(ProvisionTest, LookupsByNameAndDn) {
  Open(1);
  int err = -1;
  ovkEntry* e = ovk_directory_find_domain(dir_, "east.example", &err);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(0, err);
  EXPECT_STREQ("dc=east,dc=example,o=internet,o=orvalen", ovkEntry_getDn(e));
  EXPECT_EQ(1, ovkEntry_isCalendarDomain(e));
  ovkEntry_free(&e);
  e = ovk_directory_find_domain(dir_, "west.example", &err);
  EXPECT_EQ(0, ovkEntry_isCalendarDomain(e));
  ovkEntry_free(&e);
  EXPECT_EQ(nullptr, ovk_directory_find_domain(dir_, "nowhere.example", &err));
  EXPECT_EQ(0, err);
  EXPECT_EQ(nullptr, ovk_directory_find_by_dn(dir_, "o=nowhere,o=orvalen", &err));
  EXPECT_EQ(0, err);
  e = ovk_directory_find_by_dn(dir_, Slapd::kPeople, &err);
  ASSERT_NE(nullptr, e);
  ovkEntry_free(&e);
  EXPECT_EQ(nullptr, ovk_directory_find_domain(nullptr, "east.example", &err));
  EXPECT_EQ(101, err);
  // A directory that does not answer is an error, not a missing domain.
  ASSERT_TRUE(slapd_.Stop());
  EXPECT_EQ(nullptr, ovk_directory_find_domain(dir_, "east.example", &err));
  EXPECT_EQ(155, err);
  EXPECT_EQ(155, ovk_directory_create_domain(dir_, "later.example", "o=later,o=orvalen"));
}

TEST(ProvisionEntries, Schema2DnTable) {
  struct Row {
    const char* root;
    const char* domain;
    const char* ns;
    const char* want;
  } rows[] = {
      {"o=root", "d.example", nullptr, "o=d.example,o=root"},
      {"o=root", "d.example", "corp", "o=corp,o=root"},
      {"o=root", "d.example", "o=corp", "o=corp,o=root"},
      {"o=root", "d.example", "o=corp, O = Root", "o=corp, O = Root"},
      {"o=root", "d.example", "o=root", "(none)"},
      {"o=hosting,o=orvalen", "d", "o=c,o=hosting, o=orvalen", "o=c,o=hosting, o=orvalen"},
      {"o=hosting,o=orvalen", "d", "o=c,o=orvalen", "o=c,o=orvalen,o=hosting,o=orvalen"},
      {nullptr, "d.example", nullptr, "(none)"},
      {"o=root", nullptr, nullptr, "(none)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.ns ? r.ns : "(none)");
    EXPECT_EQ(r.want, Take(ovkEntry_setDomainDn_schema2(r.root, r.domain, r.ns)));
  }
}

// A domain name or bare namespace must not add RDNs of its own to the domain DN.
TEST(ProvisionEntries, Schema2DnRefusesDnSpecialCharacters) {
  for (const char* name : {"evil,o=other", "a+b", "x=y", "a;b", "#hex", "trail "}) {
    SCOPED_TRACE(name);
    EXPECT_EQ("(none)", Take(ovkEntry_setDomainDn_schema2("o=root", name, nullptr)));
  }
  // A namespace with "=" or "," is a DN already; a bare name is one RDN value.
  for (const char* name : {"a+b", "a;b", "#hex", "trail ", "a<b"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ("(none)", Take(ovkEntry_setDomainDn_schema2("o=root", "d.example", name)));
  }
  ovkEntry e = {};
  EXPECT_EQ(156, ovkEntry_initDomainEntry_schema_2(&e, "evil,o=other", "o=root", nullptr));
}

TEST(ProvisionEntries, NodeEntryDnEscapesValue) {
  int err = -1;
  ovkEntry* e = ovkEntry_initDcNodeEntry("a,dc=x+y", "o=internet", &err);
  ASSERT_NE(nullptr, e);
  EXPECT_STREQ("dc=a\\,dc\\=x\\+y,o=internet", ovkEntry_getDn(e));
  EXPECT_STREQ("a,dc=x+y", ovkEntry_getAttributeFirstValue(e, -1, "dc", &err));
  ovkEntry_free(&e);
}

TEST(ProvisionEntries, NodeAndContainerEntries) {
  int err = -1;
  ovkEntry* e = ovkEntry_initDcNodeEntry("b", "dc=c,o=internet", &err);
  ASSERT_NE(nullptr, e);
  EXPECT_STREQ("dc=b,dc=c,o=internet", ovkEntry_getDn(e));
  EXPECT_STREQ("b", ovkEntry_getAttributeFirstValue(e, -1, "dc", &err));
  ovkEntry_free(&e);
  EXPECT_EQ(nullptr, ovkEntry_initOrganizationEntry(nullptr, "o=x", &err));
  EXPECT_EQ(101, err);
  ovkEntry c = {};
  ASSERT_EQ(0, ovkEntry_initPeopleEntry(&c, "o=ns", 2));
  EXPECT_STREQ("ou=People,o=ns", ovkEntry_getDn(&c));
  ovkAttribute* oc = ovkEntry_getAttribute(&c, -1, "objectclass", &err);
  ASSERT_NE(nullptr, oc);
  EXPECT_GE(ovkAttribute_findValue(oc, "orvalen-wj-managed-people-container"), 0);
  ASSERT_EQ(0, ovkEntry_initGroupEntry(&c, "o=ns", 1));
  oc = ovkEntry_getAttribute(&c, -1, "objectclass", &err);
  EXPECT_EQ(2u, array_count(oc->values));
  ovkEntry_clear(&c);
  EXPECT_EQ(101, ovkEntry_initPeopleEntry(&c, nullptr, 1));
  EXPECT_EQ(0, ovkEntry_isCalendarDomain(nullptr));
}

TEST(ProvisionEntries, Schema1EntryNeedsHostedDomains) {
  dirtest::Config cfg;
  ovkEntry e = {};
  EXPECT_EQ(156, ovkEntry_initDomainEntry_schema_1(&e, "a.example", "o=a"));
  cfg.Hosted(1);
  EXPECT_EQ(156, ovkEntry_initDomainEntry_schema_1(&e, "a,b", "o=a"));
  ASSERT_EQ(0, ovkEntry_initDomainEntry_schema_1(&e, "a.example", "o=a"));
  EXPECT_STREQ("dc=a,dc=example,o=internet,o=orvalen", ovkEntry_getDn(&e));
  ovkEntry_clear(&e);
}

}  // namespace
