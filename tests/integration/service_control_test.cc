// The start and stop tools on a temporary instance with the real webfrontd, ledgerd, the
// watcher sentineld, keeperd and a private slapd: what the tools print and their exit
// statuses, the pidfiles, the watcher's restart and the processes left afterwards.
#include <dirent.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ledger_server.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"

namespace {

using namespace std::chrono_literals;

struct ToolRun {
  int code = -1000;
  std::string out;
  std::string err;
};

// An instance: <prefix>/bin/haltall and the instance directory <prefix>/lib with the
// tools, the watcher, keeperd.pl, webfrontd, ledgerd, config/ovk.conf, plugins/, db/,
// logs/ and lock/, owned by the unprivileged test user when the test runs as root.
class Instance {
 public:
  Instance(const ovktest::Slapd& slapd, const std::string& extra)
      : dir_("svcctl"), prefix_(std::filesystem::canonical(dir_.path()).string()),
        lib_(prefix_ + "/lib") {
    for (const char* d : {"bin", "lib", "lib/config", "lib/plugins", "lib/db", "lib/logs",
                          "lib/lock"})
      mkdir((prefix_ + "/" + d).c_str(), 0755);
    Copy(OVK_TKLAUNCH, "tklaunch");
    Copy(OVK_TKHALT, "tkhalt");
    Copy(OVK_SENTINELD, "sentineld");
    Copy(OVK_KEEPERD, "keeperd.pl");
    Copy(OVK_WEBFRONTD, "webfrontd");
    Copy(OVK_LEDGERD, "ledgerd");
    Copy(OVK_ZRLEDGER, "plugins/zrledger.so");
    Copy(OVK_HALTALL, "../bin/haltall");
    int port = ovktest::FreeLoopbackPort();
    dwp_port_ = ovktest::FreeLoopbackPort();
    ovktest::WriteFile(
        lib_ + "/config/ovk.conf",
        "local.instancedir = \"" + lib_ + "\"\n" +
            "local.instance.lockdir.path = \"" + lib_ + "/lock\"\n" +
            "local.plugindir.path = \"" + lib_ + "/plugins\"\n" +
            "logfile.logdir = \"" + lib_ + "/logs\"\n" +
            "service.http.port = \"" + std::to_string(port) + "\"\n"
            "service.http.listenaddr = \"127.0.0.1\"\n"
            "service.http.numprocesses = \"2\"\n"
            "service.http.maxthreads = \"16\"\n"
            "service.dwp.port = \"" + std::to_string(dwp_port_) + "\"\n"
            "service.dwp.maxthreads = \"16\"\n"
            "caldb.berkeleydb.homedir.path = \"" + lib_ + "/db\"\n"
            "local.ugldaphost = \"127.0.0.1\"\n"
            "local.ugldapport = \"" + std::to_string(slapd.port()) + "\"\n"
            "local.ugldapbasedn = \"o=orvalen\"\n"
            "local.ugldapbinddn = \"" + ovktest::Slapd::kRootDn + "\"\n"
            "local.ugldapbindcred = \"" + slapd.root_pw() + "\"\n"
            "local.enduseradmindn = \"" + ovktest::Slapd::kRootDn + "\"\n"
            "local.enduseradmincred = \"" + slapd.root_pw() + "\"\n"
            "service.admin.starttime = \"30\"\n"
            "service.admin.stoptime = \"30\"\n" + extra,
        0644);
    if (geteuid() == 0) {
      have_user_ = ovktest::ServiceUser(&uid_, &gid_);
      ovktest::RunShell("chown -R " + std::to_string(uid_) + ":" + std::to_string(gid_) + " " +
                        prefix_);
    }
  }

  ~Instance() {
    // Whatever a failed test left running.
    for (pid_t pid : Processes()) kill(pid, SIGKILL);
  }

  // Adds the notification broker on its own port (its protocol module found through
  // the library path of the programs the tools start).
  void AddBroker(int port = 0) {
    Copy(OVK_HERALDD, "heraldd");
    std::string whisper = OVK_WHISPER;
    env_["LD_LIBRARY_PATH"] = whisper.substr(0, whisper.rfind('/'));
    ens_port_ = port != 0 ? port : ovktest::FreeLoopbackPort();
    std::string conf = ovktest::ReadFile(lib_ + "/config/ovk.conf");
    ovktest::WriteFile(lib_ + "/config/ovk.conf",
                       conf + "service.ens.port = \"" + std::to_string(ens_port_) + "\"\n"
                       "service.ens.host = \"127.0.0.1\"\n", 0644);
    if (geteuid() == 0)
      ovktest::RunShell("chown -R " + std::to_string(uid_) + ":" + std::to_string(gid_) + " " +
                        prefix_);
  }
  int ens_port() const { return ens_port_; }
  int dwp_port() const { return dwp_port_; }
  // A setting in the environment of the programs started from here on.
  void SetEnv(const std::string& name, const std::string& value) { env_[name] = value; }

  // A program of the instance run from the instance directory, not waited for.
  std::unique_ptr<ovktest::Child> Launch(const std::vector<std::string>& argv) {
    ovktest::Child::Options o;
    o.cwd = lib_;
    o.env = env_;
    return std::make_unique<ovktest::Child>(argv, o);
  }

  // Runs a program of the instance from the instance directory.
  ToolRun Tool(const std::vector<std::string>& argv, const std::string& cwd = "") {
    ovktest::Child::Options o;
    o.cwd = cwd.empty() ? lib_ : cwd;
    o.env = env_;
    o.stdout_path = prefix_ + "/out";
    o.stderr_path = prefix_ + "/err";
    unlink(o.stdout_path.c_str());
    unlink(o.stderr_path.c_str());
    ToolRun r;
    {
      ovktest::Child child(argv, o);
      auto st = child.Wait(180s);
      if (st && st->exited) r.code = st->code;
    }
    r.out = ovktest::ReadFile(prefix_ + "/out");
    r.err = ovktest::ReadFile(prefix_ + "/err");
    return r;
  }

  // The pidfile's first line: pid and state ("" when there is none).
  std::pair<pid_t, std::string> Pidfile(const std::string& service) const {
    std::istringstream in(ovktest::ReadFile(lib_ + "/config/pidfile." + service));
    long pid = 0;
    std::string state;
    in >> pid >> state;
    return {static_cast<pid_t>(pid), state};
  }
  bool PidfileExists(const std::string& service) const {
    return ovktest::FileExists(lib_ + "/config/pidfile." + service);
  }

  // Every process that runs a program of the instance.
  std::set<pid_t> Processes() const {
    std::set<pid_t> out;
    DIR* d = opendir("/proc");
    if (d == nullptr) return out;
    while (struct dirent* e = readdir(d)) {
      char* end = nullptr;
      long pid = strtol(e->d_name, &end, 10);
      if (*end != '\0' || pid <= 0) continue;
      char exe[4096];
      ssize_t n = readlink(("/proc/" + std::string(e->d_name) + "/exe").c_str(), exe,
                           sizeof exe - 1);
      if (n <= 0) continue;
      std::string target(exe, static_cast<size_t>(n));
      if (target.rfind(prefix_ + "/", 0) == 0 && ovktest::ProcessState(pid) != 'Z')
        out.insert(static_cast<pid_t>(pid));
    }
    closedir(d);
    return out;
  }
  bool WaitNoProcesses() {
    return ovktest::WaitUntil([&] { return Processes().empty(); }, 30s);
  }

  const std::string& lib() const { return lib_; }
  const std::string& prefix() const { return prefix_; }
  bool have_user() const { return have_user_ || geteuid() != 0; }
  uid_t uid() const { return uid_; }
  std::string Log(const char* name) const { return ovktest::ReadFile(lib_ + "/logs/" + name); }

 private:
  void Copy(const char* from, const std::string& to) {
    std::string path = lib_ + "/" + to;
    std::filesystem::copy_file(from, path);
    chmod(path.c_str(), 0755);
  }

