// The LDAP-entry cache with hosted domains: one entry per canonical login.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cache_testutil.h"
#include "layer_testutil.h"
#include "ldapcache.h"
#include "ovk_loginid.h"

namespace {

class LdapCacheHosted : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = cachetest::MakeHome(tmp_, "ldap");
    cfg_.Set("local.ldap.cache.enable", "yes")
        .Set("local.ldap.cache.homedir.path", home_)
        .Set("service.virtualdomain.support", "yes")
        .Set("service.defaultdomain", "default.test");
    ASSERT_EQ(ovk_loginid_prime(), 0);
    int error = -1;
    ASSERT_EQ(LdapCacheInit(0, &error, nullptr), 0);
  }
  void TearDown() override {
    int error = 0;
    LdapCacheUninit(0, &error);
  }
  // The cached mail of a login, or "<none>".
  static std::string Mail(const char* login) {
    char* names[] = {const_cast<char*>("mail"), nullptr};
    char*** values = nullptr;
    int state = 0;
    if (LdapCacheGetValues(login, names, &values, &state) != 0) return "<none>";
    std::string out = values != nullptr && values[0] != nullptr && values[0][0] != nullptr
                          ? values[0][0]
                          : "<empty>";
    LdPool_AttrVals_Free(values);
    return out;
  }

  ovktest::TempDir tmp_{"ldapcachevd"};
  layertest::Config cfg_;
  std::string home_;
};

TEST_F(LdapCacheHosted, EveryFormOfALoginSharesOneEntry) {
  char* names[] = {const_cast<char*>("mail"), nullptr};
  char* one[] = {const_cast<char*>("jo@x"), nullptr};
  char** rows[] = {one, nullptr};
  ASSERT_EQ(LdapCacheReplaceEntry("jo", names, rows, 0), 0);
  for (const char* form : {"jo", "JO", "jo@default.test", "Jo@Default.Test"}) {
    SCOPED_TRACE(form);
    EXPECT_EQ(Mail(form), "jo@x");
  }
  EXPECT_EQ(Mail("jo@other.test"), "<none>") << "another domain's jo";

  char* changed[] = {const_cast<char*>("changed@x"), nullptr};
  LDAPMod mod{};
  mod.mod_op = LDAP_MOD_REPLACE;
  mod.mod_type = const_cast<char*>("mail");
  mod.mod_values = changed;
  LDAPMod* mods[] = {&mod, nullptr};
  ASSERT_EQ(LdapCacheModifyEntry("JO@default.test", mods, 0), 0);
  EXPECT_EQ(Mail("jo"), "changed@x") << "a change through one form is seen through the others";

  // The record is kept under the canonical login.
  int error = 0;
  LdapCacheUninit(0, &error);
  cachetest::RawDb raw(home_, "ldapcache.db");
  EXPECT_NE(raw.Get("jo@default.test"), "<none>");
  EXPECT_EQ(raw.Get("jo"), "<none>");
}

}  // namespace
