/*
 * Builds domains by name or by login and reads their preferences from a test slapd. An ovkDomain
 * is made through an open ovkDirectory, which the fixture releases after the domains. An attribute
 * is taken from the domain's entry, or from the configuration when the entry has none, and what
 * was read stays with the object until it is freed. The search namespaces are assembled from the
 * domain's own namespace and its search domains. The last test needs no server and fills an
 * ovkDirectory by hand.
 */
#include "ovk_domain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dirtest.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "ovk_loginid.h"

namespace {

using ovktest::Slapd;

// The reading position is kept in the attribute and ovkAttribute_getFirstValue() resets it, so the
// same attribute can be collected twice, as the caching test does.
std::vector<std::string> Values(ovkAttribute* a) {
  std::vector<std::string> out;
  for (const char* v = ovkAttribute_getFirstValue(a); v; v = ovkAttribute_getNextValue(a))
    out.emplace_back(v);
  return out;
}

class DomainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(slapd_.ok()) << slapd_.error();
    // The time zone is set only in the configuration; it serves as the fallback value for
    // attribute 54 below.
    cfg_.Directory(slapd_).Hosted(1).Set("calstore.default.timezoneID", "Europe/Paris");
    // Logins without a domain, such as "carol" below, need the default domain, so priming comes
    // before the first lookup.
    ASSERT_EQ(0, ovk_loginid_prime());
    dir_ = ovk_directory_new(3, 6, nullptr);
    ASSERT_NE(nullptr, dir_);
  }
  void TearDown() override { ovk_directory_free(&dir_); }
  Slapd slapd_;
  dirtest::Config cfg_;
  ovkDirectory* dir_ = nullptr;
};

TEST_F(DomainTest, NamesAndNamespaces) {
  int err = -1;
  ovkDomain* d = ovkDomain_new("east.example", dir_, &err);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(0, err);
  EXPECT_STREQ("east.example", ovkDomain_getDomainName(d));
  EXPECT_STREQ("o=east.example,o=orvalen", ovkDomain_getNameSpaceDn(d));
  EXPECT_EQ(1, ovkDomain_virtualDomainMode(d));
  ovkDomain* e = ovkDomain_new_byLogin("bob@EAST.example", dir_, &err);
  ASSERT_NE(nullptr, e);
  // The domain was written as "EAST.example" in the login, and the two objects still compare as
  // equal.
  EXPECT_EQ(0, ovkDomain_compareName(d, e));
  ovkDomain* w = ovkDomain_new_byLogin("erin@west.example", dir_, &err);
  EXPECT_NE(0, ovkDomain_compareName(d, w));
  // A missing domain counts as different, not as equal.
  EXPECT_EQ(-1, ovkDomain_compareName(d, nullptr));
  for (ovkDomain* p : {d, e, w}) ovkDomain_free(&p);

  EXPECT_EQ(nullptr, ovkDomain_new("nowhere.example", dir_, &err));
  EXPECT_EQ(148, err);
  EXPECT_EQ(nullptr, ovkDomain_new(nullptr, dir_, &err));
  EXPECT_EQ(101, err);
  EXPECT_EQ(nullptr, ovkDomain_new("east.example", nullptr, &err));
  EXPECT_EQ(101, err);
  // The arguments are good, but without a place for the error code the call returns null.
  EXPECT_EQ(nullptr, ovkDomain_new("east.example", dir_, nullptr));
  EXPECT_EQ(nullptr, ovkDomain_new_byLogin("", dir_, &err));
  EXPECT_EQ(134, err);

  ovkDomain local;
  EXPECT_EQ(0, ovkDomain_init_byLogin(&local, "carol", dir_));
  EXPECT_STREQ("east.example", ovkDomain_getDomainName(&local));
  // ovkDomain_reInit() replaces what the first call put into the object, so a single clear at the
  // end is enough.
  EXPECT_EQ(0, ovkDomain_reInit(&local, "west.example", dir_));
  EXPECT_STREQ("o=west.example,o=orvalen", ovkDomain_getNameSpaceDn(&local));
  ovkDomain_clear(&local);
}