  ovktest::TempDir dir_;
  std::string prefix_;
  std::string lib_;
  std::map<std::string, std::string> env_;
  int ens_port_ = 0;
  int dwp_port_ = 0;
  bool have_user_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class ServiceControlTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(slapd_.ok()) << slapd_.error(); }
  ovktest::Slapd slapd_;
};

TEST_F(ServiceControlTest, StartWatchRestartAndStopTheInstance) {
  Instance inst(slapd_, "");
  ASSERT_TRUE(inst.have_user());

  ToolRun start = inst.Tool({"./tklaunch", "service"});
  ASSERT_EQ(start.code, 0) << start.out << start.err << inst.Log("server.log");
  for (const char* line :
       {"Starting all calendar services\n", "heraldd is not available\n",
        "remindd is not available\n", "overseerd is not available\n",
        "ledgerd is started\n", "webfrontd is started\n", "keeperd is started\n",
        "Calendar service(s) were started\n"}) {
    EXPECT_TRUE(Has(start.out, line)) << line << " in:\n" << start.out;
  }
  EXPECT_LT(start.out.find("ledgerd is started"), start.out.find("webfrontd is started"));
  EXPECT_LT(start.out.find("webfrontd is started"), start.out.find("keeperd is started"));
  EXPECT_EQ(inst.Pidfile("dwp").second, "ready");
  auto http = inst.Pidfile("http");
  auto store = inst.Pidfile("store");
  EXPECT_EQ(http.second, "ready");
  EXPECT_EQ(store.second, "ready");
  EXPECT_EQ(ovktest::ProcessState(http.first) != '?', true);

  ToolRun again = inst.Tool({"./tklaunch", "service"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_TRUE(Has(again.out, "webfrontd was already started\n")) << again.out;
  EXPECT_TRUE(Has(again.out, "keeperd was already started\n")) << again.out;
  EXPECT_EQ(inst.Pidfile("http").first, http.first);

  ToolRun list = inst.Tool({"./tklaunch", "list"});
  EXPECT_EQ(list.code, 0) << list.err;
  char line[64];
  snprintf(line, sizeof line, "%-16s %4d %s\n", "webfrontd", static_cast<int>(http.first),
           "ready");
  EXPECT_TRUE(Has(list.out, line)) << list.out;
  snprintf(line, sizeof line, "%-16s %4d %s\n", "keeperd", static_cast<int>(store.first),
           "ready");
  EXPECT_TRUE(Has(list.out, line)) << list.out;
  ToolRun check = inst.Tool({"./tklaunch", "check"});
  EXPECT_EQ(check.code, 0);
  EXPECT_TRUE(Has(check.out, "Calendar service(s) were started\n")) << check.out;
  ToolRun stopped = inst.Tool({"./tkhalt", "check"});
  EXPECT_EQ(stopped.code, 255);
  EXPECT_TRUE(Has(stopped.out, "Calendar service(s) not stopped\n")) << stopped.out;

  // The watcher starts a service again that died after it was ready.
  ASSERT_EQ(kill(http.first, SIGKILL), 0);
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] {
        auto now = inst.Pidfile("http");
        return now.first != http.first && now.first != 0 && now.second == "ready";
      },
      60s))
      << inst.Log("start.log") << inst.Log("server.log");

  ToolRun stop = inst.Tool({"./tkhalt", "service"});
  EXPECT_EQ(stop.code, 0) << stop.out << stop.err;
  for (const char* line : {"Stopping all calendar services\n", "keeperd is stopped\n",
                           "webfrontd is stopped\n", "ledgerd is stopped\n",
                           "Calendar service(s) were stopped\n"}) {
    EXPECT_TRUE(Has(stop.out, line)) << line << " in:\n" << stop.out;
  }
  EXPECT_LT(stop.out.find("keeperd is stopped"), stop.out.find("webfrontd is stopped"));
  EXPECT_LT(stop.out.find("webfrontd is stopped"), stop.out.find("ledgerd is stopped"));
  EXPECT_FALSE(inst.PidfileExists("http"));
  EXPECT_FALSE(inst.PidfileExists("dwp"));
  EXPECT_FALSE(inst.PidfileExists("store"));
  EXPECT_FALSE(ovktest::FileExists(inst.lib() + "/lock"));
  EXPECT_TRUE(inst.WaitNoProcesses());
  EXPECT_TRUE(Has(inst.Log("start.log"), "Starting all calendar services"));
  EXPECT_TRUE(Has(inst.Log("stop.log"), "Calendar service(s) were stopped"));
}

TEST_F(ServiceControlTest, DisabledServiceIsSkippedAndHaltallStopsTheRest) {
  Instance inst(slapd_, "service.http.enable = \"no\"\nservice.dwp.enable = \"no\"\n");
  ToolRun start = inst.Tool({"./tklaunch", "service"});
  ASSERT_EQ(start.code, 0) << start.out << start.err;
  EXPECT_FALSE(Has(start.out, "webfrontd")) << start.out;
  EXPECT_FALSE(Has(start.out, "ledgerd")) << start.out;
  EXPECT_FALSE(inst.PidfileExists("dwp"));
  EXPECT_TRUE(Has(start.out, "keeperd is started\n")) << start.out;
  EXPECT_FALSE(inst.PidfileExists("http"));
  EXPECT_EQ(inst.Pidfile("store").second, "ready");

  ToolRun halt = inst.Tool({inst.prefix() + "/bin/haltall"}, "/");
  EXPECT_EQ(halt.code, 0) << halt.out << halt.err;
  EXPECT_TRUE(Has(halt.out, "keeperd is stopped\n")) << halt.out;
  EXPECT_TRUE(Has(halt.out, "Calendar service(s) were stopped\n")) << halt.out;
  EXPECT_FALSE(inst.PidfileExists("store"));
  EXPECT_TRUE(inst.WaitNoProcesses());
}

// The services run on after the start tool ended, without its output: a start whose
// output is read through a pipe (a script, tee, ssh) ends with the tool, and what the
// services write later reaches no terminal or pipe the administrator has closed.
TEST_F(ServiceControlTest, StartReadThroughAPipeEndsWithTheStartTool) {
  Instance inst(slapd_, "service.http.enable = \"no\"\nservice.dwp.enable = \"no\"\n");
  ToolRun start = inst.Tool({"/bin/sh", "-c", "timeout 60 /bin/sh -c './tklaunch service 2>&1 | cat'"});
  EXPECT_EQ(start.code, 0) << "the pipe stayed open after tklaunch ended\n" << start.out << start.err;
  EXPECT_TRUE(Has(start.out, "Calendar service(s) were started\n")) << start.out;
  EXPECT_EQ(inst.Pidfile("store").second, "ready");
  ToolRun halt = inst.Tool({"./tkhalt", "service"});
  EXPECT_EQ(halt.code, 0) << halt.out << halt.err;
  EXPECT_TRUE(inst.WaitNoProcesses());
}

