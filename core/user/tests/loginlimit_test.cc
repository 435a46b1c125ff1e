// The table of the login limit in a lock directory of the test's own: keys that are
// throttling keep their places against names that are not, a table full of them still
// counts a clean login, guesses from many addresses do not keep a clean address out, and
// a damaged table file starts empty. All tests of the binary share one table (the
// process maps it once), so each uses names of its own.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instsecret.h"
#include "loginlimit.h"
#include "ovk_testsupport.h"
#include "test_config.h"

namespace {

constexpr int kLimit = 3;  // failures of a pair, an address and a login id

class LoginLimitTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ovktest::TempDir("loginlimit");
    config_ = new ovktest::TestConfig();
    config_->Set("local.instance.lockdir.path", dir_->file("lock"))
        .Set("service.wcap.login.maxfailures", std::to_string(kLimit))
        .Set("service.wcap.login.maxaddressfailures", std::to_string(kLimit))
        .Set("service.wcap.login.lockout", "600");
  }
  static void TearDownTestSuite() {
    delete config_;
    delete dir_;
  }

  static std::string LockFile(const char* name) { return dir_->file("lock") + "/" + name; }

  // One check of login from address: -1 refused, else the delay of its answer.
  static long Begin(const std::string& login, const std::string& address) {
    loginlimit_attempt a;
    if (loginlimit_begin(&a, login.c_str(), address.c_str(), "plaintext") != 1) return -1;
    return a.delay_ms;
  }
  static void Fail(const std::string& login, const std::string& address) {
    loginlimit_attempt a;
    ASSERT_EQ(loginlimit_begin(&a, login.c_str(), address.c_str(), "plaintext"), 1)
        << login << " from " << address;
    loginlimit_failed(&a);
  }
  // Whether n checks in a row of login from address are slowed or refused; the turns
  // are a second apart, so however slowly the checks run, a throttled key delays the
  // second or a later one.
  static bool Throttled(const std::string& login, const std::string& address, int n = 12) {
    bool slowed = false;
    for (int i = 0; i < n; i++) {
      long d = Begin(login, address);
      if (d != 0) slowed = true;
    }
    return slowed;
  }

  static ovktest::TempDir* dir_;
  static ovktest::TestConfig* config_;
};

ovktest::TempDir* LoginLimitTable::dir_ = nullptr;
ovktest::TestConfig* LoginLimitTable::config_ = nullptr;

// Where every place a new key could take is held by a throttling key, the least
// recently used of them goes, and only that one. The addresses are chosen with the
// instance's secret, which an outsider does not have. First of the tests, so that when
// they share the table only this test's keys are near the window.
TEST_F(LoginLimitTable, AWindowFullOfThrottlingKeysGivesUpOnlyItsLeastRecentlyUsed) {
  ASSERT_EQ(Begin("probe", "10.2.0.1"), 0);  // makes the table and its secret
  unsigned char key[INSTSECRET_BYTES];
  ASSERT_EQ(instsecret_get("loginlimit_key", key), 0);
  auto place = [&](const std::string& k) {
    return static_cast<int>(instsecret_siphash(key, k.data(), k.size()) % 4096);
  };
  const std::string login = "crowd";
  auto pair = [](const std::string& l, const std::string& a) { return "p:" + l + "\n" + a; };
  // A target address whose window (the 32 places from its own) no other key of the
  // test comes near.
  std::string target;
  int start = 0;
  auto near = [&](const std::string& k) {
    int d = (place(k) - start + 4096) % 4096;
    return d < 64 || d > 4096 - 64;
  };
  for (int n = 1; n < 255 && target.empty(); n++) {
    std::string t = "10.2.9." + std::to_string(n);
    start = place("a:" + t);
    if (!near(pair(login, t)) && !near("l:" + login) && !near("p:probe\n10.2.0.1") &&
        !near("a:10.2.0.1") && !near("l:probe"))
      target = t;
  }
  ASSERT_FALSE(target.empty());
  // One address for each place of the window, whose other keys fall elsewhere; it fails
  // with names of its own, so that no login id is throttled, and is checked with one more.
  auto name = [&](const std::string& addr, int n) { return addr + "#" + std::to_string(n); };
  std::vector<std::string> crowd(32);
  int found = 0;
  for (int i = 0; found < 32 && i < 4000000; i++) {
    std::string addr = "10." + std::to_string(3 + i / 65536) + "." +
                       std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
    int d = (place("a:" + addr) - start + 4096) % 4096;
    if (d >= 32 || !crowd[d].empty()) continue;
    bool apart = true;
    for (int n = 0; n <= kLimit; n++)
      apart = apart && !near(pair(name(addr, n), addr)) && !near("l:" + name(addr, n));
    if (!apart) continue;
    crowd[d] = addr;
    found++;
  }
  ASSERT_EQ(found, 32);
  for (int d = 0; d < 32; d++) {
    for (int n = 0; n < kLimit; n++) Fail(name(crowd[d], n), crowd[d]);
    if (d == 0) usleep(20 * 1000);  // the first address is the least recently used
  }
  EXPECT_EQ(Begin(login, target), 0) << "a clean address is counted, not refused";
  EXPECT_FALSE(Throttled(name(crowd[0], kLimit), crowd[0])) << "the least recently used went";
  for (int d = 1; d < 32; d++) {
    SCOPED_TRACE(crowd[d]);
    EXPECT_TRUE(Throttled(name(crowd[d], kLimit), crowd[d])) << "still throttled";
  }
}

