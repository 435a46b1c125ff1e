// Runs against a real webfrontd on 127.0.0.1: simulated users of a profile of login, a
// week's fetch, a store and logout, whose statistics must count what the server's
// command log records.
#include <string.h>

#include <algorithm>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "lp_fixture.h"
#include "wcap_server.h"

namespace {

constexpr int kStart = 1700000000;  // 2023-11-14T22:13:20Z

void FillStore(const std::string& instance) {
  wcaptest::Store store(instance);
  ASSERT_TRUE(store.ok());
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(0, caldb_NewCalProps(nullptr, "alice", &c));
  c->primaryowner = strdup("alice");
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup("weekly-review");
  e->comp.summary = strdup("Weekly review");
  e->comp.start = kStart;
  e->end = kStart + 3600;
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  ASSERT_EQ(0, caldb_WriteComponent(nullptr, c, &e->comp, 0));
  caldb_FreeEvent(&e);
  caldb_FreeCalProps(&c);
}

class SimulationTest : public wcaptest::Suite<SimulationTest> {
 protected:
  static void SetUpTestSuite() {
    wcaptest::Options opt;
    opt.name = "loadpilot";
    opt.timezones = "";
    opt.processes = 1;
    opt.threads = 8;
    StartServer("service.httpd.commandlog = \"yes\"\nservice.httpd.commandlog.all = \"yes\"\n",
                opt, FillStore);
  }
  void SetUp() override {
    out_path_ = dir_.file("out.txt");
    out_ = PR_Open(out_path_.c_str(), PR_RDWR | PR_CREATE_FILE | PR_TRUNCATE, 0600);
    ASSERT_NE(out_, nullptr);
    ASSERT_EQ(0, loadpilotshared_init(lptest::RecordLine, nullptr, out_));
    setLPRigHost("127.0.0.1", &gLPRig);
  }
  void TearDown() override {
    loadpilotshared_exit();
    lp::fd_stdout = nullptr;
    PR_Close(out_);
  }
  std::string Output() const { return ovktest::ReadFile(out_path_); }

  ovktest::TempDir dir_{"loadpilot-sim"};
  std::string out_path_;
  PRFileDesc* out_ = nullptr;
};

// Lines of the command log that name command.
int Logged(const std::string& log, const std::string& command) {
  int n = 0;
  for (size_t at = log.find(": " + command); at != std::string::npos; at = log.find(": " + command, at + 1))
    n++;
  return n;
}

// The count of a class in the statistics.
int Counted(const std::string& out, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("(\\d+) " + name + " commands counted\n"))) return -1;
  return std::stoi(m[1].str());
}

TEST_F(SimulationTest, StatisticsCountWhatTheServerLogged) {
  wcaptest::Server* server = server_;
  ASSERT_NE(server, nullptr);
  std::string profile = dir_.file("week.profile");
  ovktest::WriteFile(
      profile,
      "wc /login.wcap?user=alice&password=alicepw\n"
      "wc /fetchcomponents_by_range.wcap?id=${SESSIONID}&calid=alice&dtstart=20231113T000000Z"
      "&dtend=20231120T000000Z\n"
      "wc /storeevents.wcap?id=${SESSIONID}&calid=alice&uid=lp-${RAND(1,30000)}"
      "&dtstart=20231115T100000Z&dtend=20231115T110000Z&summary=Load\n"
      "wc /logout.wcap?id=${SESSIONID}\n"
      "Sleep 1\n");
  std::string list = dir_.file("profiles");
  ovktest::WriteFile(list, profile + " 100\n");
  std::string log_path = dir_.file("timing.log");
  FILE* log = fopen(log_path.c_str(), "w+");
  ASSERT_NE(log, nullptr);
  gLPRig.port = server->port();
  gLPRig.verbose = 1;  // the reply lines show each command's WCAP error number
  loadpilotshared_setUserCount(4);
  loadpilotshared_setLogFile(log, log_path.c_str());

  // The duration is a parameter: a few seconds keep the run short.
  constexpr int kSeconds = 8;
  EXPECT_EQ(0, lp::DoUserSimulationSeconds(list.c_str(), kSeconds));
  server->Stop();
  std::string out = Output();
  std::string commands = ovktest::ReadFile(server->file("logs/commandlog.txt"));
  fclose(log);

  EXPECT_NE(out.find("Simulating 4 users for 0 minutes using profiles in " + list), std::string::npos);
  // How many users overlap depends on how fast their turns end: the figure is the
  // largest of the counts reported as users started, and at most the four simulated.
  int most = 0;
  const std::regex started("\\(Concurrent: (\\d+)\\) \n");
  for (std::sregex_iterator it(out.begin(), out.end(), started), end; it != end; ++it)
    most = std::max(most, std::stoi((*it)[1].str()));
  EXPECT_GE(most, 1) << out;
  EXPECT_LE(most, 4) << out;
  EXPECT_NE(out.find("The largest number of concurrent users was " + std::to_string(most) + "\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
  int logins = Logged(commands, "/login.wcap");
  EXPECT_GE(logins, 4) << commands;
  EXPECT_EQ(Counted(out, "login.wcap"), logins) << out;
  EXPECT_EQ(Counted(out, "fetchcomponents_by_range.wcap"), Logged(commands, "/fetchcomponents_by_range.wcap"));
  EXPECT_EQ(Counted(out, "storeevents.wcap"), Logged(commands, "/storeevents.wcap"));
  EXPECT_EQ(Counted(out, "All_WCAP_Commands"), Logged(commands, "/") - Logged(commands, "/command.shtml"));
  EXPECT_EQ(Counted(out, "command.shtml"), 0);
  EXPECT_EQ(Logged(commands, "/logout.wcap"), logins);
  EXPECT_EQ(commands.find("alicepw"), std::string::npos);
  // Every command answers 0, but logout, whose success is -1.
  auto answers = [&](const std::string& errno_line) {
    int n = 0;
    for (size_t at = out.find(errno_line); at != std::string::npos; at = out.find(errno_line, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(answers("\nX-QDMB-WCAP-ERRNO:-1\r\n"), logins);
  EXPECT_FALSE(std::regex_search(out, std::regex("X-QDMB-WCAP-ERRNO:([1-9]|-[02-9])"))) << out;
  EXPECT_GE(answers("\nX-QDMB-WCAP-ERRNO:0\r\n"), Counted(out, "All_WCAP_Commands") - logins);
  EXPECT_EQ(out.find("alicepw"), std::string::npos);
}

}  // namespace
