#include "ldappool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "slapd_fixture.h"

namespace {

using ovktest::Slapd;

int NewPool(const Slapd& s, LdPoolCtx** out, int initial = 1, int maximum = 4,
            const char* pw = nullptr, int port = -1) {
  return LdPoolCtx_New(Slapd::kRootDn, pw ? pw : s.root_pw().c_str(), Slapd::kHost,
                       Slapd::kSuffix, nullptr, port < 0 ? s.port() : port, initial, maximum, -1,
                       -1, -1, 3, 3, 1, out);
}

struct PoolGuard {
  LdPoolCtx* p = nullptr;
  ~PoolGuard() { LdPoolCtx_Delete(p); }
};

class LdPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(slapd_.ok()) << slapd_.error(); }
  Slapd slapd_;
};

TEST(LdPoolNoServer, NewAgainstClosedPortFailsAndLeavesOutAlone) {
  LdPoolCtx* p = reinterpret_cast<LdPoolCtx*>(0x1);
  int port = ovktest::FreeLoopbackPort();
  EXPECT_EQ(LDAP_SERVER_DOWN, LdPoolCtx_New("cn=x", "y", "127.0.0.1", nullptr, nullptr, port, 1,
                                            2, -1, -1, -1, 3, 3, 1, &p));
  EXPECT_EQ(reinterpret_cast<LdPoolCtx*>(0x1), p);
}

TEST(LdPoolNoServer, BadArgumentsAreRefused) {
  LdPoolCtx* p = nullptr;
  EXPECT_EQ(LDAP_PARAM_ERROR,
            LdPoolCtx_New("a", "b", nullptr, nullptr, nullptr, 389, 1, 1, -1, -1, -1, 3, 3, 1, &p));
  EXPECT_EQ(LDAP_PARAM_ERROR,
            LdPoolCtx_New("a", "b", "h", nullptr, nullptr, 389, 1, 0, -1, -1, -1, 3, 3, 1, &p));
  EXPECT_EQ(LDAP_PARAM_ERROR,
            LdPoolCtx_New("a", "b", "  ", nullptr, nullptr, 389, 1, 1, -1, -1, -1, 3, 3, 1, &p));
  EXPECT_EQ(nullptr, p);
}

TEST_F(LdPoolTest, WrongPasswordGivesInvalidCredentials) {
  LdPoolCtx* p = nullptr;
  EXPECT_EQ(LDAP_INVALID_CREDENTIALS, NewPool(slapd_, &p, 1, 4, "wrong"));
  EXPECT_EQ(nullptr, p);
}

TEST_F(LdPoolTest, SampleUsersBindWithClearAndHashedPasswords) {
  struct Row {
    const char* dn;
    const char* pw;
    int rc;
  } rows[] = {
      {"uid=alice,ou=People,o=orvalen", "alicepw", 0},
      {"uid=bob,ou=People,o=orvalen", "bobpw", 0},
      {"uid=bob,ou=People,o=orvalen", "{SSHA}bobpw", LDAP_INVALID_CREDENTIALS},
      {"uid=carol,ou=People,o=orvalen", "carolpw", 0},
      {"uid=alice,ou=People,o=orvalen", "wrong", LDAP_INVALID_CREDENTIALS},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.dn) + " " + r.pw);
    LdPoolCtx* p = nullptr;
    EXPECT_EQ(r.rc, LdPoolCtx_New(r.dn, r.pw, Slapd::kHost, nullptr, nullptr, slapd_.port(), 1, 1,
                                  -1, -1, -1, 3, 3, 1, &p));
    LdPoolCtx_Delete(p);
  }
}

