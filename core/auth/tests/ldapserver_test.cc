#include "ovk_ldapserver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "dirtest.h"
#include "ovk_searchinfo.h"

namespace {

using ::testing::HasSubstr;
using ovktest::Slapd;

struct Server {
  ovkLdapServer s;
  explicit Server(int kind) { ovk_ldap_server_init(&s, kind); }
  ~Server() { ovk_ldap_server_clear(&s); }
};

TEST(LdapServerInit, KindsAndMissingObjects) {
  ovkLdapServer s;
  EXPECT_EQ(0, ovk_ldap_server_init(&s, 1));
  EXPECT_EQ(0, ovk_ldap_server_init(&s, 2));
  EXPECT_EQ(104, ovk_ldap_server_init(&s, 3));
  EXPECT_EQ(107, ovk_ldap_server_init(&s, 9));
  EXPECT_EQ(101, ovk_ldap_server_init(nullptr, 2));
  EXPECT_EQ(nullptr, ovk_ldap_server_new(9));
  ovkLdapServer* p = ovk_ldap_server_new(2);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(nullptr, ovk_ldap_server_get_ldpool(p));  // never attempted
  ovk_ldap_server_free(&p);
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(101, ovk_ldap_server_connect(nullptr, 0));
  EXPECT_EQ(104, ovk_ldap_server_internal_connect(&s, 0));
}

TEST(LdapServerConfig, GapsGiveTheirCodeAtEveryAttempt) {
  struct Row {
    const char* name;
    int kind;
    std::vector<std::pair<const char*, const char*>> settings;
    int rc;
  } rows[] = {
      {"no user/group host", 2, {}, 137},
      {"no host for the authentication kind", 1, {}, 102},
      {"port 0", 2, {{"local.ugldaphost", "127.0.0.1"}, {"local.ugldapport", "0"}}, 137},
      {"no credentials at all", 2, {{"local.ugldaphost", "127.0.0.1"}, {"local.ugldapbinddn", "cn=a"}},
       103},
      {"pool size 0",
       2,
       {{"local.ugldaphost", "127.0.0.1"},
        {"local.ugldapbinddn", "cn=a"},
        {"local.ugldapbindcred", "b"},
        {"local.ugldappoolsize", "0"}},
       105},
      {"maximum pool 0",
       2,
       {{"local.ugldaphost", "127.0.0.1"},
        {"local.enduseradmindn", "cn=a"},
        {"local.enduseradmincred", "b"},
        {"local.ugldapmaxpool", "0"}},
       105},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    dirtest::Config cfg;
    cfg.Set("service.ldapretryinterval", "0");
    for (auto& [k, v] : r.settings) cfg.Set(k, v);
    Server srv(r.kind);
    EXPECT_EQ(r.rc, ovk_ldap_server_connect(&srv.s, 0));
    EXPECT_EQ(0, srv.s.connected);
  }
}

class LdapServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(slapd_.ok()) << slapd_.error();
    cfg_.Directory(slapd_);
  }
  Slapd slapd_;
  dirtest::Config cfg_;
};

TEST_F(LdapServerTest, ConnectsAndTheAuthenticationKindFallsBackToTheUserGroupPool) {
  Server ug(2), auth(1);
  ASSERT_EQ(0, ovk_ldap_server_connect(&ug.s, 100));
  EXPECT_EQ(1, ug.s.connected);
  ASSERT_EQ(0, ovk_ldap_server_connect(&auth.s, 100));
  ASSERT_NE(nullptr, ovk_ldap_server_get_ldpool(&ug.s));
  EXPECT_EQ(ovk_ldap_server_get_ldpool(&ug.s), ovk_ldap_server_get_ldpool(&auth.s));
}

TEST_F(LdapServerTest, ClearingOneOfTwoSharingObjectsKeepsThePoolForTheOther) {
  Server keep(2);
  ASSERT_EQ(0, ovk_ldap_server_connect(&keep.s, 0));
  {
    Server other(2);
    ASSERT_EQ(0, ovk_ldap_server_connect(&other.s, 0));
    EXPECT_EQ(ovk_ldap_server_get_ldpool(&keep.s), ovk_ldap_server_get_ldpool(&other.s));
  }
  ovkLdapSearchInfo si;
  ASSERT_EQ(0, ovkLdapSearchInfo_init(&si, 12, Slapd::kPeople, nullptr, nullptr));
  array_t* list = nullptr;
  EXPECT_EQ(0, ovk_ldap_server_search(&keep.s, &si, &list));
  EXPECT_EQ(1u, array_count(list));
  ovkLdapServer_freeEntryList(&list);
  ovkLdapSearchInfo_clear(&si);
}