TEST_F(ServiceControlTest, ForcedRestartCleansTheLockDirectoryAndRecoversFirst) {
  Instance inst(slapd_, "");
  ovktest::WriteFile(inst.lib() + "/lock/gm_leftover", "", 0644);
  ToolRun start = inst.Tool({"./tklaunch", "-f", "-v", "service"});
  ASSERT_EQ(start.code, 0) << start.out << start.err;
  for (const char* line :
       {"Restarting calendar services\n", "Stopping all calendar services\n",
        "Deleted lock files\n", "Deleted shared files\n", "Checking if LDAP is accessible\n",
        "LDAP is accessible\n", "Starting all calendar services\n", "Starting webfrontd\n",
        "webfrontd is started\n", "keeperd is started\n"}) {
    EXPECT_TRUE(Has(start.out, line)) << line << " in:\n" << start.out;
  }
  EXPECT_FALSE(ovktest::FileExists(inst.lib() + "/lock/gm_leftover"));
  EXPECT_TRUE(Has(inst.Log("start.log"), "Deleted lock files"));

  // A forced restart of one service stops and starts only it.
  pid_t store = inst.Pidfile("store").first;
  pid_t http = inst.Pidfile("http").first;
  ToolRun again = inst.Tool({"./tklaunch", "-f", "service", "http"});
  EXPECT_EQ(again.code, 0) << again.out << again.err;
  EXPECT_TRUE(Has(again.out, "Restarting http\nStopping http\n")) << again.out;
  EXPECT_TRUE(Has(again.out, "webfrontd is started\n")) << again.out;
  EXPECT_NE(inst.Pidfile("http").first, http);
  EXPECT_EQ(inst.Pidfile("store").first, store);

  ToolRun stop = inst.Tool({"./tkhalt", "-f", "service"});
  EXPECT_EQ(stop.code, 0) << stop.out << stop.err;
  EXPECT_TRUE(inst.WaitNoProcesses());
}

// tklaunch ended with 0 at its first start, whatever the start then did.
TEST_F(ServiceControlTest, TklaunchReturnsTheStartsRealResult) {
  Instance inst(slapd_, "caldb.cld.type = \"bogus\"\nservice.admin.starttime = \"3\"\n"
                        "service.dwp.enable = \"no\"\n");
  ToolRun start = inst.Tool({"./tklaunch", "service"});
  EXPECT_EQ(start.code, 255) << start.out;
  EXPECT_TRUE(Has(start.err, "webfrontd is not started\n")) << start.err;
  EXPECT_TRUE(Has(start.out, "Calendar service(s) not started\n")) << start.out;
  EXPECT_FALSE(Has(start.out, "keeperd")) << "the sequence ends at the first failure";
  ToolRun named = inst.Tool({"./tklaunch", "service", "admin"});
  EXPECT_EQ(named.code, 255);
  EXPECT_EQ(named.err, "overseerd is not available\n");
  EXPECT_TRUE(inst.WaitNoProcesses());
}

// webfrontd on a port that is taken reported ready and the start succeeded. The start
// wait is short: the started test waits it out once for every process of the program on
// the machine, other instances' too.
TEST_F(ServiceControlTest, StartOnATakenPortFailsWithTheLogsLine) {
  ovktest::LoopbackListener taken;
  Instance inst(slapd_, "service.http.port = \"" + std::to_string(taken.port()) + "\"\n"
                        "service.admin.starttime = \"1\"\nservice.dwp.enable = \"no\"\n");
  ToolRun start = inst.Tool({"./tklaunch", "service"});
  EXPECT_EQ(start.code, 255) << start.out;
  EXPECT_TRUE(Has(start.err, "webfrontd is not started\n")) << start.err;
  EXPECT_TRUE(Has(start.out, "Calendar service(s) not started\n")) << start.out;
  // The watcher and the service end on their own time.
  EXPECT_TRUE(ovktest::WaitUntil(
      [&] { return Has(inst.Log("start.log"), "ended with status 70"); }, 60s))
      << inst.Log("start.log");
  EXPECT_TRUE(Has(inst.Log("server.log"),
                  "Fatal error 70: webfrontd: cannot bind the listening sockets"))
      << inst.Log("server.log");
  EXPECT_NE(inst.Pidfile("http").second, "ready");
  EXPECT_TRUE(inst.WaitNoProcesses());
}

TEST_F(ServiceControlTest, ToolsAnswerUsageOptionsAndCommandsWithTheirTextsAndStatuses) {
  // -3 sends the command to the administration daemon, which nothing serves here.
  ovktest::ClosedPort no_admin;
  const int admin_port = no_admin.port();
  Instance inst(slapd_, "local.hostname = \"127.0.0.1\"\n"
                        "service.admin.port = \"" + std::to_string(admin_port) + "\"\n"
                        "service.admin.calmaster.userid = \"calmaster\"\n"
                        "service.admin.calmaster.cred = \"secret\"\n");
  const std::string unreachable =
      "Unable to connect to 127.0.0.1 at port " + std::to_string(admin_port) + "\n";
  const std::string launch_usage =
      "\nStart the Almanor\n\ntklaunch [-q | -v] check | list [name]\ntklaunch [-q | -v] [-f] "
      "service [name]\n\n  Where the following options may be specified:\n\n    -f         "
      "     Specify forced start\n    -q              Specify quiet mode, no prompts or print "
      "statements\n    -v              Specify verbose mode, more information\n    [name]   "
      "       admin | dwp | ens | http | notify | store\n                    default is all "
      "services\n\n  And one of the following commands must be specified:\n\n    check "
      "[name]    Check if a service or all services are started\n    list [name]     List "
      "the status of a service or all services\n    service [name]  Start a service or all "
      "services\n\n  Examples:\n\n    tklaunch check\n      Check if all local services are "
      "started\n    tklaunch list\n      List all local services\n    tklaunch service\n   "
      "   Start all local services\n    tklaunch service http\n      Start the local http "
      "service\n\n";
  const std::string halt_usage =
      "\nStop the Almanor\n\ntkhalt [-q | -v] check | list [name]\ntkhalt [-q | -v] [-f] "
      "service [name]\n\n  Where the following options may be specified:\n\n    -f         "
      "     Specify forced stop\n    -q              Specify quiet mode, no prompts or print "
      "statements\n    -v              Specify verbose mode, more information\n    [name]   "
      "       admin | dwp | ens | http | notify\n                    default is all "
      "services\n\n  And one of the following commands must be specified:\n\n    check "
      "[name]    Check if a service or all services are stopped\n    list [name]     List "
      "the status of a service or all services\n    service [name]  Stop a service or all "
      "services\n\n  Examples:\n\n    tkhalt check\n      Check if all local services are "
      "stopped\n    tkhalt list\n      List all local services\n    tkhalt service\n   "
      "   Stop all local services\n    tkhalt service http\n      Stop the local http "
      "service\n\n";
  const std::string version = "\nBuild date is: Oct 15 2003\n\nVersion is: REL-07\n";
  struct Row {
    const char* name;
    std::vector<std::string> argv;
    int code;
    bool usage;
    std::string out;
    std::string err;
  };
  const Row rows[] = {
      {"launch without arguments", {"./tklaunch"}, 255, true, "", ""},
      {"launch -h", {"./tklaunch", "-h"}, 0, true, "", ""},
      {"launch bad command", {"./tklaunch", "begin"}, 255, true, "", "Invalid command: begin\n"},
      {"launch no command", {"./tklaunch", "-v"}, 255, true, "", "Command not specified\n"},
      {"launch two names", {"./tklaunch", "check", "http", "dwp"}, 255, true, "",
       "A service name has already been specified\n"},
      {"launch bad name", {"./tklaunch", "check", "web"}, 255, false, "",
       "Service web is not valid, please specify admin | dwp | ens | http | notify\n"},
      {"launch VERSION", {"./tklaunch", "VERSION"}, 0, false, version, ""},
      {"launch HA mismatch", {"./tklaunch", "-5", "check"}, 255, false, "",
       "Mismatch between HA Start flag and ovk.conf file\n"},
      {"launch remote goes to the administration daemon", {"./tklaunch", "-3", "list"}, 255,
       false, "", unreachable},
      {"launch quiet named check", {"./tklaunch", "-q", "check", "Http"}, 255, false,
       "webfrontd is not started\n", ""},
      {"launch named check", {"./tklaunch", "check", "store"}, 255, false,
       "keeperd is not started\n", ""},
      {"halt without arguments", {"./tkhalt"}, 255, true, "", ""},
      {"halt -2 is not an option", {"./tkhalt", "-2", "check"}, 64, true, "",
       "Invalid option\n"},
      {"halt version", {"./tkhalt", "Version"}, 0, false, version, ""},
      {"halt HA mismatch", {"./tkhalt", "-5", "service"}, 255, false, "",
       "Mismatch between HA Stop flag and ovk.conf file\n"},
      {"halt quiet check", {"./tkhalt", "-q", "check"}, 0, false, "", ""},
      {"halt store accepted", {"./tkhalt", "check", "store"}, 0, false,
       "keeperd was already stopped\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ToolRun r = inst.Tool(row.argv);
    EXPECT_EQ(r.code, row.code);
    std::string usage = row.argv[0] == "./tklaunch" ? launch_usage : halt_usage;
    EXPECT_EQ(r.out, row.usage ? usage : row.out);
    EXPECT_EQ(r.err, row.err);
  }
}

TEST_F(ServiceControlTest, ToolsSwitchToTheInstanceUserOrRefuse) {
  Instance inst(slapd_, "");
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  ASSERT_TRUE(inst.have_user());
  ToolRun stop = inst.Tool({"./tkhalt", "service"});
  EXPECT_EQ(stop.code, 0) << stop.err;
  struct stat st;
  ASSERT_EQ(stat((inst.lib() + "/logs/stop.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, inst.uid()) << "the tool ran as the owner of its program file";

  ASSERT_EQ(chown((inst.lib() + "/tkhalt").c_str(), 0, 0), 0);
  ToolRun root = inst.Tool({"./tkhalt", "check"});
  EXPECT_EQ(root.code, 64);
  EXPECT_TRUE(Has(root.err, "root not allowed")) << root.err;

  ToolRun elsewhere = inst.Tool({inst.lib() + "/tklaunch", "check"}, "/");
  EXPECT_EQ(elsewhere.code, 70) << "started away from its own directory";
  std::filesystem::rename(inst.lib() + "/config/ovk.conf", inst.lib() + "/config/moved");
  mkdir((inst.lib() + "/config/ovk.conf").c_str(), 0755);
  ToolRun noconf = inst.Tool({"./tklaunch", "check"});
  EXPECT_EQ(noconf.code, 1);
  EXPECT_EQ(noconf.err, "The configuration file '" + inst.lib() +
                            "/config/ovk.conf' could not be found\nIt seems like Almanor has "
                            "never been configured\n");
}

// The process of the directory server at port, so that a test can hold it still.
pid_t SlapdAt(int port) {
  const std::string url = "ldap://127.0.0.1:" + std::to_string(port) + "/";
  DIR* d = opendir("/proc");
  pid_t found = -1;
  while (struct dirent* e = readdir(d)) {
    char* end = nullptr;
    long pid = strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    std::string cmd = ovktest::ReadFile("/proc/" + std::string(e->d_name) + "/cmdline");
    for (char& c : cmd)
      if (c == '\0') c = ' ';
    if (Has(cmd, "slapd") && Has(cmd, url)) found = static_cast<pid_t>(pid);
  }
  closedir(d);
  return found;
}

// A master killed while it starts (here while it waits for the directory) left the
// service down: only a service that had reached ready was started again.
TEST_F(ServiceControlTest, MasterKilledWhileStartingIsStartedAgain) {
  Instance inst(slapd_, "service.dwp.enable = \"no\"\n");
  pid_t slapd = SlapdAt(slapd_.port());
  ASSERT_GT(slapd, 0);
  ASSERT_EQ(0, kill(slapd, SIGSTOP));
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{slapd};
  auto watcher = inst.Launch({"./sentineld", "http"});
  pid_t first = 0;
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] {
        auto now = inst.Pidfile("http");
        first = now.first;
        return first > 0 && now.second == "init";
      },
      60s))
      << inst.Log("server.log");
  ASSERT_EQ(0, kill(first, SIGKILL));
  kill(slapd, SIGCONT);
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] {
        auto now = inst.Pidfile("http");
        return now.first != first && now.first > 0 && now.second == "ready";
      },
      90s))
      << inst.Log("start.log") << inst.Log("server.log");
  EXPECT_TRUE(Has(inst.Log("start.log"), "restarting webfrontd")) << inst.Log("start.log");

  ToolRun stop = inst.Tool({"./tkhalt", "service", "http"});
  EXPECT_EQ(stop.code, 0) << stop.out << stop.err;
  auto ended = watcher->Wait(60s);
  EXPECT_TRUE(ended.has_value());
  EXPECT_TRUE(inst.WaitNoProcesses());
}

