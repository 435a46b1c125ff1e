// The limit on failed logins over a real webfrontd: wrong passwords tried in parallel
// hold no dispatcher thread, a login id that failed too often from one address is
// refused there (the right password too) for a period that grows, other addresses are
// not refused, an address that failed too often is throttled, and logins running at
// the same time do not count. Clients connect from different loopback addresses, so
// the server sees them apart.
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "wcap_server.h"

namespace {

using namespace std::chrono_literals;
using wcaptest::Peer;
using wcaptest::Server;
using wcaptest::Value;

constexpr int kMaxFailures = 3;
constexpr int kLockoutSeconds = 5;

std::string Settings(int processes, int threads) {
  return "service.http.numprocesses = \"" + std::to_string(processes) + "\"\n" +
         "service.http.maxthreads = \"" + std::to_string(threads) + "\"\n" +
         "service.wcap.login.maxfailures = \"" + std::to_string(kMaxFailures) + "\"\n" +
         "service.wcap.login.maxaddressfailures = \"" + std::to_string(kMaxFailures) + "\"\n" +
         "service.wcap.login.lockout = \"" + std::to_string(kLockoutSeconds) + "\"\n";
}

class LoginLimitTest : public wcaptest::Suite<LoginLimitTest> {
 protected:
  static void SetUpTestSuite() {
    // Two request threads: a delay that held one would soon be seen.
    StartServer(Settings(1, 2));
  }

  static std::string Login(const char* user, const char* password) {
    return "/login.wcap?user=" + std::string(user) + "&password=" + password +
           "&fmt-out=text%2Fxml";
  }
  // The error number of one login from source.
  static std::string LoginFrom(const char* source, const char* user, const char* password) {
    Peer p(server_->port(), source);
    EXPECT_TRUE(p.Send(Login(user, password)));
    return Value(p.Body(), "X-QDMB-WCAP-ERRNO");
  }
  // Sends n wrong passwords for user from source at once; the open connections.
  static std::vector<std::unique_ptr<Peer>> WrongPasswords(const char* source, const char* user,
                                                          int n) {
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < n; i++) {
      peers.push_back(std::make_unique<Peer>(server_->port(), source));
      EXPECT_TRUE(peers.back()->Send(Login(user, ("guess" + std::to_string(i)).c_str())));
    }
    return peers;
  }
  static int Count(const std::string& pattern) {
    const std::string log = server_->Log();
    const std::regex re(pattern);
    return static_cast<int>(
        std::distance(std::sregex_iterator(log.begin(), log.end(), re), std::sregex_iterator()));
  }
};

TEST_F(LoginLimitTest, DelayedWrongPasswordsHoldNoDispatcherThread) {
  auto peers = WrongPasswords("127.0.0.2", "carol", 8);
  // Two of them are past the password check and in their pause.
  ASSERT_TRUE(ovktest::WaitUntil(
      [] { return Count("badlogin: 127\\.0\\.0\\.2 plaintext carol Invalid login") >= 2; }, 20s))
      << server_->Log();
  Peer ping(server_->port(), "127.0.0.1");
  ASSERT_TRUE(ping.Send("/ping.wcap"));
  ASSERT_TRUE(ovktest::WaitUntil([&] { return ping.Answered(); }, 20s));
  for (size_t i = 0; i < peers.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(peers[i]->Answered()) << "a failed login answered before the ping";
  }
  for (auto& p : peers) EXPECT_EQ(Value(p->Body(), "X-QDMB-WCAP-ERRNO"), "1");
}

