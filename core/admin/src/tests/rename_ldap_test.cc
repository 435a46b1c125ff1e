// Renaming the calendar references of directory entries after the mapping table,
// against a private slapd.
#include <plhash.h>
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include <string>

#include "prot.h"
#include "slapd_fixture.h"
#include "test_config.h"
#include "zradm.h"
#include "zradm_ldap.h"
#include "zradm_rename.h"

namespace {

using ovktest::Slapd;

constexpr const char* kBase = "ou=Rename,o=orvalen";

class RenameInLdapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(slapd_.ok()) << slapd_.error();
    ASSERT_EQ(slapd_.Add("dn: ou=Rename,o=orvalen\nobjectClass: organizationalUnit\nou: Rename\n"),
              0);
    config_.Set("local.ugldaphost", Slapd::kHost)
        .Set("local.ugldapport", std::to_string(slapd_.port()))
        .Set("local.ugldapbasedn", kBase)
        .Set("local.enduseradmindn", Slapd::kRootDn)
        .Set("local.enduseradmincred", slapd_.root_pw());
    out_ = prot_memory();
    err_ = prot_memory();
    ASSERT_EQ(zradm_init(&z_, out_, err_, 1), 1);
    zradm_init_ldap(z_, 0);
    ASSERT_EQ(zradm_new_ldap(z_), 1);
    ASSERT_EQ(zradm_cldvd_create_hashtable(z_), 1);
    for (const auto& [from, to] : {std::pair{"jo", "jo2$"}, {"joe", "joe2$"}})
      PL_HashTableAdd(zradm_cldvd_get_hashtable(z_), strdup(from), strdup(to));
  }
  void TearDown() override {
    zradm_uninit(&z_);
    prot_free(out_);
    prot_free(err_);
  }
  void AddUser(const std::string& uid, const std::string& values) {
    ASSERT_EQ(slapd_.Add("dn: uid=" + uid + "," + kBase +
                         "\nobjectClass: inetOrgPerson\nobjectClass: ovkCalendarUser\nuid: " + uid +
                         "\ncn: " + uid + "\nsn: " + uid + "\n" + values),
              0);
  }
  std::string Entry(const std::string& uid) {
    return slapd_.Search("uid=" + uid + "," + kBase, "(objectClass=*)", "base");
  }
  static std::string Bytes(const protstream* s) {
    size_t n = 0;
    const char* b = prot_memory_bytes(s, &n);
    return std::string(b != nullptr ? b : "", n);
  }

  Slapd slapd_{true};
  ovktest::TestConfig config_;
  zradm_handle* z_ = nullptr;
  protstream* out_ = nullptr;
  protstream* err_ = nullptr;
};

TEST_F(RenameInLdapTest, ReferencesKeepTheirNamesAndOnlyMappedIdsChange) {
  AddUser("rena",
          "ovkCalendar: jo\n"
          "ovkSubscribed: jo\n"
          "ovkSubscribed: joe$Joe's\n"
          "ovkSubscribed: jo:work$Work\n"
          "ovkSubscribed: JO$Upper\n"
          "ovkCalendarOwned: joe:x\n"
          "ovkFreeBusy: jo:work\n"
          "ovkFreeBusy: jon\n"
          "ovkSet: name=a$calendar=jo;jon;joe$tzmode=1$x=y\n"
          "ovkSet: name=b$calendar=jo:cal\n"
          "ovkSet: name=c\n");
  AddUser("other", "ovkCalendar: jon\novkSubscribed: jon$Jon\n");
  const std::string other = Entry("other");
  EXPECT_EQ(zradm_rename_in_ldap(z_), 0) << Bytes(err_);
  const std::string e = Entry("rena");
  const char* const expected[] = {
      "ovkCalendar: jo2\n",
      "ovkSubscribed: jo2$\n",
      "ovkSubscribed: joe2$Joe's\n",
      "ovkSubscribed: jo2:work$Work\n",
      "ovkSubscribed: JO$Upper\n",
      "ovkCalendarOwned: joe2:x\n",
      "ovkFreeBusy: jo2:work\n",
      "ovkFreeBusy: jon\n",
      "ovkSet: name=a$calendar=jo2;jon;joe2$tzmode=1$x=y\n",
      "ovkSet: name=b$calendar=jo2:cal\n",
      "ovkSet: name=c\n",
  };
  for (const char* value : expected) EXPECT_NE(e.find(value), std::string::npos) << value << e;
  EXPECT_EQ(Entry("other"), other) << "an entry without mapped references is not modified";
  EXPECT_EQ(Bytes(out_), "  Completed 2 entries\n");
  EXPECT_EQ(Bytes(err_), "");
}

TEST_F(RenameInLdapTest, AValueThatWouldPass511CharactersLeavesTheEntryAsItWas) {
  const std::string name(508, 'n');  // renamed: 513 characters
  AddUser("long", "ovkCalendar: joe\novkSubscribed: joe$" + name + "\n");
  const std::string before = Entry("long");
  EXPECT_EQ(zradm_rename_in_ldap(z_), 0);
  EXPECT_EQ(Entry("long"), before);
  EXPECT_NE(Bytes(err_).find("a renamed calendar reference is too long"), std::string::npos)
      << Bytes(err_);
}

}  // namespace