TEST_F(DomainTest, AttributesAreReadOnceAndCached) {
  int err = -1;
  ovkDomain* d = ovkDomain_new("east.example", dir_, &err);
  ASSERT_NE(nullptr, d);
  ovkAttribute* names = ovkDomain_getAttribute(d, OVK_PREF_SEARCH_DOMAIN_NAMES, &err);
  ASSERT_NE(nullptr, names);
  EXPECT_EQ(0, err);
  EXPECT_EQ(55, ovkAttribute_getId(names));
  EXPECT_EQ(std::vector<std::string>{"west.example"}, Values(names));
  // The directory changes; the object keeps what it read.
  ASSERT_EQ(0, slapd_.Modify("dn: dc=east,dc=example,o=internet,o=orvalen\n"
                             "changetype: modify\n"
                             "delete: ovkDomainNames\n"));
  // The pointer itself is the same, not just the values: the attribute belongs to the domain, and
  // callers do not free it.
  EXPECT_EQ(names, ovkDomain_getAttribute(d, OVK_PREF_SEARCH_DOMAIN_NAMES, &err));
  EXPECT_EQ(std::vector<std::string>{"west.example"}, Values(names));
  ovkDomain_free(&d);
  // A new object sees the change: no values and no configuration key.
  d = ovkDomain_new("east.example", dir_, &err);
  EXPECT_EQ(nullptr, ovkDomain_getAttribute(d, OVK_PREF_SEARCH_DOMAIN_NAMES, &err));
  EXPECT_EQ(144, err);
  ovkDomain_free(&d);
}

TEST_F(DomainTest, ConfigurationStandsInForAMissingAttribute) {
  int err = -1;
  ovkDomain* d = ovkDomain_new("east.example", dir_, &err);
  EXPECT_STREQ("Europe/Paris", ovkDomain_getAttributeFirstValue(d, 54, &err));
  ovkAttribute* classes = ovkDomain_getAttribute(d, OVK_PREF_OBJECTCLASS, &err);
  ASSERT_NE(nullptr, classes);
  // A result of 0 also counts as found, so the check must not be for a nonzero value.
  EXPECT_GE(ovkAttribute_findValue(classes, "ovkCalendarDomain"), 0);
  // A key without a value: an attribute without values.
  ovkAttribute* quota = ovkDomain_getAttribute(d, 49, &err);  // calstore.recurrence.bound
  ASSERT_NE(nullptr, quota);
  EXPECT_EQ(nullptr, ovkAttribute_getFirstValue(quota));
  EXPECT_EQ(nullptr, ovkDomain_getAttribute(d, 0, &err));  // no value, no key
  EXPECT_EQ(144, err);
  // The search namespaces are assembled by ovkDomain_getAttribute() and are not stored under one
  // attribute, so a direct lookup is refused with 146.
  EXPECT_EQ(nullptr, ovkDomain_addAttribute_byLookup(d, OVK_PREF_SEARCH_OSI_DNS, &err));
  EXPECT_EQ(146, err);
  EXPECT_EQ(nullptr, ovkDomain_getAttribute(d, 1, nullptr));
  ovkDomain_free(&d);
}