TEST_F(LdapServerTest, EndUserAdministratorStandsInForMissingCredentials) {
  dirtest::Config cfg;
  cfg.Set("local.ugldaphost", Slapd::kHost)
      .Set("local.ugldapport", std::to_string(slapd_.port()))
      .Set("service.ldapretryinterval", "0")
      .Set("local.enduseradmindn", Slapd::kRootDn)
      .Set("local.enduseradmincred", slapd_.root_pw());
  Server s(2);
  EXPECT_EQ(0, ovk_ldap_server_connect(&s.s, 0));
}

TEST_F(LdapServerTest, RetriesUntilTheServerComesUp) {
  ASSERT_TRUE(slapd_.Stop());
  cfg_.Set("service.ldapretryinterval", "1").Set("service.ldapmaxretryinterval", "3");
  std::thread starter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    slapd_.Start();
  });
  Server s(2);
  int rc = ovk_ldap_server_connect(&s.s, 100);
  starter.join();
  EXPECT_EQ(0, rc);
  EXPECT_EQ(1, s.s.connected);
}

TEST(LdapServerClosedPort, WithoutFatalModeTheCodeComesBack) {
  dirtest::Config cfg;
  cfg.Set("local.ugldaphost", Slapd::kHost)
      .Set("local.ugldapport", std::to_string(ovktest::FreeLoopbackPort()))
      .Set("local.ugldapbinddn", "cn=x")
      .Set("local.ugldapbindcred", "y")
      .Set("service.ldapretryinterval", "0");
  Server s(2);
  EXPECT_EQ(106, ovk_ldap_server_connect(&s.s, 0));
  EXPECT_EQ(0, s.s.connected);
}

TEST(LdapServerClosedPortDeathTest, FatalModeEndsTheProcessWithSeventy) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  dirtest::Config cfg;
  cfg.Set("local.ugldaphost", Slapd::kHost)
      .Set("local.ugldapport", std::to_string(ovktest::FreeLoopbackPort()))
      .Set("local.ugldapbinddn", "cn=x")
      .Set("local.ugldapbindcred", "y")
      .Set("service.ldapretryinterval", "1")
      .Set("service.ldapmaxretryinterval", "1");
  Server s(2);
  EXPECT_EXIT(ovk_ldap_server_connect(&s.s, 100), ::testing::ExitedWithCode(70),
              ::testing::AllOf(
                  HasSubstr("ovkLdapServer: Failed to connect to ldap server 127.0.0.1, will "
                            "retry for 1 seconds"),
                  HasSubstr("Fatal error 70: ovkLdapServer: Unable to connect to ldap server : "
                            "127.0.0.1\n")));
}

TEST_F(LdapServerTest, SearchResultsBecomeEntries) {
  Server s(2);
  ASSERT_EQ(0, ovk_ldap_server_connect(&s.s, 0));
  ovkLdapSearchInfo si;
  char* args[] = {const_cast<char*>("*"), nullptr};
  ASSERT_EQ(0, ovkLdapSearchInfo_init(&si, 13, Slapd::kPeople, nullptr, args));
  array_t* list = nullptr;
  ASSERT_EQ(0, ovk_ldap_server_search(&s.s, &si, &list));
  // "*" is a value, not a wildcard: no uid is literally "*".
  EXPECT_EQ(nullptr, list);
  ovkLdapSearchInfo_clear(&si);

  char* bob[] = {const_cast<char*>("bob"), nullptr};
  ASSERT_EQ(0, ovkLdapSearchInfo_init(&si, 13, Slapd::kSuffix, nullptr, bob));
  ASSERT_EQ(0, ovk_ldap_server_search(&s.s, &si, &list));
  ASSERT_EQ(1u, array_count(list));
  auto* e = static_cast<ovkEntry*>(array_elementat(list, 0));
  EXPECT_STREQ("uid=bob,ou=People,o=orvalen", ovkEntry_getDn(e));
  int err = 0;
  EXPECT_STREQ("Bob Baker", ovkEntry_getAttributeFirstValue(e, -1, "cn", &err));
  ovkLdapServer_freeEntryList(&list);
  EXPECT_EQ(nullptr, list);
  ovkLdapSearchInfo_clear(&si);
}

