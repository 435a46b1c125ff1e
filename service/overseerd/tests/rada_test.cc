// The RADA server in a running overseerd: who may delete a user's calendars, where the
// credentials may travel, and what a refusal looks like.
#include <atomic>
#include <chrono>
#include <iostream>
#include <regex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <prio.h>

#include "instance.h"
#include "smtp_sink.h"
#include "zradm.h"

namespace {

using namespace std::chrono_literals;
using overseertest::Instance;

std::string Value(const std::string& body, const std::string& name) {
  std::smatch m;
  if (std::regex_search(body, m, std::regex("(^|\n)" + name + ":([^\r\n]*)"))) return m[2].str();
  if (std::regex_search(body, m, std::regex("<" + name + ">([^<]*)</" + name + ">")))
    return m[1].str();
  return "<none>";
}

std::string Post(const std::string& path, const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Get(const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

class OverseerdRada : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(slapd_.ok()) << slapd_.error();
    ASSERT_TRUE(sink_.ok());
    inst_ = std::make_unique<Instance>(slapd_, sink_.port(),
                                       "service.siteadmin.userid = \"calmaster\"\n");
    inst_->StartWebfrontd();
    inst_->StartOverseerd();
    webtest::Reply r = inst_->Get("/login.wcap?user=alice&password=alicepw");
    alice_ = Value(r.body, "X-QDMB-WCAP-SESSION-ID");
    ASSERT_EQ(32u, alice_.size()) << r.body;
    ASSERT_TRUE(AliceHasCalendar());
  }

  bool AliceHasCalendar() {
    webtest::Reply r =
        inst_->Get("/fetchcomponents_by_range.wcap?id=" + alice_ + "&calid=alice&fmt-out=text/calendar");
    if (Value(r.body, "X-QDMB-WCAP-ERRNO") != "0") std::cerr << r.body << "\n";
    return Value(r.body, "X-QDMB-WCAP-ERRNO") == "0";
  }

  ovktest::Slapd slapd_;
  ovktest::SmtpSink sink_;
  std::unique_ptr<Instance> inst_;
  std::string alice_;
};

TEST_F(OverseerdRada, DeleteNeedsTheAdministratorsCredentialsInABody) {
  struct Row {
    const char* name;
    std::string request;
    int status;
    bool delayed;
  };
  const Row rows[] = {
      {"wrong administrator password",
       Post("/calendar.rada", "admin=calmaster&cred=wrong&mode=delete&owner=alice"), 401, true},
      {"a user who is not the administrator",
       Post("/calendar.rada", "admin=alice&cred=alicepw&mode=delete&owner=alice"), 401, true},
      {"no credentials", Post("/calendar.rada", "mode=delete&owner=alice"), 401, true},
      {"credentials in the URL query",
       Get("/calendar.rada?admin=calmaster&cred=calmasterpw&mode=delete&owner=alice"), 401,
       false},
      {"credentials in the query of a POST",
       Post("/calendar.rada?admin=calmaster&cred=calmasterpw", "mode=delete&owner=alice"), 401,
       false},
      {"a delete by GET with an Authorization header",
       Get("/calendar.rada?mode=delete&owner=alice",
           "Authorization: Basic Y2FsbWFzdGVyOmNhbG1hc3RlcnB3\r\n"),
       405, false},
      {"another object", Post("/service.rada", "admin=calmaster&cred=calmasterpw&mode=stop"),
       403, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto start = std::chrono::steady_clock::now();
    webtest::Reply r = inst_->Admin(row.request);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(row.status, r.status) << r.head;
    if (row.delayed) {
      EXPECT_GE(took, 1900ms) << "a refused login is answered after 2 seconds";
    }
    EXPECT_TRUE(AliceHasCalendar()) << "nothing was deleted";
  }

  webtest::Reply r = inst_->Admin(
      Post("/calendar.rada", "admin=calmaster&cred=calmasterpw&mode=delete&owner=alice"));
  EXPECT_EQ(200, r.status) << r.head << r.body << inst_->Log();
  EXPECT_EQ("0", Value(r.body, "X-QDMB-WCAP-ERRNO")) << r.body;
  EXPECT_NE(std::string::npos, r.body.find("Calendar alice has been deleted")) << r.body;
  EXPECT_FALSE(AliceHasCalendar());
  EXPECT_EQ(std::string::npos, inst_->Log().find("calmasterpw")) << "a password was logged";
}

// The library's client against the daemon: the credentials go in the body of a POST,
// the messages of the reply are printed, and only a reply of success counts.
TEST_F(OverseerdRada, ClientDeleteNeedsTheAdministratorsCredentials) {
  struct Row {
    const char* name;
    const char* admin;
    const char* cred;
    const char* owner;
    int result;
    const char* printed;
  };
  const Row rows[] = {
      {"wrong administrator password", "calmaster", "wrong", "alice", 0, ""},
      {"a user who is not the administrator", "alice", "alicepw", "alice", 0, ""},
      {"no owner: refused with a message", "calmaster", "calmasterpw", nullptr, 0,
       "Deleting all calendars is not supported in this release\n"},
      {"the administrator", "calmaster", "calmasterpw", "alice", 1,
       "Calendar alice has been deleted\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string out_path = inst_->file("client.out");
    PRFileDesc* out = PR_Open(out_path.c_str(), PR_WRONLY | PR_CREATE_FILE | PR_TRUNCATE, 0644);
    ASSERT_NE(nullptr, out);
    zradm_handle* z = nullptr;
    ASSERT_EQ(1, zradm_init(&z, out, out, 0));
    zradm_set_verbose(z, 1);
    zradm_set_remote(z, 2, "127.0.0.1");
    zradm_set_ovk(z, 5, std::to_string(inst_->admin_port()).c_str());
    zradm_set_remote_admin(z, 2, row.admin);
    zradm_set_remote_passwd(z, 2, row.cred);
    if (row.owner != nullptr) zradm_set_owner(z, row.owner);
    EXPECT_EQ(row.result, zradm_rada_calendar(z, ZRADM_RADA_DELETE));
    zradm_uninit(&z);
    PR_Close(out);
    EXPECT_NE(std::string::npos, ovktest::ReadFile(out_path).find(row.printed))
        << ovktest::ReadFile(out_path);
    EXPECT_EQ(row.result == 0, AliceHasCalendar());
  }
  EXPECT_EQ(std::string::npos, inst_->Log().find("calmasterpw")) << "a password was logged";
}

// The administrator login of an instance that refuses a login for 60 s after three
// failures from one address.
class OverseerdRadaLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(slapd_.ok()) << slapd_.error();
    ASSERT_TRUE(sink_.ok());
    inst_ = std::make_unique<Instance>(slapd_, sink_.port(),
                                       "service.siteadmin.userid = \"calmaster\"\n"
                                       "service.wcap.login.maxfailures = \"3\"\n"
                                       "service.wcap.login.lockout = \"60\"\n");
    inst_->StartWebfrontd();
    inst_->StartOverseerd();
  }
  ovktest::Slapd slapd_;
  ovktest::SmtpSink sink_;
  std::unique_ptr<Instance> inst_;
};

// The administrator login is under the limit on guessing that the front end's logins
// have: guesses sent at once from one address end in a refusal period for that address
// only; another address logs in with the right password at once.
TEST_F(OverseerdRadaLimit, GuessesFromOneAddressRefuseTheLoginThereOnly) {
  auto attempt = [&](const char* source, const char* cred) {
    return inst_->Admin(Post("/calendar.rada", std::string("admin=calmaster&cred=") + cred +
                                                 "&mode=delete&owner=alice"),
                      source)
        .status;
  };
  std::vector<std::thread> guesses;
  std::atomic<int> refused{0};
  for (int i = 0; i < 12; i++)
    guesses.emplace_back([&] {
      if (attempt("127.0.0.2", "guess") == 401) refused++;
    });
  for (std::thread& t : guesses) t.join();
  EXPECT_EQ(refused.load(), 12);
  EXPECT_EQ(attempt("127.0.0.2", "calmasterpw"), 401) << "refused where the guesses came from";
  EXPECT_EQ(attempt("127.0.0.3", "calmasterpw"), 200) << "another address logs in";
  const std::string log = inst_->Log();
  EXPECT_NE(log.find("badlogin: 127.0.0.2 plaintext calmaster too many failed logins, refused "
                     "for 60 seconds"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("badlogin: 127.0.0.2 plaintext calmaster refused: too many failed logins "
                     "from this address"),
            std::string::npos)
      << log;
}

// Guesses at the administrator login from ever new addresses, none of which has failed
// before (any local client may take another address of 127/8), are slowed and, past the
// ten seconds of turns, refused, as guesses from addresses that failed are.
TEST_F(OverseerdRadaLimit, GuessesFromEverNewAddressesAreThrottledToo) {
  // A throttled guess is answered up to ten seconds late, after its turn.
  auto attempt = [&](const std::string& source) {
    return inst_->Admin(Post("/calendar.rada", "admin=calmaster&cred=guess&mode=delete&owner=alice"),
                      source.c_str(), 60000)
        .status;
  };
  for (int i = 0; i < 3; i++) ASSERT_EQ(attempt("127.0.0.2"), 401);
  std::vector<std::thread> guesses;
  for (int i = 0; i < 16; i++)
    guesses.emplace_back([&, i] { EXPECT_EQ(attempt("127.0.1." + std::to_string(i + 1)), 401); });
  for (std::thread& t : guesses) t.join();
  const std::string log = inst_->Log();
  EXPECT_NE(log.find("plaintext calmaster refused: too many failed logins of this user, "
                     "throttled"),
            std::string::npos)
      << log;
}

TEST_F(OverseerdRada, ClientCommandsTheDaemonDoesNotTakeAreSaidSo) {
  struct Row {
    const char* path;
    int (*send)(zradm_handle*, int);
    int code;
  };
  const Row rows[] = {
      {"/resource.rada", zradm_rada_resource, ZRADM_RADA_LIST},
      {"/service.rada", zradm_rada_service, ZRADM_RADA_START},
      {"/component.rada", zradm_rada_component, ZRADM_RADA_LIST},
      {"/session.rada", zradm_rada_session, ZRADM_RADA_LIST},
      {"/user.rada", zradm_rada_user, ZRADM_RADA_LIST},
  };
  ovktest::ClosedPort down;
  for (int port : {inst_->admin_port(), down.port()}) {
    for (const Row& row : rows) {
      if (port == down.port() && &row != &rows[0]) continue;
      SCOPED_TRACE(std::string(row.path) + " at port " + std::to_string(port));
      const std::string out_path = inst_->file("client.out");
      PRFileDesc* out = PR_Open(out_path.c_str(), PR_WRONLY | PR_CREATE_FILE | PR_TRUNCATE, 0644);
      ASSERT_NE(nullptr, out);
      zradm_handle* z = nullptr;
      ASSERT_EQ(1, zradm_init(&z, out, out, 0));
      zradm_set_remote(z, 2, "127.0.0.1");
      zradm_set_ovk(z, 5, std::to_string(port).c_str());
      zradm_set_remote_admin(z, 2, "calmaster");
      zradm_set_remote_passwd(z, 2, "calmasterpw");
      EXPECT_EQ(0, row.send(z, row.code));
      zradm_uninit(&z);
      PR_Close(out);
      const std::string said =
          port == down.port()
              ? "Unable to connect to 127.0.0.1 at port " + std::to_string(port) + "\n"
              : "The administration daemon at 127.0.0.1 port " + std::to_string(port) +
                    " does not take " + row.path + "\n";
      EXPECT_EQ(said, ovktest::ReadFile(out_path));
    }
  }
}

}  // namespace
