// webfrontd as a real process in a temporary instance laid out like the installed one
// (program, config/ovk.conf, plugins, logs, lock), with a private slapd, on 127.0.0.1.
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "httpclient.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"

namespace {

using namespace std::chrono_literals;
using ovktest::ProcessState;
using webtest::Client;
using webtest::Field;

// Signal 0 delivers nothing and just asks whether the pid exists. A process that has ended but has
// not been reaped still passes that test, so the zombie state is ruled out separately; otherwise a
// worker that has exited could count as running.
bool Alive(pid_t pid) { return kill(pid, 0) == 0 && ProcessState(pid) != 'Z'; }

// A temporary instance: the program (owned by the unprivileged test user when the test
// runs as root), config/ovk.conf, plugins/ with the store plug-in, db/, logs/, lock/.
// The fixture holds the listening socket of service.http.port, so that no other test's
// server can take the port, and hands it to the daemon (-d).
class Instance {
 public:
  // Builds the whole directory tree and the configuration but starts nothing; that is left to
  // Start, so a test can still choose arguments and socket handling. The string extra goes at the
  // end of ovk.conf, and owned_by_root takes effect when the test itself runs as root.
  Instance(const std::string& program, const ovktest::Slapd& slapd, int workers,
           const std::string& extra = "", bool owned_by_root = false)
      : dir_("webfrontd"), port_(listener_.port()) {
    for (const char* d : {"config", "plugins", "db", "logs", "lock"})
      mkdir(dir_.file(d).c_str(), 0755);
    // A copy rather than a link, so that the changes of mode and owner below touch this instance's
    // program and not the built one that the other tests share.
    std::filesystem::copy_file(program, dir_.file("webfrontd"));
    chmod(dir_.file("webfrontd").c_str(), 0755);
    std::filesystem::copy_file(OVK_ZRLEDGER, dir_.file("plugins/zrledger.so"));
    // The base configuration is kept in conf_ because WriteConfig writes it out again in full each
    // time. Since extra comes last, it may repeat a key from above: the tests with an unreachable
    // directory give local.ugldapport a second time and rely on the later line being the one that
    // counts.
    conf_ = "local.instancedir = \"" + dir_.path() + "\"\n" +
            "local.instance.lockdir.path = \"" + dir_.file("lock") + "\"\n" +
            "local.plugindir.path = \"" + dir_.file("plugins") + "\"\n" +
            "logfile.logdir = \"" + dir_.file("logs") + "\"\n" +
            "logfile.loglevel = \"Debug\"\n"
            "service.http.port = \"" + std::to_string(port_) + "\"\n"
            "service.http.listenaddr = \"127.0.0.1\"\n"
            "service.http.numprocesses = \"" + std::to_string(workers) + "\"\n"
            "service.http.maxthreads = \"16\"\n"
            "service.http.ipsecurity = \"no\"\n"
            "service.httpd.commandlog = \"yes\"\n"
            "caldb.berkeleydb.homedir.path = \"" + dir_.file("db") + "\"\n"
            "local.ugldaphost = \"127.0.0.1\"\n"
            "local.ugldapport = \"" + std::to_string(slapd.port()) + "\"\n"
            "local.ugldapbasedn = \"o=orvalen\"\n"
            "local.ugldapbinddn = \"" + ovktest::Slapd::kRootDn + "\"\n"
            "local.ugldapbindcred = \"" + slapd.root_pw() + "\"\n"
            "local.enduseradmindn = \"" + ovktest::Slapd::kRootDn + "\"\n"
            "local.enduseradmincred = \"" + slapd.root_pw() + "\"\n"
            "service.ldapretryinterval = \"1\"\n"
            "service.ldapmaxretryinterval = \"0\"\n" + extra;
    WriteConfig("");
    // The configuration is written before this point so that the recursive chown hands it over
    // together with the directories. Giving the program back to root has to come after that chown,
    // which would otherwise undo it.
    if (geteuid() == 0) {
      uid_t uid = 0;
      gid_t gid = 0;
      have_user_ = ovktest::ServiceUser(&uid, &gid);
      ovktest::RunShell("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " +
                        dir_.path());
      if (owned_by_root) chown(dir_.file("webfrontd").c_str(), 0, 0);
    }
  }