// A service that stops in order without the stop tool having asked (here on a signal
// of its own) is started again by its watcher; a stop through the stop tool is final.
TEST_F(ServiceControlTest, ServiceStoppedWithoutTheStopToolIsStartedAgain) {
  Instance inst(slapd_, "service.dwp.enable = \"no\"\n");
  auto watcher = inst.Launch({"./sentineld", "http"});
  pid_t first = 0;
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] {
        auto now = inst.Pidfile("http");
        first = now.first;
        return first > 0 && now.second == "ready";
      },
      60s))
      << inst.Log("start.log") << inst.Log("server.log");
  ASSERT_EQ(0, kill(first, SIGTERM));
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] {
        auto now = inst.Pidfile("http");
        return now.first != first && now.first > 0 && now.second == "ready";
      },
      90s))
      << inst.Log("start.log") << inst.Log("server.log");
  std::string log = inst.Log("start.log");
  EXPECT_TRUE(Has(log, "ended with status 0")) << log << inst.Log("server.log");
  EXPECT_TRUE(Has(log, "stopped without a stop request")) << log;
  EXPECT_TRUE(Has(log, "restarting webfrontd")) << log;
  EXPECT_TRUE(watcher->running());

  ToolRun stop = inst.Tool({"./tkhalt", "service", "http"});
  EXPECT_EQ(stop.code, 0) << stop.out << stop.err;
  auto ended = watcher->Wait(60s);
  ASSERT_TRUE(ended.has_value()) << inst.Log("start.log");
  EXPECT_TRUE(ended->exited && ended->code == 0) << inst.Log("start.log");
  EXPECT_TRUE(inst.WaitNoProcesses());
  log = inst.Log("start.log");
  size_t restarts = 0;
  for (size_t p = log.find("restarting webfrontd"); p != std::string::npos;
       p = log.find("restarting webfrontd", p + 1))
    restarts++;
  EXPECT_EQ(1u, restarts) << log;
}

// Two instances with the same programs on one machine: each tool looks only at its own
// instance's processes, and the broker starts again right after its own stop.
TEST_F(ServiceControlTest, TwoInstancesSideBySideStartAndStopInTurn) {
  Instance a(slapd_, "service.dwp.enable = \"no\"\nservice.admin.starttime = \"20\"\n");
  Instance b(slapd_, "service.dwp.enable = \"no\"\nservice.admin.starttime = \"20\"\n");
  a.AddBroker();
  b.AddBroker();
  for (Instance* inst : {&a, &b}) {
    ToolRun start = inst->Tool({"./tklaunch", "service"});
    ASSERT_EQ(start.code, 0) << start.out << start.err << inst->Log("start.log");
    for (const char* line : {"heraldd is started\n", "webfrontd is started\n",
                             "keeperd is started\n", "Calendar service(s) were started\n"})
      EXPECT_TRUE(Has(start.out, line)) << line << " in:\n" << start.out;
  }
  auto b_ens = b.Pidfile("ens");
  auto b_http = b.Pidfile("http");
  EXPECT_EQ(b_ens.second, "ready");

  // Stopping a and starting it again at once leaves b alone.
  ToolRun stop = a.Tool({"./tkhalt", "service"});
  EXPECT_EQ(stop.code, 0) << stop.out << stop.err;
  EXPECT_TRUE(Has(stop.out, "heraldd is stopped\n")) << stop.out;
  ToolRun again = a.Tool({"./tklaunch", "service"});
  EXPECT_EQ(again.code, 0) << again.out << again.err << a.Log("start.log");
  EXPECT_TRUE(Has(again.out, "heraldd is started\n")) << again.out;
  EXPECT_EQ(a.Pidfile("ens").second, "ready");
  EXPECT_TRUE(ovktest::WaitForPort(a.ens_port(), 10s));
  EXPECT_EQ(b.Pidfile("ens"), b_ens);
  EXPECT_EQ(b.Pidfile("http"), b_http);
  ToolRun check = b.Tool({"./tklaunch", "check"});
  EXPECT_TRUE(Has(check.out, "Calendar service(s) were started\n")) << check.out;

  for (Instance* inst : {&a, &b}) {
    ToolRun halt = inst->Tool({"./tkhalt", "service"});
    EXPECT_EQ(halt.code, 0) << halt.out << halt.err;
    EXPECT_TRUE(Has(halt.out, "Calendar service(s) were stopped\n")) << halt.out;
    EXPECT_TRUE(inst->WaitNoProcesses());
  }
}