TEST_F(LdPoolTest, SearchAndWalkTheResult) {
  PoolGuard g;
  ASSERT_EQ(0, NewPool(slapd_, &g.p));
  LDAPMessage* res = nullptr;
  char* attrs[] = {const_cast<char*>("uid"), const_cast<char*>("cn"), nullptr};
  ASSERT_EQ(0, LdPool_Search_Ext_S(g.p, Slapd::kPeople, LDAP_SCOPE_ONELEVEL, "(uid=*)", attrs, 0,
                                   nullptr, nullptr, nullptr, 0, &res));
  int count = 0;
  ASSERT_EQ(0, LdPool_Count_Entries(res, &count));
  EXPECT_EQ(5, count);
  int walked = 0;
  LDAPMessage* e = nullptr;
  ASSERT_EQ(0, LdPool_First_Entry(res, &e));
  while (e) {
    ++walked;
    char* dn = nullptr;
    ASSERT_EQ(0, LdPool_Get_DN(e, &dn));
    EXPECT_NE(nullptr, strstr(dn, Slapd::kPeople));
    ldap_memfree(dn);
    BerElement* pos = nullptr;
    char* a = nullptr;
    int names = 0;
    ASSERT_EQ(0, LdPool_First_Attribute(e, &pos, &a));
    while (a) {
      ++names;
      char** vals = nullptr;
      EXPECT_EQ(0, LdPool_Get_Values(e, a, &vals));
      EXPECT_TRUE(vals && vals[0]);
      ldap_value_free(vals);
      ldap_memfree(a);
      ASSERT_EQ(0, LdPool_Next_Attribute(e, pos, &a));
    }
    ber_free(pos, 0);
    EXPECT_EQ(2, names);
    char** none = nullptr;
    EXPECT_EQ(LDAP_NO_SUCH_ATTRIBUTE, LdPool_Get_Values(e, "mail", &none));
    EXPECT_EQ(nullptr, none);
    ASSERT_EQ(0, LdPool_Next_Entry(e, &e));
  }
  EXPECT_EQ(5, walked);
  ldap_msgfree(res);
}

TEST_F(LdPoolTest, SearchErrorsComeBackWithoutResult) {
  PoolGuard g;
  ASSERT_EQ(0, NewPool(slapd_, &g.p));
  LDAPMessage* res = reinterpret_cast<LDAPMessage*>(0x1);
  EXPECT_EQ(LDAP_NO_SUCH_OBJECT,
            LdPool_Search_S(g.p, "o=nowhere,o=orvalen", LDAP_SCOPE_BASE, "(objectClass=*)",
                            nullptr, 0, &res));
  EXPECT_EQ(nullptr, res);
  EXPECT_EQ(LDAP_FILTER_ERROR,
            LdPool_Search_S(g.p, Slapd::kSuffix, LDAP_SCOPE_SUBTREE, "(uid=a", nullptr, 0, &res));
  EXPECT_EQ(nullptr, res);
}

TEST_F(LdPoolTest, AddCompareModifyDelete) {
  PoolGuard g;
  ASSERT_EQ(0, NewPool(slapd_, &g.p));
  const char* dn = "cn=printer,ou=Resources,o=orvalen";
  char* oc[] = {const_cast<char*>("top"), const_cast<char*>("inetResource"), nullptr};
  char* cn[] = {const_cast<char*>("printer"), nullptr};
  LDAPMod m_oc = {LDAP_MOD_ADD, const_cast<char*>("objectClass"), {oc}};
  LDAPMod m_cn = {LDAP_MOD_ADD, const_cast<char*>("cn"), {cn}};
  LDAPMod* add[] = {&m_oc, &m_cn, nullptr};
  ASSERT_EQ(0, LdPool_Add_S(g.p, dn, add));
  EXPECT_EQ(LDAP_ALREADY_EXISTS, LdPool_Add_S(g.p, dn, add));
  EXPECT_EQ(LDAP_COMPARE_TRUE, LdPool_Compare_S(g.p, dn, "cn", "printer"));
  EXPECT_EQ(LDAP_COMPARE_FALSE, LdPool_Compare_S(g.p, dn, "cn", "scanner"));

  char* desc[] = {const_cast<char*>("second floor"), nullptr};
  LDAPMod m_desc = {LDAP_MOD_REPLACE, const_cast<char*>("description"), {desc}};
  LDAPMod* mod[] = {&m_desc, nullptr};
  ASSERT_EQ(0, LdPool_Modify_S(g.p, dn, mod));
  EXPECT_NE(std::string::npos, slapd_.Search(dn, "(objectClass=*)", "base").find("second floor"));

  ASSERT_EQ(0, LdPool_Delete_S(g.p, dn));
  EXPECT_FALSE(slapd_.Exists(dn));
  EXPECT_EQ(LDAP_NO_SUCH_OBJECT, LdPool_Delete_S(g.p, dn));
}