TEST_F(DomainTest, SearchNamespacesStartWithTheOwn) {
  ASSERT_EQ(0, slapd_.Modify("dn: dc=east,dc=example,o=internet,o=orvalen\n"
                             "changetype: modify\n"
                             "add: ovkDomainNames\n"
                             "ovkDomainNames: east.example\n"));
  int err = -1;
  ovkDomain* d = ovkDomain_new("east.example", dir_, &err);
  ovkAttribute* dns = ovkDomain_getAttribute(d, OVK_PREF_SEARCH_OSI_DNS, &err);
  ASSERT_NE(nullptr, dns);
  // The domain's own namespace comes first as the whole organisation, then the people subtree of
  // each search domain. Because east.example now lists itself, it appears in both forms, and
  // neither is dropped.
  EXPECT_EQ((std::vector<std::string>{"o=east.example,o=orvalen",
                                      "ou=People,o=west.example,o=orvalen",
                                      "ou=People,o=east.example,o=orvalen"}),
            Values(dns));
  // The assembled list is kept as well, so the second call gives the same attribute.
  EXPECT_EQ(dns, ovkDomain_getAttribute(d, OVK_PREF_SEARCH_OSI_DNS, &err));
  ovkDomain_free(&d);

  // A domain without search domains searches its own namespace.
  d = ovkDomain_new("west.example", dir_, &err);
  dns = ovkDomain_getAttribute(d, OVK_PREF_SEARCH_OSI_DNS, &err);
  ASSERT_NE(nullptr, dns);
  EXPECT_EQ(std::vector<std::string>{"o=west.example,o=orvalen"}, Values(dns));
  ovkDomain_free(&d);

  // A search domain the map does not know drops the attribute.
  ASSERT_EQ(0, slapd_.Modify("dn: dc=west,dc=example,o=internet,o=orvalen\n"
                             "changetype: modify\n"
                             "add: objectClass\n"
                             "objectClass: ovkCalendarDomain\n"
                             "-\n"
                             "add: ovkDomainNames\n"
                             "ovkDomainNames: nowhere.example\n"));
  d = ovkDomain_new("west.example", dir_, &err);
  EXPECT_EQ(nullptr, ovkDomain_getAttribute(d, OVK_PREF_SEARCH_OSI_DNS, &err));
  EXPECT_NE(0, err);
  ovkDomain_free(&d);
}

TEST_F(DomainTest, DirectoryErrorIsNotAMissingValue) {
  int err = -1;
  ovkDomain* d = ovkDomain_new("east.example", dir_, &err);
  // The domain is built while the server still runs, so the attribute lookup is what fails.
  // Attribute 54 has a configured value, and returning "Europe/Paris" here would hide the failure;
  // 155 reports it instead.
  ASSERT_TRUE(slapd_.Stop());
  EXPECT_EQ(nullptr, ovkDomain_getAttribute(d, 54, &err));
  EXPECT_EQ(155, err);
  ovkDomain_free(&d);
}

TEST(DomainLegacy, OneImplicitDomain) {
  dirtest::Config cfg;
  cfg.Set("local.ugldapbasedn", "o=orvalen");
  ovkDirectory dir = {};
  // The field is not const, hence the cast. The literal must not be written or freed, so this
  // directory is never passed to a release function.
  dir.ugBaseDn = const_cast<char*>("o=orvalen");
  int err = -1;
  // A null name is accepted because hosted domains are off; with them on it gives 101.
  ovkDomain* d = ovkDomain_new(nullptr, &dir, &err);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(nullptr, ovkDomain_getDomainName(d));
  EXPECT_STREQ("o=orvalen", ovkDomain_getNameSpaceDn(d));
  EXPECT_EQ(0, ovkDomain_virtualDomainMode(d));
  EXPECT_EQ(nullptr, ovkDomain_getAttribute(d, 54, &err));
  EXPECT_EQ(149, err);
  ovkDomain_free(&d);
  EXPECT_EQ(nullptr, d);
  // Hosted domains on without a map.
  dir.virtualDomains = 1;
  EXPECT_EQ(nullptr, ovkDomain_new("east.example", &dir, &err));
  EXPECT_EQ(145, err);
  // 128 characters are one too many for a name. The result is -1 and not 145, so the length is
  // checked before the missing map.
  std::string long_name(128, 'd');
  EXPECT_EQ(nullptr, ovkDomain_new(long_name.c_str(), &dir, &err));
  EXPECT_EQ(-1, err);
}

}  // namespace