// The children of parent that have not ended.
std::set<pid_t> ChildrenOf(pid_t parent) {
  std::set<pid_t> out;
  DIR* d = opendir("/proc");
  if (d == nullptr) return out;
  while (struct dirent* e = readdir(d)) {
    char* end = nullptr;
    long pid = strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    std::ifstream in("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    std::getline(in, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z') out.insert(static_cast<pid_t>(pid));
  }
  closedir(d);
  return out;
}

bool Gone(pid_t pid) {
  char state = ovktest::ProcessState(pid);
  return state == '?' || state == 'Z';
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) n++;
  return n;
}

// Traces a process of the test's (its main thread, from now on) and holds it at the
// entry of one of some system calls once a condition holds.
class CallHold {
 public:
  // A process that the test traces already and that is stopped (see WatchersFirstChild).
  struct Traced {};
  CallHold(pid_t pid, Traced) : pid_(pid), traced_(true) {}
  explicit CallHold(pid_t pid) : pid_(pid) {
    traced_ = ptrace(PTRACE_SEIZE, pid, nullptr,
                     reinterpret_cast<void*>(long(PTRACE_O_TRACESYSGOOD))) == 0 &&
              ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) == 0;
    int st = 0;
    traced_ = traced_ && waitpid(pid, &st, __WALL) == pid && WIFSTOPPED(st);
  }
  ~CallHold() { Release(); }
  bool traced() const { return traced_; }

  // Lets the process run until it enters one of calls while held() is true; false when
  // it ended first or the limit passed.
  bool Until(const std::set<long>& calls, const std::function<bool()>& held,
             std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    int sig = 0;
    while (traced_ && std::chrono::steady_clock::now() < end) {
      if (ptrace(PTRACE_SYSCALL, pid_, nullptr, reinterpret_cast<void*>(long(sig))) != 0)
        return false;
      sig = 0;
      int st = 0;
      pid_t got = 0;
      // Bounded: a process that makes no call (waiting in one) is not waited for past the
      // limit.
      while ((got = waitpid(pid_, &st, __WALL | WNOHANG)) == 0 &&
             std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (got == 0) return false;
      if (got != pid_ || !WIFSTOPPED(st)) {
        traced_ = false;
        return false;
      }
      if (WSTOPSIG(st) == (SIGTRAP | 0x80)) {
        __ptrace_syscall_info info{};
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid_, reinterpret_cast<void*>(sizeof info),
                   &info) <= 0)
          continue;
        bool entering = info.op == PTRACE_SYSCALL_INFO_ENTRY &&
                        calls.count(static_cast<long>(info.entry.nr)) > 0;
        if (entering && held()) return true;
      } else if (st >> 16 != PTRACE_EVENT_STOP) {
        sig = WSTOPSIG(st);  // a signal for the process: delivered
      }
    }
    return false;
  }
  // Collects the end of the held process (its parent learns of it only then); false
  // when it has not ended within the limit.
  bool WaitEnd(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (traced_ && std::chrono::steady_clock::now() < end) {
      int st = 0;
      pid_t got = waitpid(pid_, &st, __WALL | WNOHANG);
      if (got == pid_ && (WIFEXITED(st) || WIFSIGNALED(st))) {
        traced_ = false;
        return true;
      }
      if (got < 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void Release() {
    if (traced_) ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
    traced_ = false;
  }

 private:
  pid_t pid_;
  bool traced_ = false;
};

const std::set<long> kSleeps = {SYS_nanosleep, SYS_clock_nanosleep};

// tkhalt while the watcher paused before starting the service again found no pidfile,
// said the service was stopped, and the watcher started it after the pause.
TEST_F(ServiceControlTest, StopDuringTheWatchersRestartPauseIsFinal) {
  Instance inst(slapd_, "service.dwp.enable = \"no\"\n");
  auto watcher = inst.Launch({inst.lib() + "/sentineld", "http"});  // as tklaunch does
  pid_t first = 0;
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] {
        auto now = inst.Pidfile("http");
        first = now.first;
        return first > 0 && now.second == "ready";
      },
      60s))
      << inst.Log("start.log") << inst.Log("server.log");
  CallHold hold(watcher->pid());
  ASSERT_TRUE(hold.traced());
  ASSERT_EQ(0, kill(first, SIGTERM));
  ASSERT_TRUE(hold.Until(
      kSleeps,
      [&] {
        return !inst.PidfileExists("http") &&
               Has(inst.Log("start.log"), "restarting webfrontd in");
      },
      90s))
      << inst.Log("start.log");

  ToolRun stop = inst.Tool({"./tkhalt", "service", "http"});
  EXPECT_EQ(stop.code, 0) << stop.out << stop.err;
  hold.Release();
  auto ended = watcher->Wait(60s);
  ASSERT_TRUE(ended.has_value()) << inst.Log("start.log");
  EXPECT_TRUE(ended->exited && ended->code == 0) << inst.Log("start.log");
  EXPECT_EQ(1u, Count(inst.Log("start.log"), "watching webfrontd")) << inst.Log("start.log");
  EXPECT_TRUE(inst.WaitNoProcesses());
}

// The service's master and its first worker, once it has one.
bool FirstWorker(const Instance& inst, const char* service, pid_t* master, pid_t* worker) {
  return ovktest::WaitUntil(
      [&] {
        *master = inst.Pidfile(service).first;
        std::set<pid_t> workers = *master > 0 ? ChildrenOf(*master) : std::set<pid_t>();
        *worker = workers.empty() ? 0 : *workers.begin();
        return *worker > 0;
      },
      60s);
}

// Holds the worker at its first disk sync after it logged that it opens the store.
// With until, the worker is first held at the look for the store's files that follows
// that line (before it takes any latch of the store) until until() is true: a master
// that opens the store beside its workers has opened it by then.
bool HoldAtStoreSync(CallHold& hold, const Instance& inst, const char* log,
                     const std::string& opening, const std::function<bool()>& until = nullptr) {
  auto logged = [&] { return Has(inst.Log(log), opening); };
  if (!until) return hold.Until({SYS_fdatasync, SYS_fsync}, logged, 90s);
  return hold.Until({SYS_newfstatat, SYS_stat, SYS_statx, SYS_openat}, logged, 90s) &&
         ovktest::WaitUntil(until, 60s) &&
         hold.Until({SYS_fdatasync, SYS_fsync}, [] { return true; }, 90s);
}

