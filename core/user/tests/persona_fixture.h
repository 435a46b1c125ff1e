// Fixtures of libpersona's tests: a private slapd holding a small directory of users,
// groups and a resource; the process's default configuration cache pointing the
// directory layer at it; the preferences directory object and one LDAP pool handed to
// the user-attribute layer; the process's log in a temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <strings.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "ldappool.h"
#include "ovk_directory.h"
#include "ovk_testsupport.h"
#include "ovklogin.h"
#include "plugin_dir.h"
#include "qzlog.h"
#include "slapd_fixture.h"
#include "test_config.h"
#include "userattr.h"

namespace personatest {

constexpr const char* kPeople = "ou=People,o=orvalen";
constexpr const char* kGroups = "ou=Groups,o=orvalen";

inline std::string Dn(const std::string& uid) { return "uid=" + uid + "," + kPeople; }
inline std::string GroupDn(const std::string& cn) { return "cn=" + cn + "," + kGroups; }

// A person entry; extra holds further LDIF lines.
inline std::string Person(const std::string& uid, const std::string& cn, bool calendar_user,
                          const std::string& extra = "") {
  std::string l = "dn: " + Dn(uid) +
                  "\nobjectClass: top\nobjectClass: person\nobjectClass: organizationalPerson\n"
                  "objectClass: inetOrgPerson\nobjectClass: inetUser\n";
  if (calendar_user) l += "objectClass: ovkCalendarUser\n";
  l += "uid: " + uid + "\ncn: " + cn + "\nsn: " + cn.substr(cn.rfind(' ') + 1) + "\n" + extra +
       "\n";
  return l;
}

inline std::string Group(const std::string& cn, const std::vector<std::string>& members) {
  std::string l = "dn: " + GroupDn(cn) + "\nobjectClass: top\nobjectClass: groupOfUniqueNames\ncn: " +
                  cn + "\n";
  for (const auto& m : members) l += "uniqueMember: " + m + "\n";
  return l + "\n";
}

// The test directory (below o=orvalen):
//   ou=People  alice (clear password "alicepw", calendar lists, extended preferences),
//              bob (hashed {SSHA} "bobpw"), carol (no calendar class, "carolpw"),
//              dave (deleted), erin (inactive), maria (cn Maria, cn;lang-de Marie),
//              fay (three ovkFreeBusy values), gus, hal
//   ou=Groups  duo (alice, bob), trio (alice, bob, carol), five (alice, bob, carol, gus,
//              hal), outer (five), loop (loop itself, alice), pair1 (alice, bob),
//              pair2 (bob, carol), pairs (pair1, pair2), casey (casey1: alice, and
//              casey2: alice by its DN in upper case), dyn (dynamic: the entries of
//              cn "Hal Hill"), withdyn (dyn)
//   ou=Resources  room1
//   cn=admin   the root DN's own entry, uid "dirmanager"
inline std::string Ldif(const std::string& bob_hash) {
  std::string l =
      "dn: o=orvalen\nobjectClass: top\nobjectClass: organization\no: orvalen\n\n"
      "dn: ou=People,o=orvalen\nobjectClass: top\nobjectClass: organizationalUnit\nou: People\n\n"
      "dn: ou=Groups,o=orvalen\nobjectClass: top\nobjectClass: organizationalUnit\nou: Groups\n\n"
      "dn: ou=Resources,o=orvalen\nobjectClass: top\nobjectClass: organizationalUnit\n"
      "ou: Resources\n\n"
      "dn: cn=admin,o=orvalen\nobjectClass: top\nobjectClass: person\nobjectClass: uidObject\n"
      "cn: admin\nsn: admin\nuid: dirmanager\n\n";
  l += Person("alice", "Alice Archer", true,
              "givenName: Alice\nmail: alice@orvalen.test\npreferredLanguage: en\n"
              "userPassword: alicepw\novkCalendar: alice\n"
              "ovkCalendarOwned: alice$Alice Archer\novkSubscribed: alice$Alice Archer\n"
              "ovkStatus: active\ninetUserStatus: active\novkTimezone: Europe/Paris\n"
              "ovkExtendedUserPrefs: uyColorSet=red\novkExtendedUserPrefs: uyToolText=1\n");
  l += Person("bob", "Bob Baker", true,
              "mail: bob@orvalen.test\nuserPassword: " + bob_hash +
                  "\novkCalendar: bob\novkStatus: active\n");
  l += Person("carol", "Carol Cooper", false, "mail: carol@orvalen.test\nuserPassword: carolpw\n");
  l += Person("dave", "Dave Dunn", true,
              "userPassword: davepw\novkCalendar: dave\novkStatus: deleted\n"
              "inetUserStatus: deleted\n");
  l += Person("erin", "Erin Ellis", true,
              "userPassword: erinpw\novkCalendar: erin\ninetUserStatus: inactive\n");
  l += Person("maria", "Maria", true, "cn;lang-de: Marie\novkCalendar: maria\n");
  l += Person("fay", "Fay Fisher", true,
              "mail: fay@orvalen.test\novkCalendar: fay\novkFreeBusy: fay:a\n"
              "ovkFreeBusy: fay:b\novkFreeBusy: fay:c\n");
  l += Person("gus", "Gus Gray", true, "ovkCalendar: gus\n");
  l += Person("hal", "Hal Hill", true, "ovkCalendar: hal\n");
  l += Group("duo", {Dn("alice"), Dn("bob")});
  l += Group("trio", {Dn("alice"), Dn("bob"), Dn("carol")});
  l += Group("five", {Dn("alice"), Dn("bob"), Dn("carol"), Dn("gus"), Dn("hal")});
  l += Group("outer", {GroupDn("five")});
  l += Group("loop", {GroupDn("loop"), Dn("alice")});
  l += Group("pair1", {Dn("alice"), Dn("bob")});
  l += Group("pair2", {Dn("bob"), Dn("carol")});
  l += Group("pairs", {GroupDn("pair1"), GroupDn("pair2")});
  l += Group("casey1", {Dn("alice")});
  l += Group("casey2", {"uid=ALICE,ou=PEOPLE,o=orvalen"});
  l += Group("casey", {GroupDn("casey1"), GroupDn("casey2")});
  l += "dn: " + GroupDn("dyn") +
       "\nobjectClass: top\nobjectClass: groupOfURLs\ncn: dyn\n"
       "memberURL: ldap:///ou=People,o=orvalen??sub?(cn=Hal Hill)\n\n";
  l += Group("withdyn", {GroupDn("dyn")});
  l += "dn: cn=room1,ou=Resources,o=orvalen\nobjectClass: top\nobjectClass: inetResource\n"
       "objectClass: ovkCalendarResource\ncn: room1\nmail: room1@orvalen.test\n"
       "ovkCalendar: room1\novkStatus: active\n\n";
  return l;
}

// The values of a NULL-terminated row.
inline std::vector<std::string> Row(char** row) {
  std::vector<std::string> out;
  for (char** v = row; v && *v; ++v) out.emplace_back(*v);
  return out;
}

inline std::string SshaHash(const std::string& password) {
  std::string hash;
  ovktest::RunShell("/usr/sbin/slappasswd -h '{SSHA}' -s " + password, &hash);
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
  return hash;
}

// The process's default log, in one file of a temporary directory.
inline const std::string& LogPath() {
  static ovktest::TempDir dir("personalog");
  static const std::string path = ovktest::LogToFile(dir, "personatest");
  return path;
}

// What the process logged since construction.
using LogCapture = ovktest::LogSince<LogPath>;

// A default configuration cache for the test.
class Config : public ovktest::ConfigBase<Config> {
 public:
  Config& Directory(const ovktest::Slapd& s) {
    return Set("local.ugldaphost", ovktest::Slapd::kHost)
        .Set("local.ugldapport", std::to_string(s.port()))
        .Set("local.ugldapbasedn", ovktest::Slapd::kSuffix)
        .Set("local.ugldapbinddn", ovktest::Slapd::kRootDn)
        .Set("local.ugldapbindcred", s.root_pw())
        .Set("service.ldapretryinterval", "1")
        .Set("service.ldapmaxretryinterval", "0");
  }
};

// A slapd with the test directory (or the fixture's sample directory), the
// configuration, the directory object and a pool handed to the layers.
class DirectoryTest : public ::testing::Test {
 protected:
  explicit DirectoryTest(bool sample = false) : slapd_(sample), sample_(sample) {}