  // Replaces the file with the base configuration plus more. Additions do not pile up: a second
  // call drops what the first one added.
  void WriteConfig(const std::string& more) {
    std::string path = dir_.file("config/ovk.conf");
    struct stat st;
    // The owner is noted before the file is rewritten and set again afterwards, so that a rewrite
    // by a root test leaves the file with the service user. On the first call there is no file
    // yet, and st is not read.
    bool existed = stat(path.c_str(), &st) == 0;
    ovktest::WriteFile(path, conf_ + more, 0644);
    if (existed) chown(path.c_str(), st.st_uid, st.st_gid);
  }

  // Starts the master with args, handed the fixture's socket; with own_sockets it binds
  // service.http.port itself, which the fixture holds.
  void Start(const std::vector<std::string>& args = {}, bool own_sockets = false) {
    ovktest::Child::Options o;
    // The relative program name in argv is found from here, and ProcessesIn later recognises the
    // instance's processes by this same working directory.
    o.cwd = dir_.path();
    o.stderr_path = dir_.file("stderr");
    std::vector<std::string> argv = {"./webfrontd"};
    if (!own_sockets && listener_.fd() >= 0) {
      // The option -d passes a plain number, so the child has to inherit the descriptor under the
      // number it has in this process.
      o.inherit_fds = {listener_.fd()};
      argv.insert(argv.end(), {"-d", std::to_string(listener_.fd())});
    }
    // The test's own arguments follow the fixture's. With own_sockets set they stand alone, which
    // is how a test can pass a -d of its own.
    argv.insert(argv.end(), args.begin(), args.end());
    child_ = std::make_unique<ovktest::Child>(argv, o);
  }

  // Closes the fixture's copy of the socket: the port stays taken while the daemon's
  // processes hold theirs.
  void CloseListener() { listener_.Close(); }

  // The pidfile's lines: pid and state word.
  std::vector<std::pair<pid_t, std::string>> Pidfile() const {
    // Reading stops at the first pair that does not parse, so a pid whose state word is still
    // missing is left out instead of being returned half filled.
    std::vector<std::pair<pid_t, std::string>> out;
    std::istringstream in(ovktest::ReadFile(dir_.file("config/pidfile.http")));
    long pid;
    std::string state;
    while (in >> pid >> state) out.emplace_back(static_cast<pid_t>(pid), state);
    return out;
  }

  // Ready with every worker registered.
  bool WaitReady(size_t workers) {
    // The master has the first line and each worker one more, so three workers make four lines.
    // Checking the count as well as the word ready keeps a test from going on while a worker is
    // still missing from the file.
    return ovktest::WaitUntil(
        [&] {
          auto lines = Pidfile();
          return lines.size() == workers + 1 && lines[0].second == "ready";
        },
        60s);
  }

  std::string Log(const char* name) const { return ovktest::ReadFile(dir_.file(std::string("logs/") + name)); }
  std::string Stderr() const { return ovktest::ReadFile(dir_.file("stderr")); }
  std::string Diagnostics() const { return Stderr() + Log("server.log"); }
  bool PidfileExists() const { return ovktest::FileExists(dir_.file("config/pidfile.http")); }
  // Valid after Start, which creates the child; before that the pointer is null.
  ovktest::Child& child() { return *child_; }
  int port() const { return port_; }
  // A test that does not run as root starts the daemon under its own user and needs no service
  // user, so the answer is then true without a lookup.
  bool have_user() const { return have_user_ || geteuid() != 0; }
  const std::string& path() const { return dir_.path(); }

 private:
  ovktest::TempDir dir_;
  // Has to stay declared ahead of port_: members are initialised in the order of declaration, and
  // port_ takes its value from this socket.
  ovktest::LoopbackListener listener_;
  int port_;
  std::string conf_;
  bool have_user_ = false;
  // Declared last and so destroyed first, while the instance's directory and the listening socket
  // still exist.
  std::unique_ptr<ovktest::Child> child_;
};

class WebfrontdTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests may use slapd_ without
  // checking it. As a plain member it is made anew for each test.
  void SetUp() override { ASSERT_TRUE(slapd_.ok()) << slapd_.error(); }
  ovktest::Slapd slapd_;
};