// A worker that its master's stop killed while it held a latch of the store (held here
// on its way into the disk sync of the store's log while it opens the store) left the
// master waiting in its close of the store for the latch until its time to stop ran out.
// The master leaves such a store to the next start's recovery and ends in order.
TEST_F(ServiceControlTest, WorkerKilledInsideTheStoreDoesNotHoldUpItsMastersStop) {
  Instance inst(slapd_, "service.dwp.enable = \"no\"\n");
  auto watcher = inst.Launch({"./sentineld", "http"});
  pid_t master = 0;
  pid_t worker = 0;
  ASSERT_TRUE(FirstWorker(inst, "http", &master, &worker))
      << inst.Log("start.log") << inst.Log("server.log");
  CallHold hold(worker);
  ASSERT_TRUE(hold.traced());
  ASSERT_TRUE(HoldAtStoreSync(hold, inst, "server.log",
                              "webfrontd[" + std::to_string(worker) +
                                  "]: General Notice: webfrontd attempting to open Calendar Database"))
      << inst.Log("server.log");
  ASSERT_EQ(inst.Pidfile("http"), std::make_pair(master, std::string("ready")));

  ASSERT_EQ(0, kill(master, SIGTERM));
  EXPECT_TRUE(hold.WaitEnd(30s)) << inst.Log("server.log");
  std::string ended = "webfrontd (" + std::to_string(master) + ") ";
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] {
        std::string log = inst.Log("start.log");
        return Has(log, ended + "ended") || Has(log, ended + "died");
      },
      90s))
      << inst.Log("start.log");
  EXPECT_TRUE(Has(inst.Log("start.log"), ended + "ended with status 0"))
      << inst.Log("start.log") << inst.Log("server.log");
  EXPECT_TRUE(Has(inst.Log("server.log"), "calendar database left to be recovered"))
      << inst.Log("server.log");

  // The next start recovers the store and serves.
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] {
        auto now = inst.Pidfile("http");
        return now.first != master && now.first > 0 && now.second == "ready";
      },
      90s))
      << inst.Log("start.log") << inst.Log("server.log");
  ToolRun stop = inst.Tool({"./tkhalt", "service", "http"});
  EXPECT_EQ(stop.code, 0) << stop.out << stop.err;
  ASSERT_TRUE(watcher->Wait(60s).has_value()) << inst.Log("start.log");
  EXPECT_TRUE(inst.WaitNoProcesses());
}

// Each DWP reply to a login and a read of a calendar that does not exist on a
// connection of its own (many, so that every worker answers some), without the
// sessions' ids.
std::vector<std::string> DwpReads(int port) {
  std::vector<std::string> out;
  for (int i = 0; i < 6; i++) {
    ledgertest::Connection c("127.0.0.1", port);
    ledgertest::Reply login =
        c.Request("GET", "/login.dwp?user=frontend&password=secret&iVersion=1.0.0");
    std::string id = login.body.size() > 8 ? login.body.substr(8) : "";
    ledgertest::Reply read =
        c.Request("GET", "/readcalprops.dwp?iVersion=1.0.0&iCalid=nobody&id=" + id);
    out.push_back(std::to_string(login.status) + " " + login.body.substr(0, 8) + " " +
                  std::to_string(read.status) + " " + read.body);
  }
  return out;
}

// A ledgerd worker held on its way into the disk sync of the store's log while it
// opens the store (holding the log's latch), then killed. Killed by the test, it left
// the master and the other worker on a store that the next worker recovered under
// them: the other worker answered every read with the store's run-recovery code. Left
// for the master's stop to kill, it was never killed: the master closed the store
// before it stopped its workers and waited in that close for ever for the held
// worker's latch. A master that started afresh to recover the store ran under another
// process name, and the stop tool took it for stopped. A stop that the master took while
// it stopped its workers to start afresh was lost: the new process ignored SIGTERM and
// served on.
TEST_F(ServiceControlTest, LedgerdWorkerKilledInsideTheStoreLeavesNeitherMasterNorWorkersOnIt) {
  enum class Then { kServe, kStopKills, kStopWhileRestarting };
  struct Row {
    const char* name;
    Then then;
  };
  const Row rows[] = {{"killed while the master serves", Then::kServe},
                      {"killed by the master's stop", Then::kStopKills},
                      {"the master stopped while it restarts", Then::kStopWhileRestarting}};
  auto run = [&](const Row& row) {
    Instance inst(slapd_, "service.dwp.numprocesses = \"2\"\n"
                          "service.dwp.listenaddr = \"127.0.0.1\"\n"
                          "service.dwp.ldap.enable = \"no\"\n"
                          "service.dwp.admin.userid = \"frontend\"\n"
                          "service.dwp.admin.cred = \"secret\"\n");
    auto watcher = inst.Launch({"./sentineld", "dwp"});
    pid_t master = 0;
    pid_t worker = 0;
    ASSERT_TRUE(FirstWorker(inst, "dwp", &master, &worker))
        << inst.Log("start.log") << inst.Log("dwpd.log");
    CallHold hold(worker);
    ASSERT_TRUE(hold.traced());
    // The master opens the store while its workers do: it is ready before the worker
    // takes the log's latch.
    auto ready = [&] { return inst.Pidfile("dwp") == std::make_pair(master, std::string("ready")); };
    ASSERT_TRUE(HoldAtStoreSync(
        hold, inst, "dwpd.log",
        "ledgerd[" + std::to_string(worker) +
            "]: General Notice: Database Server attempting to open Calendar Database",
        ready))
        << inst.Log("dwpd.log");
    ASSERT_TRUE(ready()) << inst.Log("dwpd.log");
    const std::vector<std::string> before = DwpReads(inst.dwp_port());
    ASSERT_EQ(before.front(), "200 20     0 200 20-30990     0");

    std::string of_master = "ledgerd[" + std::to_string(master) + "]: General ";
    if (row.then == Then::kServe) {
      // The master checks the store, finds it must be recovered, stops its workers and
      // starts afresh as the same process; its open recovers the store.
      ASSERT_EQ(0, kill(worker, SIGKILL));
      EXPECT_TRUE(hold.WaitEnd(30s));
      EXPECT_TRUE(ovktest::WaitUntil(
          [&] { return Count(inst.Log("dwpd.log"), of_master + "Notice: ledgerd is ready") == 2; },
          90s))
          << inst.Log("dwpd.log");
      std::string log = inst.Log("dwpd.log");
      EXPECT_TRUE(Has(log, "ledgerd: recovering the calendar database, restarting the workers"))
          << log;
      EXPECT_TRUE(Has(log, "ledgerd: starting again to recover the calendar database")) << log;
      EXPECT_EQ(inst.Pidfile("dwp"), std::make_pair(master, std::string("ready")));
    } else {
      if (row.then == Then::kStopKills) {
        // The master kills the worker that does not stop, leaves the store to the next
        // start's recovery and ends in order; its watcher starts it again.
        ASSERT_EQ(0, kill(master, SIGTERM));
        EXPECT_TRUE(hold.WaitEnd(30s)) << inst.Log("dwpd.log");
      } else {
        // The other worker, held, keeps the master in its stop of the workers (it kills
        // the worker after a second, and learns of its end once the test collected it)
        // while the master takes the stop. The master starts afresh, recovers the store,
        // and the stop ends the new process in order; its watcher starts it again.
        std::set<pid_t> others = ChildrenOf(master);
        others.erase(worker);
        ASSERT_EQ(others.size(), 1u);
        CallHold other(*others.begin());
        ASSERT_TRUE(other.traced());
        ASSERT_EQ(0, kill(worker, SIGKILL));
        EXPECT_TRUE(hold.WaitEnd(30s));
        ASSERT_TRUE(ovktest::WaitUntil(
            [&] {
              return Has(inst.Log("dwpd.log"),
                         of_master + "Warning: ledgerd: recovering the calendar database");
            },
            60s))
            << inst.Log("dwpd.log");
        ASSERT_EQ(0, kill(master, SIGTERM));
        ASSERT_TRUE(ovktest::WaitUntil(
            [&] { return Has(inst.Log("dwpd.log"), of_master + "Notice: ledgerd is stopping"); },
            30s))
            << inst.Log("dwpd.log");
        EXPECT_TRUE(other.WaitEnd(30s)) << inst.Log("dwpd.log");
      }
      std::string ended = "ledgerd (" + std::to_string(master) + ") ";
      ASSERT_TRUE(ovktest::WaitUntil(
          [&] {
            std::string log = inst.Log("start.log");
            return Has(log, ended + "ended") || Has(log, ended + "died");
          },
          90s))
          << inst.Log("start.log") << inst.Log("dwpd.log");
      EXPECT_TRUE(Has(inst.Log("start.log"), ended + "ended with status 0"))
          << inst.Log("start.log") << inst.Log("dwpd.log");
      if (row.then == Then::kStopKills) {
        EXPECT_TRUE(Has(inst.Log("dwpd.log"), "ledgerd: calendar database left to be recovered"))
            << inst.Log("dwpd.log");
      } else {
        const std::string log = inst.Log("dwpd.log");
        const size_t again =
            log.find(of_master + "Notice: ledgerd: starting again to recover the calendar");
        ASSERT_NE(again, std::string::npos) << log;
        // The new process, stopped before it began, leaves the recovery to the next start.
        EXPECT_FALSE(Has(log.substr(again), of_master + "Notice: Database Server attempting"))
            << log;
        EXPECT_TRUE(Has(log.substr(again), of_master + "Notice: ledgerd is stopped")) << log;
      }
      ASSERT_TRUE(ovktest::WaitUntil(
          [&] {
            auto now = inst.Pidfile("dwp");
            return now.first != master && now.first > 0 && now.second == "ready";
          },
          90s))
          << inst.Log("start.log") << inst.Log("dwpd.log");
    }
    EXPECT_EQ(DwpReads(inst.dwp_port()), before) << inst.Log("dwpd.log");

    ToolRun stop = inst.Tool({"./tkhalt", "service", "dwp"});
    EXPECT_EQ(stop.code, 0) << stop.out << stop.err << inst.Log("dwpd.log");
    EXPECT_TRUE(Has(stop.out, "ledgerd is stopped\n")) << stop.out;
    ASSERT_TRUE(watcher->Wait(60s).has_value()) << inst.Log("start.log");
    EXPECT_TRUE(inst.WaitNoProcesses());
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    run(row);
  }
}