TEST_F(LdPoolTest, GetAttrValsGivesOneListPerName) {
  PoolGuard g;
  ASSERT_EQ(0, NewPool(slapd_, &g.p));
  char* names[] = {const_cast<char*>("cn"), const_cast<char*>("givenName"),
                   const_cast<char*>("uniqueMember"), nullptr};
  char*** values = nullptr;
  char* dn = nullptr;
  ASSERT_EQ(0, LdPool_GetAttrVals_S(g.p, Slapd::kSuffix, LDAP_SCOPE_SUBTREE, "(uid=alice)", names,
                                    0, 0, &values, &dn));
  ASSERT_NE(nullptr, values);
  ASSERT_NE(nullptr, values[0]);
  EXPECT_STREQ("Alice Archer", values[0][0]);  // first match: the default domain's alice
  EXPECT_EQ(nullptr, values[0][1]);
  ASSERT_NE(nullptr, values[1]);
  EXPECT_STREQ("Alice", values[1][0]);
  ASSERT_NE(nullptr, values[2]);
  EXPECT_EQ(nullptr, values[2][0]);  // no values: an empty list, not a hole
  EXPECT_EQ(nullptr, values[3]);
  EXPECT_STREQ("uid=alice,ou=People,o=orvalen", dn);
  LdPool_AttrVals_Free(values);
  free(dn);

  values = reinterpret_cast<char***>(0x1);
  EXPECT_EQ(LDAP_NO_RESULTS_RETURNED,
            LdPool_GetAttrVals_S(g.p, Slapd::kSuffix, LDAP_SCOPE_SUBTREE, "(uid=nobody)", names,
                                 0, 0, &values, nullptr));
  EXPECT_EQ(nullptr, values);
}

TEST_F(LdPoolTest, NullPoolIsTheOldestOpenPool) {
  PoolGuard first, second;
  ASSERT_EQ(0, NewPool(slapd_, &first.p));
  ASSERT_EQ(0, NewPool(slapd_, &second.p));
  LDAPMessage* res = nullptr;
  ASSERT_EQ(0, LdPool_Search_S(nullptr, Slapd::kPeople, LDAP_SCOPE_BASE, "(objectClass=*)",
                               nullptr, 0, &res));
  ldap_msgfree(res);
  LdPoolCtx_Delete(first.p);
  first.p = nullptr;
  ASSERT_EQ(0, LdPool_Search_S(nullptr, Slapd::kPeople, LDAP_SCOPE_BASE, "(objectClass=*)",
                               nullptr, 0, &res));
  ldap_msgfree(res);
}

TEST_F(LdPoolTest, LostConnectionIsReplacedAfterServerRestart) {
  PoolGuard g;
  ASSERT_EQ(0, NewPool(slapd_, &g.p, 2, 2));
  LDAPMessage* res = nullptr;
  ASSERT_EQ(0, LdPool_Search_S(g.p, Slapd::kPeople, LDAP_SCOPE_BASE, "(objectClass=*)", nullptr,
                               0, &res));
  ldap_msgfree(res);

  ASSERT_TRUE(slapd_.Stop());
  EXPECT_EQ(LDAP_SERVER_DOWN, LdPool_Search_S(g.p, Slapd::kPeople, LDAP_SCOPE_BASE,
                                              "(objectClass=*)", nullptr, 0, &res));
  EXPECT_EQ(nullptr, res);

  ASSERT_TRUE(slapd_.Start());
  ASSERT_EQ(0, LdPool_Search_S(g.p, Slapd::kPeople, LDAP_SCOPE_BASE, "(objectClass=*)", nullptr,
                               0, &res));
  ldap_msgfree(res);
}

TEST_F(LdPoolTest, RestartUnderIdleConnectionsIsInvisibleToTheCaller) {
  PoolGuard g;
  ASSERT_EQ(0, NewPool(slapd_, &g.p, 3, 3));
  ASSERT_TRUE(slapd_.Stop());
  ASSERT_TRUE(slapd_.Start());
  // Three stale connections, three attempts: the first failure drops them all.
  LDAPMessage* res = nullptr;
  ASSERT_EQ(0, LdPool_Search_S(g.p, Slapd::kPeople, LDAP_SCOPE_BASE, "(objectClass=*)", nullptr,
                               0, &res));
  ldap_msgfree(res);
}

TEST_F(LdPoolTest, ManyThreadsShareFewConnections) {
  PoolGuard g;
  ASSERT_EQ(0, NewPool(slapd_, &g.p, 1, 3));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        LDAPMessage* res = nullptr;
        int rc = LdPool_Search_S(g.p, Slapd::kPeople, LDAP_SCOPE_ONELEVEL, "(uid=bob)", nullptr,
                                 0, &res);
        int n = 0;
        if (rc != 0 || LdPool_Count_Entries(res, &n) != 0 || n != 1) ++failures;
        LDAPMessage* e = nullptr;
        char* dn = nullptr;
        if (LdPool_First_Entry(res, &e) != 0 || LdPool_Get_DN(e, &dn) != 0) ++failures;
        ldap_memfree(dn);
        ldap_msgfree(res);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
}

}  // namespace