TEST_F(LoginLimitTest, TooManyFailuresRefuseTheLoginForAGrowingPeriod) {
  EXPECT_EQ(LoginFrom("127.0.0.3", "alice", "alicepw"), "0") << "before the failures";
  auto peers = WrongPasswords("127.0.0.3", "alice", kMaxFailures);
  const std::string period = "badlogin: 127\\.0\\.0\\.3 plaintext alice too many failed logins, "
                             "refused for (\\d+) seconds";
  ASSERT_TRUE(ovktest::WaitUntil([&] { return Count(period) == 1; }, 20s)) << server_->Log();
  EXPECT_NE(server_->Log().find("refused for " + std::to_string(kLockoutSeconds) + " seconds"),
            std::string::npos);

  struct Row {
    const char* name;
    const char* source;
    const char* user;
    const char* password;
    const char* error;
  };
  const Row rows[] = {
      {"the right password where the failures came from", "127.0.0.3", "alice", "alicepw", "1"},
      {"the right password from another address", "127.0.0.4", "alice", "alicepw", "0"},
      {"another user from another address", "127.0.0.4", "bob", "bobpw", "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(LoginFrom(row.source, row.user, row.password), row.error);
  }
  for (auto& p : peers) EXPECT_EQ(Value(p->Body(), "X-QDMB-WCAP-ERRNO"), "1");
  EXPECT_EQ(Count(period), 1) << "one log line for the refusal period";
  EXPECT_GE(Count("badlogin: 127\\.0\\.0\\.3 plaintext alice refused: too many failed logins"), 1)
      << "a refused attempt is logged";

  // The period ends: the right password logs in again where it was refused.
  ASSERT_TRUE(ovktest::WaitUntil(
      [] { return LoginFrom("127.0.0.3", "alice", "alicepw") == "0"; }, 60s));
  // A success clears the failures: as many as before are allowed again.
  peers = WrongPasswords("127.0.0.3", "alice", kMaxFailures - 1);
  for (auto& p : peers) EXPECT_EQ(Value(p->Body(), "X-QDMB-WCAP-ERRNO"), "1");
  EXPECT_EQ(LoginFrom("127.0.0.3", "alice", "alicepw"), "0");
}

TEST_F(LoginLimitTest, ARefusalPeriodThatEndsLeavesOneAttemptBeforeALongerOne) {
  auto peers = WrongPasswords("127.0.0.8", "dave", kMaxFailures);
  const std::string period = "plaintext dave too many failed logins, refused for (\\d+) seconds";
  ASSERT_TRUE(ovktest::WaitUntil([&] { return Count(period) == 1; }, 20s)) << server_->Log();
  for (auto& p : peers) EXPECT_EQ(Value(p->Body(), "X-QDMB-WCAP-ERRNO"), "1");
  // Once the period is over one more failure starts a period twice as long.
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] {
        LoginFrom("127.0.0.8", "dave", "wrong");
        return Count(period) == 2;
      },
      60s));
  EXPECT_NE(server_->Log().find("plaintext dave too many failed logins, refused for " +
                                std::to_string(2 * kLockoutSeconds) + " seconds"),
            std::string::npos)
      << server_->Log();
}

TEST_F(LoginLimitTest, FailuresFromOneAddressDelayItsOtherLoginsWithoutRefusingThem) {
  std::vector<std::unique_ptr<Peer>> peers;
  for (const char* user : {"nobody1", "nobody2", "nobody3"}) {
    peers.push_back(std::make_unique<Peer>(server_->port(), "127.0.0.10"));
    EXPECT_TRUE(peers.back()->Send(Login(user, "guess")));
  }
  for (auto& p : peers) EXPECT_EQ(Value(p->Body(), "X-QDMB-WCAP-ERRNO"), "1");
  EXPECT_EQ(LoginFrom("127.0.0.10", "carol", "carolpw"), "0") << "another user behind the address";
  EXPECT_EQ(LoginFrom("127.0.0.11", "carol", "carolpw"), "0") << "another address";
}

// Logins of one user at the same moment: each right password logs in, whatever the
// limit, since only failures count.
TEST_F(LoginLimitTest, SimultaneousRightLoginsOfOneUserAllSucceed) {
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < 16; i++) {
    peers.push_back(std::make_unique<Peer>(server_->port(), "127.0.0.12"));
    EXPECT_TRUE(peers.back()->Send(Login("bob", "bobpw")));
  }
  for (size_t i = 0; i < peers.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Value(peers[i]->Body(), "X-QDMB-WCAP-ERRNO"), "0");
  }
}

// Several worker processes serve the port: the failures counted by any of them refuse
// the login in all of them.
TEST(LoginLimitWorkers, FailuresCountAcrossTheWorkerProcesses) {
  ovktest::Slapd slapd;
  ASSERT_TRUE(slapd.ok()) << slapd.error();
  Server server(slapd, Settings(3, 4));
  server.Start();
  auto attempt = [&](const char* source, const char* password) {
    auto p = std::make_unique<Peer>(server.port(), source);
    EXPECT_TRUE(p->Send("/login.wcap?user=carol&password=" + std::string(password) +
                        "&fmt-out=text%2Fxml"));
    return p;
  };
  std::vector<std::unique_ptr<Peer>> wrong;
  for (int i = 0; i < kMaxFailures; i++) wrong.push_back(attempt("127.0.0.2", "guess"));
  for (auto& p : wrong) EXPECT_EQ(Value(p->Body(), "X-QDMB-WCAP-ERRNO"), "1");
  // Each on a connection of its own, so the workers share them out: the address the
  // failures came from is refused in every worker, another is not.
  std::vector<std::unique_ptr<Peer>> right;
  for (int i = 0; i < 6; i++) right.push_back(attempt("127.0.0.2", "carolpw"));
  for (size_t i = 0; i < right.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Value(right[i]->Body(), "X-QDMB-WCAP-ERRNO"), "1");
  }
  EXPECT_EQ(Value(attempt("127.0.0.3", "carolpw")->Body(), "X-QDMB-WCAP-ERRNO"), "0");
}

}  // namespace