TEST_F(LdapServerTest, NothingFoundIsZeroButADirectoryErrorIsNot) {
  Server s(2);
  ASSERT_EQ(0, ovk_ldap_server_connect(&s.s, 0));
  ovkLdapSearchInfo si;
  array_t* list = nullptr;
  ASSERT_EQ(0, ovkLdapSearchInfo_init(&si, 12, "o=nowhere,o=orvalen", nullptr, nullptr));
  EXPECT_EQ(0, ovk_ldap_server_search(&s.s, &si, &list));
  EXPECT_EQ(nullptr, list);
  ovkLdapSearchInfo_clear(&si);

  ASSERT_EQ(0, ovkLdapSearchInfo_init(&si, 12, "not a dn", nullptr, nullptr));
  EXPECT_EQ(155, ovk_ldap_server_search(&s.s, &si, &list));
  EXPECT_EQ(nullptr, list);

  ASSERT_TRUE(slapd_.Stop());
  ovkLdapSearchInfo_clear(&si);
  ASSERT_EQ(0, ovkLdapSearchInfo_init(&si, 12, Slapd::kPeople, nullptr, nullptr));
  EXPECT_EQ(155, ovk_ldap_server_search(&s.s, &si, &list));
  EXPECT_EQ(nullptr, list);
  ovkLdapSearchInfo_clear(&si);

  EXPECT_EQ(0, ovk_ldap_server_ldapReturnToVDomReturn(LDAP_SUCCESS));
  EXPECT_EQ(0, ovk_ldap_server_ldapReturnToVDomReturn(LDAP_NO_SUCH_OBJECT));
  EXPECT_EQ(155, ovk_ldap_server_ldapReturnToVDomReturn(LDAP_SERVER_DOWN));
  EXPECT_EQ(155, ovk_ldap_server_ldapReturnToVDomReturn(LDAP_INSUFFICIENT_ACCESS));
}

TEST_F(LdapServerTest, UnconnectedServerSearchesNothing) {
  Server s(2);
  ovkLdapSearchInfo si;
  ASSERT_EQ(0, ovkLdapSearchInfo_init(&si, 12, Slapd::kPeople, nullptr, nullptr));
  array_t* list = nullptr;
  EXPECT_EQ(105, ovk_ldap_server_search(&s.s, &si, &list));
  EXPECT_EQ(101, ovk_ldap_server_search(&s.s, nullptr, &list));
  ovkLdapSearchInfo_clear(&si);
}

TEST_F(LdapServerTest, AddAndModifyEntries) {
  ovkAttribute_prime();
  Server s(2);
  ASSERT_EQ(0, ovk_ldap_server_connect(&s.s, 0));
  int err = 0;
  ovkEntry* e = ovkEntry_new(0, &err);
  ovkEntry_setDn(e, "cn=room2,ou=Resources,o=orvalen");
  char* oc[] = {const_cast<char*>("top"), const_cast<char*>("inetResource"),
                const_cast<char*>("ovkCalendarResource"), nullptr};
  ovkEntry_addAttribute_byValues(e, 54, nullptr, 0, oc, &err);
  ovkEntry_addAttribute_byAValue(e, 0, nullptr, 0, "room2", &err);
  ovkEntry_addAttribute_byAValue(e, 8, nullptr, 0, "room2@east.example", &err);
  ASSERT_EQ(0, ovk_ldap_server_addEntry(&s.s, e));
  EXPECT_EQ(3, e->mode);  // every attribute was added
  EXPECT_EQ(-1, ovk_ldap_server_addEntry(&s.s, e));  // already there
  ovkEntry_free(&e);

  ovkEntry* m = ovkEntry_new(0, &err);
  ovkEntry_setDn(m, "cn=room2,ou=Resources,o=orvalen");
  ovkEntry_addAttribute_byAValue(m, 8, nullptr, 2, "room2@west.example", &err);
  ovkEntry_addAttribute_byAValue(m, 31, nullptr, 3, "8", &err);
  ASSERT_EQ(0, ovk_ldap_server_modEntry(&s.s, m));
  std::string ldif = slapd_.Search("cn=room2,ou=Resources,o=orvalen", "(objectClass=*)", "base");
  EXPECT_THAT(ldif, HasSubstr("ovkCalendar: room2@west.example"));
  EXPECT_THAT(ldif, HasSubstr("ovkCapacity: 8"));
  ovkEntry_setDn(m, "cn=absent,ou=Resources,o=orvalen");
  EXPECT_EQ(-1, ovk_ldap_server_modEntry(&s.s, m));
  ovkEntry_free(&m);

  EXPECT_EQ(101, ovk_ldap_server_addEntry(&s.s, nullptr));
  array_t* list = array_new();
  EXPECT_EQ(0, ovk_ldap_server_addEntryList(&s.s, list));
  EXPECT_EQ(101, ovk_ldap_server_addEntryList(&s.s, nullptr));
  ovkLdapServer_freeEntryList(&list);
}

}  // namespace
