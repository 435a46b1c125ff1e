// Login ids before priming and without virtual domains: the whole text is the uid.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dirtest.h"
#include "ovk_loginid.h"

namespace {

TEST(LoginIdLegacy, WholeTextIsTheUid) {
  dirtest::Config cfg;
  cfg.Set("service.virtualdomain.support", "yes").Set("service.defaultdomain", "east.example");
  // Not primed: the switch has not been read.
  const std::string longest(128, 'a');
  struct Row {
    const char* login;
    const char* password;
    int rc;
    const char* want_password;
  } rows[] = {
      {"alice", nullptr, 0, nullptr},
      {"alice@east.example", "secret", 0, "secret"},
      {"Bob%west", "", 0, nullptr},
      {longest.c_str(), nullptr, 0, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.login);
    ovkLoginId lid;
    ASSERT_EQ(r.rc, ovk_loginid_init(&lid, r.login, r.password, "other.example", "%"));
    EXPECT_STREQ(r.login, ovk_loginid_get_loginid(&lid));
    EXPECT_STREQ(r.login, ovk_loginid_get_uid(&lid));
    EXPECT_EQ(nullptr, ovk_loginid_get_domain(&lid));
    EXPECT_EQ(100, lid.defaultDomainFlag);
    if (r.want_password)
      EXPECT_STREQ(r.want_password, ovk_loginid_get_password(&lid));
    else
      EXPECT_EQ(nullptr, ovk_loginid_get_password(&lid));
  }
}

TEST(LoginIdLegacy, OverlongLoginIsRefusedNotCut) {
  ovkLoginId lid;
  std::string a = std::string(128, 'x') + "a";
  std::string b = std::string(128, 'x') + "b";
  EXPECT_EQ(-1, ovk_loginid_init(&lid, a.c_str(), nullptr, nullptr, nullptr));
  EXPECT_EQ(nullptr, ovk_loginid_get_loginid(&lid));
  EXPECT_EQ(101, lid.defaultDomainFlag);
  EXPECT_EQ(-1, ovk_loginid_init(&lid, b.c_str(), nullptr, nullptr, nullptr));
  EXPECT_EQ(nullptr, ovk_loginid_get_allocated_loginid(a.c_str()));
}

TEST(LoginIdLegacy, OverlongPasswordIsNotKept) {
  ovkLoginId lid;
  std::string pw(129, 'p');
  ASSERT_EQ(0, ovk_loginid_init(&lid, "alice", pw.c_str(), nullptr, nullptr));
  EXPECT_EQ(nullptr, ovk_loginid_get_password(&lid));
  pw.resize(128);
  ASSERT_EQ(0, ovk_loginid_init(&lid, "alice", pw.c_str(), nullptr, nullptr));
  EXPECT_EQ(pw, ovk_loginid_get_password(&lid));
}

TEST(LoginIdLegacy, MissingArgumentsAndFree) {
  ovkLoginId lid;
  EXPECT_EQ(101, ovk_loginid_init(&lid, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(101, ovk_loginid_init(nullptr, "a", nullptr, nullptr, nullptr));
  EXPECT_EQ(nullptr, ovk_loginid_get_uid(nullptr));
  int err = -5;
  ovkLoginId* p = ovk_loginid_new(nullptr, nullptr, nullptr, nullptr, &err);
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(101, err);
  ovk_loginid_free(&p);  // a pointer to none: nothing happens
  ovk_loginid_free(nullptr);
  p = ovk_loginid_new("carol", "pw", nullptr, nullptr, &err);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0, err);
  EXPECT_STREQ("carol", ovk_loginid_get_uid(p));
  ovk_loginid_free(&p);
  EXPECT_EQ(nullptr, p);
}

TEST(LoginIdPrimeDeathTest, MissingDefaultDomainLeavesThePartUnprimed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a child process: priming is process-wide.
  EXPECT_EXIT(
      {
        dirtest::Config cfg;
        cfg.Set("service.virtualdomain.support", "on");
        bool ok = ovk_loginid_prime() == 132;
        ovkLoginId lid;
        ok = ok && ovk_loginid_init(&lid, "alice", nullptr, nullptr, nullptr) == 0 &&
             ovk_loginid_get_domain(&lid) == nullptr;
        cfg.Set("service.defaultdomain", "east.example");
        ok = ok && ovk_loginid_prime() == 0;
        ok = ok && ovk_loginid_init(&lid, "alice", nullptr, nullptr, nullptr) == 0 &&
             std::string("east.example") == ovk_loginid_get_domain(&lid);
        cfg.Set("service.defaultdomain", "west.example");
        ok = ok && ovk_loginid_prime() == 0;  // later calls read nothing
        ok = ok && ovk_loginid_init(&lid, "alice", nullptr, nullptr, nullptr) == 0 &&
             std::string("east.example") == ovk_loginid_get_domain(&lid);
        vko_loginid_config_refresh();  // a refresh does
        ok = ok && ovk_loginid_init(&lid, "alice", nullptr, nullptr, nullptr) == 0 &&
             std::string("west.example") == ovk_loginid_get_domain(&lid);
        exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(CalidCopySeparators, FormatsWhenItFitsElseCharacterFirst) {
  char buf[8];
  memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(0, ovkCalid_copySeparators(buf, 8, "%s%c", "abcde", '@'));
  EXPECT_STREQ("abcde@", buf);
  EXPECT_EQ('\0', buf[7]);
  EXPECT_EQ(0, ovkCalid_copySeparators(buf, 8, "%s%c", "abcdef", '@'));
  EXPECT_STREQ("@abcdef", buf);
  EXPECT_EQ(0, ovkCalid_copySeparators(buf, 8, "%s%c", "abcdefghij", '@'));
  EXPECT_STREQ("@abcdef", buf);
  EXPECT_EQ(-1, ovkCalid_copySeparators(nullptr, 8, "%s%c", "a", '@'));
  EXPECT_EQ(-1, ovkCalid_copySeparators(buf, 8, nullptr, "a", '@'));
  EXPECT_EQ(-1, ovkCalid_copySeparators(buf, 8, "%s%c", nullptr, '@'));
}

}  // namespace