  void SetUp() override {
    LogPath();
    ASSERT_TRUE(slapd_.ok()) << slapd_.error();
    if (!sample()) {
      std::string out;
      ASSERT_EQ(0, slapd_.Add(Ldif(SshaHash("bobpw")), &out)) << out;
    }
    config_.Directory(slapd_);
    Configure(config_);
    dir_ = ovk_directory_new(3, 6, nullptr);
    ASSERT_NE(dir_, nullptr);
    ovk_directory_set_pref_global(dir_);
    ASSERT_EQ(0, LdPoolCtx_New(ovktest::Slapd::kRootDn, slapd_.root_pw().c_str(),
                               ovktest::Slapd::kHost, ovktest::Slapd::kSuffix, nullptr,
                               slapd_.port(), 1, 4, -1, 5, 10, 2, 3, 0, &pool_));
    userattr_set_ldpool(nullptr, pool_);
    userattr_set_lookup_ldpool(nullptr, pool_);
    login_setldpool(pool_);
  }

  void TearDown() override {
    userattr_set_ldpool(nullptr, nullptr);
    userattr_set_lookup_ldpool(nullptr, nullptr);
    login_setldpool(nullptr);
    if (pool_) LdPoolCtx_Delete(pool_);
    ovk_directory_set_pref_global(nullptr);
    ovk_directory_free(&dir_);
  }

  // Further settings before the directory object is made.
  virtual void Configure(Config&) {}
  bool sample() const { return sample_; }

  // The values of attr in the entry, as ldapsearch shows them.
  std::vector<std::string> Values(const std::string& dn, const std::string& attr) {
    std::string ldif = slapd_.Search(dn, "(objectClass=*)", "base", attr);
    std::vector<std::string> out;
    std::string prefix = attr + ": ";
    std::string prefix64 = attr + ":: ";
    size_t pos = 0;
    while (pos < ldif.size()) {
      size_t end = ldif.find('\n', pos);
      if (end == std::string::npos) end = ldif.size();
      std::string line = ldif.substr(pos, end - pos);
      if (strncasecmp(line.c_str(), prefix.c_str(), prefix.size()) == 0)
        out.push_back(line.substr(prefix.size()));
      else if (strncasecmp(line.c_str(), prefix64.c_str(), prefix64.size()) == 0)
        out.push_back(Base64(line.substr(prefix64.size())));
      pos = end + 1;
    }
    return out;
  }

  static std::string Base64(const std::string& in) {
    static const std::string kChars =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int bits = 0, acc = 0;
    for (char c : in) {
      size_t v = kChars.find(c);
      if (v == std::string::npos) continue;
      acc = (acc << 6) | static_cast<int>(v);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out += static_cast<char>((acc >> bits) & 0xff);
      }
    }
    return out;
  }

  ovktest::Slapd slapd_;
  bool sample_ = false;
  Config config_;
  ovkDirectory* dir_ = nullptr;
  LdPoolCtx* pool_ = nullptr;
};

}  // namespace personatest
