#include "ovk_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dirtest.h"
#include "ovk_ldapserver.h"
#include "ovk_searchinfo.h"

namespace {

class Entry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ovkAttribute_prime(); }
};

TEST_F(Entry, AnAttributeOfAPresentKeyReplacesItsValues) {
  int err = 0;
  ovkEntry* e = ovkEntry_new(7, &err);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(0, e->type);  // unknown types become 0
  char* first[] = {const_cast<char*>("a"), nullptr};
  char* second[] = {const_cast<char*>("b"), const_cast<char*>("c"), nullptr};
  ovkAttribute* a = ovkEntry_addAttribute_byValues(e, 8, nullptr, 3, first, &err);
  ASSERT_NE(nullptr, a);
  ovkAttribute* b = ovkEntry_addAttribute_byValues(e, 8, nullptr, 2, second, &err);
  EXPECT_EQ(a, b);
  EXPECT_EQ(1u, array_count(e->attributes));
  EXPECT_EQ(2, ovkAttribute_getMode(a));
  EXPECT_STREQ("b", ovkAttribute_getFirstValue(a));
  EXPECT_STREQ("c", ovkAttribute_getNextValue(a));
  EXPECT_EQ(nullptr, ovkEntry_addAttribute_byValues(e, 8, nullptr, 2, second, nullptr));
  ovkEntry_free(&e);
  EXPECT_EQ(nullptr, e);
}

TEST_F(Entry, ExtendedDomainPreferenceItems) {
  int err = 0;
  ovkEntry* e = ovkEntry_new(0, &err);
  ovkAttribute* a = ovkEntry_addAttribute_byAValue(e, 41, "domainAccess", 3, "@@d^a^r^g", &err);
  ASSERT_NE(nullptr, a);
  EXPECT_STREQ("ovkExtendedDomainPrefs", ovkAttribute_getName(a));
  EXPECT_STREQ("domainAccess=@@d^a^r^g", ovkAttribute_getFirstValue(a));
  ovkEntry_free(&e);
}

TEST_F(Entry, ModesAndModifications) {
  int err = 0;
  ovkEntry* e = ovkEntry_new(0, &err);
  ovkEntry_addAttribute_byAValue(e, 0, nullptr, 1, "x", &err);
  ovkEntry_addAttribute_byAValue(e, 4, nullptr, 2, "y", &err);
  ovkEntry_setMode(e, 7);
  EXPECT_EQ(0, e->mode);
  EXPECT_EQ(1, ovkAttribute_getMode(ovkEntry_getAttribute(e, 0, nullptr, &err)));
  ovkEntry_setMode(e, 3);
  EXPECT_EQ(3, e->mode);
  LDAPMod** mods = ovkEntry_getLdapMods(e);
  ASSERT_NE(nullptr, mods);
  EXPECT_EQ(LDAP_MOD_ADD, mods[0]->mod_op);
  EXPECT_STREQ("cn", mods[0]->mod_type);
  EXPECT_STREQ("sn", mods[1]->mod_type);
  EXPECT_EQ(nullptr, mods[2]);
  ovkEntry_free(&e);
  EXPECT_EQ(nullptr, ovkEntry_getLdapMods(nullptr));
}

TEST_F(Entry, LookupsByIdAndByName) {
  int err = 0;
  ovkEntry* e = ovkEntry_new(0, &err);
  ovkEntry_addAttribute_byAValue(e, -1, "objectClass", 0, "top", &err);
  ovkEntry_addAttribute_byAValue(e, -1, "myOwnAttr", 0, "v", &err);
  EXPECT_NE(nullptr, ovkEntry_getAttribute(e, 54, nullptr, &err));
  EXPECT_NE(nullptr, ovkEntry_getAttribute(e, -1, "OBJECTCLASS", &err));  // takes id 54
  EXPECT_NE(nullptr, ovkEntry_getAttribute(e, -1, "myOwnAttr", &err));
  EXPECT_EQ(nullptr, ovkEntry_getAttribute(e, -1, "MYOWNATTR", &err));
  EXPECT_EQ(144, err);
  EXPECT_EQ(nullptr, ovkEntry_getAttribute(nullptr, 54, nullptr, &err));
  EXPECT_EQ(101, err);
  EXPECT_EQ(nullptr, ovkEntry_getAttributeFirstValue(e, 5, nullptr, &err));
  EXPECT_EQ(144, err);
  ovkEntry_free(&e);
}

TEST_F(Entry, ReadFromADirectorySearch) {
  ovktest::Slapd slapd;
  ASSERT_TRUE(slapd.ok()) << slapd.error();
  dirtest::Config cfg;
  cfg.Directory(slapd);
  ovkLdapServer s;
  ovk_ldap_server_init(&s, 2);
  ASSERT_EQ(0, ovk_ldap_server_connect(&s, 0));
  ovkLdapSearchInfo si;
  ASSERT_EQ(0, ovkLdapSearchInfo_init(&si, 12, "cn=staff,ou=Groups,o=orvalen", nullptr, nullptr));
  array_t* list = nullptr;
  ASSERT_EQ(0, ovk_ldap_server_search(&s, &si, &list));
  ASSERT_EQ(1u, array_count(list));
  auto* e = static_cast<ovkEntry*>(array_elementat(list, 0));
  int err = 0;
  EXPECT_STREQ("cn=staff,ou=Groups,o=orvalen", ovkEntry_getDn(e));
  ovkAttribute* oc = ovkEntry_getAttribute(e, 54, nullptr, &err);
  ASSERT_NE(nullptr, oc);
  EXPECT_GE(ovkAttribute_findValue(oc, "groupofuniquenames"), 0);
  ovkAttribute* members = ovkEntry_getAttribute(e, -1, "uniqueMember", &err);
  ASSERT_NE(nullptr, members);
  EXPECT_EQ(-1, ovkAttribute_getId(members));
  EXPECT_EQ(2u, array_count(members->values));
  ovkLdapServer_freeEntryList(&list);
  ovkLdapSearchInfo_clear(&si);
  ovk_ldap_server_clear(&s);
}

}  // namespace