// The first child of a watcher started stopped (by "kill -STOP $$" before it execs
// sentineld), traced from its birth and stopped: the service's master. Its own children
// are not traced. 0 when the watcher ended first.
pid_t WatchersFirstChild(pid_t watcher) {
  if (!ovktest::WaitUntil([&] { return ovktest::ProcessState(watcher) == 'T'; }, 30s)) return 0;
  if (ptrace(PTRACE_SEIZE, watcher, nullptr,
             reinterpret_cast<void*>(long(PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK))) != 0)
    return 0;
  kill(watcher, SIGCONT);
  pid_t child = 0;
  while (child == 0) {
    int st = 0;
    if (waitpid(watcher, &st, __WALL) != watcher || !WIFSTOPPED(st)) return 0;
    const int event = st >> 16;
    if (event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK) {
      unsigned long pid = 0;
      ptrace(PTRACE_GETEVENTMSG, watcher, nullptr, &pid);
      child = static_cast<pid_t>(pid);
      ptrace(PTRACE_DETACH, watcher, nullptr, nullptr);
      break;
    }
    // A signal is delivered; the stops of the trace itself pass.
    const int sig = event == 0 ? WSTOPSIG(st) : 0;
    ptrace(PTRACE_CONT, watcher, nullptr, reinterpret_cast<void*>(long(sig)));
  }
  int st = 0;
  if (waitpid(child, &st, __WALL) != child || !WIFSTOPPED(st)) return 0;
  ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(long(PTRACE_O_TRACESYSGOOD)));
  return child;
}

// The first child of a traced and stopped process, traced from its birth and stopped
// there; the parent stays stopped at the fork and its later children are not traced.
// 0 when the parent ended first.
pid_t TracedsFirstChild(pid_t parent) {
  if (ptrace(PTRACE_SETOPTIONS, parent, nullptr,
             reinterpret_cast<void*>(
                 long(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK))) != 0)
    return 0;
  pid_t child = 0;
  int sig = 0;
  while (child == 0) {
    if (ptrace(PTRACE_CONT, parent, nullptr, reinterpret_cast<void*>(long(sig))) != 0) return 0;
    int st = 0;
    if (waitpid(parent, &st, __WALL) != parent || !WIFSTOPPED(st)) return 0;
    const int event = st >> 16;
    sig = event == 0 ? WSTOPSIG(st) : 0;
    if (event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK) {
      unsigned long pid = 0;
      ptrace(PTRACE_GETEVENTMSG, parent, nullptr, &pid);
      child = static_cast<pid_t>(pid);
    }
  }
  ptrace(PTRACE_SETOPTIONS, parent, nullptr, reinterpret_cast<void*>(long(PTRACE_O_TRACESYSGOOD)));
  int st = 0;
  if (waitpid(child, &st, __WALL) != child || !WIFSTOPPED(st)) return 0;
  ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(long(PTRACE_O_TRACESYSGOOD)));
  return child;
}

// A ledgerd worker held inside the store (on its way into a disk sync of its open) while
// its master, which opens the store beside its workers, waits in its own open for what
// the worker holds; then killed. The master's watch of its workers began only after that
// open: the master waited in it for ever, and its watcher could neither see it ready nor
// stop it in order. It now starts afresh when its open does not end after such a death,
// and its new open recovers the store.
TEST_F(ServiceControlTest, LedgerdWorkerKilledInsideTheStoreWhileItsMasterOpensIt) {
  Instance inst(slapd_, "service.dwp.numprocesses = \"2\"\n"
                        "service.dwp.listenaddr = \"127.0.0.1\"\n"
                        "service.dwp.ldap.enable = \"no\"\n"
                        "service.dwp.admin.userid = \"frontend\"\n"
                        "service.dwp.admin.cred = \"secret\"\n");
  auto watcher = inst.Launch({"/bin/sh", "-c", "kill -STOP $$; exec ./sentineld dwp"});
  const pid_t master = WatchersFirstChild(watcher->pid());
  ASSERT_GT(master, 0) << inst.Log("start.log");
  // The first worker is held from its birth, far from its open.
  const pid_t worker = TracedsFirstChild(master);
  ASSERT_GT(worker, 0) << inst.Log("dwpd.log");
  CallHold held_master(master, CallHold::Traced{});
  CallHold hold(worker, CallHold::Traced{});
  const std::string of_master = "ledgerd[" + std::to_string(master) + "]: General ";
  const std::string opening = "Notice: Database Server attempting to open Calendar Database";
  ASSERT_TRUE(held_master.Until({SYS_newfstatat, SYS_stat, SYS_statx, SYS_openat},
                                [&] { return Has(inst.Log("dwpd.log"), of_master + opening); },
                                90s))
      << inst.Log("dwpd.log");
  std::set<pid_t> others = ChildrenOf(master);
  others.erase(worker);
  ASSERT_EQ(others.size(), 1u);
  const pid_t other = *others.begin();
  // The held worker joins the store that the other one made.
  auto other_opened = [&] {
    return Has(inst.Log("dwpd.log"), "ledgerd[" + std::to_string(other) +
                                         "]: General Notice: Database Server successfully opened");
  };
  ASSERT_TRUE(HoldAtStoreSync(hold, inst, "dwpd.log",
                              "ledgerd[" + std::to_string(worker) + "]: General " + opening,
                              other_opened))
      << inst.Log("dwpd.log");
  held_master.Release();
  // The master's open waits for the held worker.
  std::this_thread::sleep_for(2s);
  ASSERT_EQ(inst.Pidfile("dwp"), std::make_pair(master, std::string("init")))
      << inst.Log("dwpd.log");

  ASSERT_EQ(0, kill(worker, SIGKILL));
  EXPECT_TRUE(hold.WaitEnd(30s));
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] { return inst.Pidfile("dwp") == std::make_pair(master, std::string("ready")); }, 90s))
      << inst.Log("dwpd.log");
  std::string log = inst.Log("dwpd.log");
  EXPECT_TRUE(Has(log, of_master + "Error: ledgerd: the open of the calendar database did not end"))
      << log;
  EXPECT_TRUE(Has(log, of_master + "Notice: ledgerd: starting again to recover the calendar"))
      << log;
  EXPECT_EQ(DwpReads(inst.dwp_port()),
            std::vector<std::string>(6, "200 20     0 200 20-30990     0"))
      << inst.Log("dwpd.log");

  ToolRun stop = inst.Tool({"./tkhalt", "service", "dwp"});
  EXPECT_EQ(stop.code, 0) << stop.out << stop.err << inst.Log("dwpd.log");
  EXPECT_TRUE(Has(stop.out, "ledgerd is stopped\n")) << stop.out;
  ASSERT_TRUE(watcher->Wait(60s).has_value()) << inst.Log("start.log");
  EXPECT_TRUE(inst.WaitNoProcesses());
}