TEST_F(WebfrontdTest, ThreeWorkersOnOnePortStopWithTheMaster) {
  Instance inst(OVK_WEBFRONTD, slapd_, 3);
  ASSERT_TRUE(inst.have_user());
  inst.Start();
  ASSERT_TRUE(inst.WaitReady(3)) << inst.Diagnostics();
  auto lines = inst.Pidfile();
  // The pid comparison shows that the process started here is itself the master and has not handed
  // over to a background copy.
  EXPECT_EQ(lines[0].first, inst.child().pid());
  std::set<pid_t> workers;
  for (size_t i = 1; i < lines.size(); i++) {
    EXPECT_EQ(lines[i].second, "child_process");
    EXPECT_TRUE(Alive(lines[i].first));
    workers.insert(lines[i].first);
  }
  // The pids went into a set, so a pid listed twice in the file would make this number smaller
  // than three.
  EXPECT_EQ(workers.size(), 3u);

  // Each worker serves the one port: stop two, the third still answers.
  std::vector<pid_t> w(workers.begin(), workers.end());
  // The variable stopped names the one worker that is left running in this round; the other two
  // are halted.
  for (int stopped = 0; stopped < 3; stopped++) {
    for (int i = 0; i < 3; i++)
      if (i != stopped) kill(w[i], SIGSTOP);
    // SIGSTOP takes effect some time after kill returns. Without waiting for state T a worker
    // meant to be halted could still take the connection, and the round would prove nothing about
    // the remaining one.
    for (int i = 0; i < 3; i++) {
      if (i == stopped) continue;
      ASSERT_TRUE(ovktest::WaitUntil([&] { return ProcessState(w[i]) == 'T'; }, 5s));
    }
    Client c(inst.port());
    ASSERT_TRUE(c.ok());
    webtest::Reply r = c.Get("/version.wcap");
    // Woken before the result is checked, because the next round needs them and a halted process
    // could not act on the stop further down.
    for (int i = 0; i < 3; i++)
      if (i != stopped) kill(w[i], SIGCONT);
    EXPECT_EQ(r.status, 200) << "worker " << stopped;
  }

  // The signal goes to the master alone. That the workers disappear too, as checked below, must
  // therefore be the master's doing.
  inst.child().Signal(SIGTERM);
  auto st = inst.child().Wait(40s);
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(st->exited && st->code == 0) << inst.Diagnostics();
  EXPECT_FALSE(inst.PidfileExists());
  // The master's exit does not mean that each worker is already gone, so every one gets some time
  // to end.
  for (pid_t pid : workers)
    EXPECT_TRUE(ovktest::WaitUntil([&] { return !Alive(pid); }, 20s)) << pid;
  std::string log = inst.Log("server.log");
  EXPECT_NE(log.find("webfrontd is ready"), std::string::npos);
  EXPECT_NE(log.find("webfrontd is stopped"), std::string::npos);
}