TEST_F(LoginLimitTable, ThrottlingKeysKeepTheirPlacesAgainstAFloodOfOtherNames) {
  // An address that failed with several names, a login id that failed from several
  // addresses, a pair in its refusal period.
  for (int i = 0; i < kLimit; i++) Fail("nobody" + std::to_string(i), "10.1.0.1");
  for (int i = 0; i < kLimit; i++) Fail("victim", "10.1.1." + std::to_string(i + 1));
  for (int i = 0; i < kLimit; i++) Fail("carol", "10.1.2.1");

  // Made-up names from made-up addresses, three keys each, several times the table.
  for (int i = 0; i < 8000; i++)
    Begin("junk" + std::to_string(i),
          "192.168." + std::to_string(i / 250) + "." + std::to_string(i % 250));

  EXPECT_TRUE(Throttled("somebody", "10.1.0.1")) << "the address that failed";
  // An address that failed once now: its checks of the login id take the login's turns.
  Fail("nobody", "10.1.3.1");
  EXPECT_TRUE(Throttled("victim", "10.1.3.1")) << "the login id that failed";
  EXPECT_EQ(Begin("carol", "10.1.2.1"), -1) << "the pair in its refusal period";
}

TEST_F(LoginLimitTable, GuessesFromManyAddressesLeaveARightPasswordFromACleanAddressIn) {
  for (int i = 0; i < kLimit; i++) Fail("erin", "10.4.0." + std::to_string(i + 1));
  // The guessing addresses take the login id's turns well beyond the ten seconds.
  for (int i = 0; i < 16; i++) Begin("erin", "10.4.0." + std::to_string(i % kLimit + 1));
  EXPECT_EQ(Begin("erin", "10.4.0.1"), -1) << "a guessing address";
  EXPECT_EQ(Begin("erin", "10.4.1.1"), 0) << "an address that has not failed";
}

// A login id that failed is guessed at from ever new addresses, each of which has not
// failed yet: those checks take turns too (of their own), so the guesses are slowed and,
// past the ten seconds of turns, refused.
TEST_F(LoginLimitTable, GuessesFromEverNewAddressesAreSlowedToo) {
  for (int i = 0; i < kLimit; i++) Fail("gwen", "10.6.0." + std::to_string(i + 1));
  long slowest = 0;
  int refused = 0;
  for (int i = 0; i < 16; i++) {
    loginlimit_attempt a;
    const std::string address = "10.6.1." + std::to_string(i + 1);
    if (loginlimit_begin(&a, "gwen", address.c_str(), "plaintext") != 1) {
      refused++;
      continue;
    }
    slowest = std::max(slowest, a.delay_ms);
    loginlimit_failed(&a);
  }
  EXPECT_GE(slowest, 5000) << "checks from new addresses take turns a second apart";
  EXPECT_GE(refused, 1) << "past the ten seconds of turns";
  EXPECT_EQ(Begin("gwen", "10.6.0.1"), 0)
      << "the addresses that failed have turns of their own, which nobody took";
}

TEST_F(LoginLimitTable, ADamagedTableStartsEmpty) {
  ASSERT_EQ(Begin("frank", "10.5.0.1"), 0);
  const std::string file = LockFile("loginlimit");
  std::string bytes = ovktest::ReadFile(file);
  ASSERT_GT(bytes.size(), 1000u);
  // The header kept, every slot after it overwritten: keys without their end.
  {
    int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string junk(bytes.size() - 8, 'x');
    ASSERT_EQ(pwrite(fd, junk.data(), junk.size(), 8), static_cast<ssize_t>(junk.size()));
    close(fd);
  }
  EXPECT_EQ(Begin("frank", "10.5.0.1"), 0);
  bytes = ovktest::ReadFile(file);
  EXPECT_EQ(bytes.find(std::string(64, 'x')), std::string::npos) << "the damaged slots remain";
  EXPECT_NE(bytes.find("a:10.5.0.1"), std::string::npos) << "the check is counted anew";
}

// Failures from ever more addresses fill every place of the table with throttling keys:
// a clean login is still counted and let in, and the latest guesses are still slowed.
// Last of the tests: it fills the table they share.
TEST_F(LoginLimitTable, FailuresFromManyAddressesDoNotKeepCleanLoginsOut) {
  std::string last;
  for (int i = 0; i < 4000; i++) {
    last = "10.8." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
    for (int n = 0; n < kLimit; n++) Fail("guess" + std::to_string(i), last);
  }
  for (int i = 0; i < 20; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Begin("clean" + std::to_string(i), "10.9.0." + std::to_string(i + 1)), 0);
  }
  EXPECT_TRUE(Throttled("other", last)) << "the latest guessing address";
}

}  // namespace