// A master that begins with a stop pending (as a ledgerd or webfrontd master started
// afresh to recover the store does when a stop came meanwhile) armed the stop's time
// bound, then started its workers and opened the store: a recovery longer than the bound
// was ended by SIGALRM, and the next start recovered again. It now ends before it starts
// workers or touches the store.
TEST_F(ServiceControlTest, MasterStartedWithAStopPendingEndsBeforeTheStore) {
  // The stop is sent to the process with the frame's signals blocked, and stays pending
  // across the exec, as service_reexec carries it.
  const char* kPending =
      "import os, signal, sys\n"
      "signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGHUP, signal.SIGINT, signal.SIGTERM})\n"
      "os.kill(os.getpid(), getattr(signal, sys.argv[1]))\n"
      "os.execv(sys.argv[2], sys.argv[2:])\n";
  struct Row {
    const char* program;
    const char* service;
    const char* log;
    const char* sig;
  };
  const Row rows[] = {{"ledgerd", "dwp", "dwpd.log", "SIGTERM"},
                      {"ledgerd", "dwp", "dwpd.log", "SIGINT"},
                      {"webfrontd", "http", "server.log", "SIGTERM"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.program) + " " + row.sig);
    Instance inst(slapd_, "service.dwp.numprocesses = \"2\"\n"
                          "service.dwp.listenaddr = \"127.0.0.1\"\n"
                          "service.dwp.ldap.enable = \"no\"\n");
    auto master = inst.Launch(
        {"/usr/bin/python3", "-c", kPending, row.sig, inst.lib() + "/" + row.program});
    auto ended = master->Wait(30s);
    ASSERT_TRUE(ended.has_value()) << inst.Log(row.log);
    EXPECT_TRUE(ended->exited && ended->code == 0) << inst.Log(row.log);
    const std::string of_master =
        std::string(row.program) + "[" + std::to_string(master->pid()) + "]: General Notice: ";
    const std::string log = inst.Log(row.log);
    EXPECT_TRUE(Has(log, of_master + row.program + " is stopping")) << log;
    EXPECT_TRUE(Has(log, of_master + row.program + " is stopped")) << log;
    EXPECT_FALSE(Has(log, "attempting to open Calendar Database")) << log;
    EXPECT_TRUE(std::filesystem::is_empty(inst.lib() + "/db")) << "the store was opened";
    EXPECT_FALSE(inst.PidfileExists(row.service));
    EXPECT_TRUE(inst.WaitNoProcesses());
  }
}

// The broker's own stop command (heraldd -k) stopped it, and its watcher started it
// again as if it had stopped unasked.
TEST_F(ServiceControlTest, BrokerStoppedWithItsOwnStopCommandStaysStopped) {
  Instance inst(slapd_, "service.dwp.enable = \"no\"\n");
  inst.AddBroker();
  auto watcher = inst.Launch({"./sentineld", "ens"});
  ASSERT_TRUE(ovktest::WaitUntil([&] { return inst.Pidfile("ens").second == "ready"; }, 60s))
      << inst.Log("start.log");
  ToolRun stop =
      inst.Tool({"./heraldd", "-k", "-p", "127.0.0.1:" + std::to_string(inst.ens_port())});
  EXPECT_EQ(stop.code, 0) << stop.out << stop.err;
  auto ended = watcher->Wait(60s);
  ASSERT_TRUE(ended.has_value()) << inst.Log("start.log");
  EXPECT_TRUE(ended->exited && ended->code == 0) << inst.Log("start.log");
  EXPECT_FALSE(Has(inst.Log("start.log"), "restarting heraldd")) << inst.Log("start.log");
  EXPECT_TRUE(inst.WaitNoProcesses());
}

// A stop through the stop tool that failed (the broker did not end within the stop
// time) left the watcher's stop mark set: the broker killed afterwards stayed down.
TEST_F(ServiceControlTest, BrokerKilledAfterAFailedStopIsStartedAgain) {
  Instance inst(slapd_, "service.dwp.enable = \"no\"\nservice.admin.stoptime = \"2\"\n");
  inst.AddBroker();
  inst.SetEnv("NumForks", "1");
  auto watcher = inst.Launch({"./sentineld", "ens"});
  ASSERT_TRUE(ovktest::WaitUntil([&] { return inst.Pidfile("ens").second == "ready"; }, 60s))
      << inst.Log("start.log");
  pid_t master = inst.Pidfile("ens").first;
  std::set<pid_t> copies;
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] {
        copies = ChildrenOf(master);
        return copies.size() == 1;
      },
      20s));
  pid_t copy = *copies.begin();
  // A copy that does not end holds the first process in its stop (for 10 s, far longer
  // than the stop tool waits).
  ASSERT_EQ(0, kill(copy, SIGSTOP));
  ToolRun stop = inst.Tool({"./tkhalt", "service", "ens"});
  EXPECT_NE(stop.code, 0) << stop.out << stop.err;
  EXPECT_TRUE(Has(stop.err, "heraldd is not stopped\n")) << stop.out << stop.err;

  // The broker dies; its copy goes (and frees the port) before the watcher goes on.
  ASSERT_EQ(0, kill(watcher->pid(), SIGSTOP));
  ASSERT_EQ(0, kill(master, SIGKILL));
  ASSERT_EQ(0, kill(copy, SIGCONT));
  EXPECT_TRUE(ovktest::WaitUntil([&] { return Gone(copy); }, 30s));
  ASSERT_EQ(0, kill(watcher->pid(), SIGCONT));
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] {
        auto now = inst.Pidfile("ens");
        return now.first != master && now.first > 0 && now.second == "ready";
      },
      90s))
      << inst.Log("start.log");
  EXPECT_TRUE(Has(inst.Log("start.log"), "restarting heraldd")) << inst.Log("start.log");

  ToolRun halt = inst.Tool({"./tkhalt", "service", "ens"});
  EXPECT_EQ(halt.code, 0) << halt.out << halt.err;
  EXPECT_TRUE(watcher->Wait(60s).has_value()) << inst.Log("start.log");
  EXPECT_TRUE(inst.WaitNoProcesses());
}

// A broker whose start failed (its port taken) kept tklaunch waiting its whole start
// time before it said so.
TEST_F(ServiceControlTest, TklaunchSaysAtOnceThatTheBrokersStartFailed) {
  ovktest::LoopbackListener taken;
  Instance inst(slapd_, "service.dwp.enable = \"no\"\nservice.admin.starttime = \"150\"\n");
  inst.AddBroker(taken.port());
  auto begun = std::chrono::steady_clock::now();
  ToolRun start = inst.Tool({"./tklaunch", "service", "ens"});
  auto took = std::chrono::steady_clock::now() - begun;
  EXPECT_NE(start.code, 0) << start.out << start.err;
  EXPECT_TRUE(Has(start.err, "heraldd is not started\n")) << start.out << start.err;
  // Far less than the start time: the tool saw the watcher end.
  EXPECT_LT(took, 75s) << inst.Log("start.log");
  EXPECT_TRUE(inst.WaitNoProcesses());
}

}  // namespace