TEST_F(WebfrontdTest, CommandLogCutsPasswords) {
  Instance inst(OVK_WEBFRONTD, slapd_, 1);
  inst.Start();
  ASSERT_TRUE(inst.WaitReady(1)) << inst.Diagnostics();
  Client c(inst.port());
  c.Get("/login.wcap?user=alice&password=s3cret&fmt-out=text%2Fxml");
  c.Get("/fetchcomponents_by_range.wcap?id=0&calid=alice");
  c.Get("/set_userprefs.wcap?id=0&set_attrs=userPassword=x9secret:cn=A&cred=zz");
  inst.child().Signal(SIGTERM);
  // The log is read after the daemon has ended, when no further line can be added to it.
  ASSERT_TRUE(inst.child().Wait(40s).has_value());
  std::string log = inst.Log("commandlog.txt");
  // The password's value is cut but its name stays, and the other parameters are logged decoded:
  // text%2Fxml in the request appears as text/xml.
  EXPECT_NE(log.find("GET : /login.wcap?user=alice&password=&fmt-out=text/xml\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("fetchcomponents_by_range"), std::string::npos)
      << "only logins unless service.httpd.commandlog.all";
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

TEST_F(WebfrontdTest, EveryCommandWithCommandLogAllAndNoSecret) {
  Instance inst(OVK_WEBFRONTD, slapd_, 1, "service.httpd.commandlog.all = \"yes\"\n");
  inst.Start();
  ASSERT_TRUE(inst.WaitReady(1)) << inst.Diagnostics();
  Client c(inst.port());
  c.Get("/set_userprefs.wcap?id=0&set_attrs=userPassword=x9secret:cn=A&cred=zz");
  c.Get("/change_password.wcap?oldPassword=a1secret&newPassword=b2secret");
  inst.child().Signal(SIGTERM);
  ASSERT_TRUE(inst.child().Wait(40s).has_value());
  std::string log = inst.Log("commandlog.txt");
  // A secret can also sit inside another parameter's value. In set_attrs the cut runs from
  // userPassword= to the next colon, so x9secret goes while :cn=A after it survives; cred loses
  // its whole value.
  EXPECT_NE(log.find("GET : /set_userprefs.wcap?id=0&set_attrs=userPassword=:cn=A&cred=\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("GET : /change_password.wcap?oldPassword=&newPassword=\n"),
            std::string::npos)
      << log;
  // Searches the whole log, not just the two lines above, so a secret repeated in some other line
  // would be noticed as well.
  for (const char* secret : {"x9secret", "a1secret", "b2secret", "zz"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(WebfrontdTest, SessionMadeThroughOneWorkerIsFoundThroughAnother) {
  // A different program from the other tests: it answers testlogin and whoami, which report the
  // pid of the worker that served the request.
  Instance inst(OVK_WEBFRONTD_TESTD, slapd_, 3);
  inst.Start();
  ASSERT_TRUE(inst.WaitReady(3)) << inst.Diagnostics();
  Client a(inst.port());
  std::string login = a.Get("/testlogin.wcap?user=alice").body;
  std::string id = Field(login, "id");
  ASSERT_EQ(id.size(), 32u) << login;
  pid_t first = std::stoi(Field(login, "pid"));

  // With the worker that made the session halted, any answer to the next request has to come from
  // one of the other two.
  kill(first, SIGSTOP);
  ASSERT_TRUE(ovktest::WaitUntil([&] { return ProcessState(first) == 'T'; }, 5s));
  // A new connection is needed, since the one held by a was served by the worker that is now
  // halted.
  Client b(inst.port());
  std::string found = b.Get("/whoami.wcap?id=" + id).body;
  kill(first, SIGCONT);
  EXPECT_NE(std::stoi(Field(found, "pid")), first);
  EXPECT_EQ(Field(found, "kind"), "session") << found;
  EXPECT_EQ(Field(found, "user"), "alice");
  EXPECT_EQ(Field(found, "store"), "alice") << "the store is rebuilt in the other worker";
  EXPECT_EQ(Field(found, "mail"), "alice@orvalen.test");

  struct Row {
    const char* name;
    std::string query;
    const char* kind;
  };
  // Only the exact text 0 counts as no session. The id 00 is looked up like any other key and,
  // being unknown, gives none rather than anonymous.
  const Row rows[] = {
      {"no id", "", "anonymous"},
      {"id 0", "?id=0", "anonymous"},
      {"id 00 is a key", "?id=00", "none"},
      {"unknown key", "?id=0123456789abcdef0123456789abcdef", "none"},
      {"the session", "?id=" + id, "session"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Client c(inst.port());
    EXPECT_EQ(Field(c.Get("/whoami.wcap" + row.query).body, "kind"), row.kind);
  }

  // A multipart POST carries its id in a field of the body.
  std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"id\"\r\n\r\n" + id +
                     "\r\n--XyZ--\r\n";
  // The URL has no id here, so the answer session can come from nothing but the body.
  Client p(inst.port());
  p.Send("POST /whoami.wcap HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(Field(p.Read().body, "kind"), "session");

  // SIGHUP refreshes in place: anonymous POSTs are refused once the switch is off.
  inst.WriteConfig("service.http.allowanonymouslogin = \"no\"\n");
  // A negative pid addresses a process group, so the signal reaches the workers along with the
  // master. This depends on the master leading a group of its own.
  kill(-inst.child().pid(), SIGHUP);
  EXPECT_TRUE(ovktest::WaitUntil(
      [&] {
        // The refresh happens at some point after the signal, so the request is repeated until it
        // is refused, each time over a new connection.
        Client c(inst.port());
        c.Send("POST /whoami.wcap HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
        return c.Read().status == 401;
      },
      10s));
  // The same kind of POST with a valid session id still passes, which shows that the switch
  // refuses anonymous callers and not the method.
  Client q(inst.port());
  q.Send("POST /whoami.wcap?id=" + id + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(q.Read().status, 200);
  Client r(inst.port());
  r.Send("POST /login.wcap HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(r.Read().status, 404) << "login is always allowed; no such command here";

  inst.child().Signal(SIGTERM);
  auto st = inst.child().Wait(40s);
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(st->exited && st->code == 0) << inst.Diagnostics();
}

// A stop while the start-up waits for the directory ends the process as stopped,
// instead of being lost until the retries give up (or the directory answers).
TEST_F(WebfrontdTest, StopWhileWaitingForTheDirectory) {
  ovktest::ClosedPort no_directory;
  // The second ugldapport points at a port where nothing answers. The raised retry interval keeps
  // the daemon trying; with the base value 0 an unreachable directory ends in exit code 78, as
  // FatalStartUps shows.
  Instance inst(OVK_WEBFRONTD, slapd_, 1,
                "local.ugldapport = \"" + std::to_string(no_directory.port()) +
                    "\"\nservice.ldapmaxretryinterval = \"120\"\n");
  inst.Start();
  std::this_thread::sleep_for(2s);
  // Still running after two seconds means that the start-up has not given up, so the signal
  // arrives during the wait and not after a failure.
  ASSERT_TRUE(inst.child().running()) << inst.Diagnostics();
  inst.child().Signal(SIGTERM);
  auto st = inst.child().Wait(30s);
  ASSERT_TRUE(st.has_value()) << "still waiting for the directory";
  EXPECT_TRUE(st->exited);
  EXPECT_EQ(st->code, 0) << inst.Diagnostics();
  EXPECT_EQ(inst.Stderr().find("Fatal error"), std::string::npos) << inst.Stderr();
}

TEST_F(WebfrontdTest, FatalStartUps) {
  struct Row {
    const char* name;
    bool owned_by_root;
    std::string extra;
    bool own_sockets;  // not handed the fixture's socket, which holds the port
    std::vector<std::string> args;
    // The exit status holds the low eight bits, so the error printed as -1 is expected here as
    // 255, while 64, 70 and 78 appear unchanged.
    int code;
    const char* text;
  };
  ovktest::ClosedPort no_directory;
  const Row rows[] = {
      {"program file owned by root", true, "", false, {}, 64,
       "Fatal error: must run command as the almanor user... root not allowed\n"},
      {"directory not reachable", false,
       "local.ugldapport = \"" + std::to_string(no_directory.port()) + "\"\n", false,
       {}, 78, "Fatal error 78: Cannot connect to User Group LDAP Server\n"},
      {"invalid lookup type", false, "caldb.cld.type = \"ldap\"\n", false, {}, 70,
       "Fatal error 70: Invalid CLD type\n"},
      {"service disabled", false, "service.http.enable = \"no\"\n", false, {}, 255,
       "Fatal error -1: Configuration file service.http.enable must be set to yes for this "
       "program to run\n"},
      {"port taken", false, "", true, {}, 70,
       "Fatal error 70: webfrontd: cannot bind the listening sockets\n"},
      {"given descriptor not open", false, "", true, {"-d", "1000"}, 70,
       "Fatal error 70: webfrontd: cannot listen on the given sockets\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Giving the program to root takes root rights, so an ordinary user's run leaves this row out.
    if (row.owned_by_root && geteuid() != 0) continue;
    Instance inst(OVK_WEBFRONTD, slapd_, 1, row.extra, row.owned_by_root);
    // In the row for the taken port the daemon gets no -d and tries to bind a port on which the
    // fixture is already listening.
    inst.Start(row.args, row.own_sockets);
    auto st = inst.child().Wait(60s);
    ASSERT_TRUE(st.has_value());
    EXPECT_TRUE(st->exited);
    EXPECT_EQ(st->code, row.code) << inst.Diagnostics();
    EXPECT_NE(inst.Stderr().find(row.text), std::string::npos) << inst.Stderr();
    // Past the root check the service log is open and holds the line.
    std::string logged(row.text, strlen(row.text) - 1);
    // The text searched for lacks the closing newline of the stderr line, so the comparison covers
    // just the message.
    if (!row.owned_by_root) {
      EXPECT_NE(inst.Log("server.log").find(logged), std::string::npos) << inst.Diagnostics();
    }
    // A pidfile may remain after a failed start, but none of its lines may claim that the daemon
    // became ready.
    for (const auto& [pid, state] : inst.Pidfile()) EXPECT_NE(state, "ready") << pid;
  }
}

// The processes whose working directory is dir (the instance's master and workers).
std::vector<pid_t> ProcessesIn(const std::string& dir) {
  std::vector<pid_t> out;
  for (const auto& ent : std::filesystem::directory_iterator("/proc")) {
    // Entries of /proc that are not processes, such as self or meminfo, convert to 0 and are
    // skipped.
    pid_t pid = atoi(ent.path().filename().c_str());
    if (pid <= 0) continue;
    // A process can vanish between the listing and this read, or its link may not be readable. The
    // error code takes the place of an exception, and such an entry is passed over.
    std::error_code ec;
    auto cwd = std::filesystem::read_symlink(ent.path() / "cwd", ec);
    char state = ProcessState(pid);
    if (!ec && cwd == dir && state != 'Z' && state != '?') out.push_back(pid);
  }
  return out;
}

TEST_F(WebfrontdTest, FailedStartLeavesNoWorkerBehind) {
  struct Row {
    const char* name;
    std::string extra;
    int code;
  };
  // The directory's retries keep the master in its start-up after the workers are launched,
  // long enough to hold it there while they set up; the failure follows.
  ovktest::ClosedPort no_directory;
  const Row rows[] = {
      {"directory unreachable",
       "local.ugldapport = \"" + std::to_string(no_directory.port()) +
           "\"\nservice.ldapmaxretryinterval = \"10\"\n",
       78},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Instance inst(OVK_WEBFRONTD, slapd_, 3, row.extra);
    inst.Start();
    // From here on the port is held by the daemon's processes alone. With the fixture's copy open,
    // the last check would find the port listening whatever the workers did.
    inst.CloseListener();
    // The master fails only once its workers are past their signal set-up.
    ASSERT_TRUE(ovktest::WaitUntil([&] { return ProcessesIn(inst.path()).size() == 4; }, 30s));
    // Halting the master keeps it from giving up on the directory while the workers are still
    // setting up, so the failure is sure to meet workers that are fully started.
    kill(inst.child().pid(), SIGSTOP);
    // Each process writes one such line when it starts, so the master and three workers make four.
    // Searching again from at + 1 steps past the line just found.
    auto counted = [&] {
      std::string log = inst.Log("server.log");
      size_t n = 0;
      for (size_t at = log.find("webfrontd: argc="); at != std::string::npos;
           at = log.find("webfrontd: argc=", at + 1))
        n++;
      return n == 4;
    };
    // A soft check on purpose: an ASSERT would leave the test here with the master still halted.
    EXPECT_TRUE(ovktest::WaitUntil(counted, 30s)) << inst.Diagnostics();
    kill(inst.child().pid(), SIGCONT);
    auto st = inst.child().Wait(60s);
    ASSERT_TRUE(st.has_value());
    EXPECT_EQ(st->code, row.code) << inst.Diagnostics();
    // The workers it had started end with it and free the port.
    EXPECT_TRUE(ovktest::WaitUntil([&] { return ProcessesIn(inst.path()).empty(); }, 10s))
        << ProcessesIn(inst.path()).size() << " processes left\n" << inst.Diagnostics();
    // With no process left listening, a connection to the port has to fail; a worker left behind
    // would still hold the inherited socket and let it succeed.
    EXPECT_FALSE(Client(inst.port()).ok()) << "the port is still taken";
  }
}

}  // namespace
