// The broker of an instance against hostile local clients: only peers that show the
// instance's credential may subscribe and notify (the service bus and the alarm topic
// included); connections that have not shown it are bounded in number, time and bytes.
// Also the stop of every forked copy, and a failed SSL set-up.
#include <dirent.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "broker_fixture.h"

namespace {

using namespace heraldtest;

constexpr int kRefused = 13;

TEST(HeralddInstance, OnlyPeersWithTheInstancesCredentialSubscribeAndNotify) {
  Broker broker({}, {}, true);
  ASSERT_TRUE(broker.WaitReady()) << broker.Log();
  ASSERT_TRUE(ovktest::WaitUntil([&] { return !broker.Credential().empty(); }, 10s));
  struct stat st;
  ASSERT_EQ(0, stat(broker.dir().file("config/ens.secret").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  const std::string secret = broker.Credential();

  RawPeer own(broker.port());
  ASSERT_FALSE(own.Hello(secret).empty());
  own.Subs("s001", "enp:///ovk/alarm");
  ASSERT_EQ(0, own.Reply("s001"));

  // A stranger may greet (that is the liveness probe), and nothing else: its first
  // request is refused and ends its connection.
  struct Case {
    const char* what;
    std::string credential;
  };
  struct Request {
    const char* what;
    std::function<void(RawPeer&)> send;
  };
  const Request requests[] = {
      {"subscribe", [](RawPeer& p) { p.Subs("e001", "enp:///ovk/alarm"); }},
      {"forged alarm",
       [](RawPeer& p) {
         p.Ntfy("e001", "enp:///ovk/alarm?calid=bob&uid=u1&rid=0&aid=a1", "forged");
       }},
      {"bus stop", [](RawPeer& p) { p.Ntfy("e001", "enp:///svcrelay/ens?state=1", ""); }},
      {"unsubscribe", [](RawPeer& p) { p.Unsu("e001", "enp:///ovk/alarm"); }},
  };
  for (const Case& c : {Case{"none", ""}, Case{"wrong", std::string(secret.size(), '0')},
                        Case{"prefix", secret.substr(0, secret.size() / 2)}}) {
    for (const Request& r : requests) {
      SCOPED_TRACE(std::string(c.what) + ", " + r.what);
      RawPeer eve(broker.port());
      ASSERT_FALSE(eve.Hello(c.credential).empty());
      r.send(eve);
      eve.Subs("e002", "enp:///ovk/alarm");  // sent at once, before the answer
      EXPECT_EQ(kRefused, eve.Reply("e001"));
      Frame next;
      EXPECT_FALSE(eve.Read(&next)) << "answered after the refusal: " << next.verb;
      EXPECT_TRUE(eve.Closed(10s));
    }
  }
  Frame f;
  EXPECT_FALSE(own.Read(&f, 300ms)) << "delivered: " << f.verb << " " << f.ref;
  EXPECT_TRUE(broker.child()->running()) << broker.Log();

  // The instance's own publisher reaches the subscriber.
  RawPeer pub(broker.port());
  ASSERT_FALSE(pub.Hello(secret).empty());
  pub.Ntfy("p001", "enp:///ovk/alarm?calid=bob&uid=u1&rid=0&aid=a1", "due");
  EXPECT_EQ(0, pub.Reply("p001"));
  ASSERT_TRUE(own.Read(&f));
  EXPECT_EQ("DELIVER", f.verb);
  EXPECT_EQ("due", f.body);

  // And the stop tool, which runs in the instance directory, still stops it.
  ovktest::Child::Options o;
  o.cwd = broker.dir().path();
  ovktest::Child stop({OVK_HERALDD, "-k", "-p", "127.0.0.1:" + std::to_string(broker.port())},
                      o);
  auto stopped = stop.Wait(20s);
  ASSERT_TRUE(stopped && stopped->exited);
  EXPECT_EQ(0, stopped->code);
  auto ended = broker.child()->Wait(20s);
  ASSERT_TRUE(ended && ended->exited) << broker.Log();
  EXPECT_EQ(0, ended->code);
}

TEST(HeralddInstance, CredentialFileOpenToOthersIsAFailedStart) {
  ovktest::TempDir probe("probe");
  Broker broker({}, {}, true);
  ASSERT_TRUE(broker.WaitReady()) << broker.Log();
  ASSERT_TRUE(ovktest::WaitUntil([&] { return !broker.Credential().empty(); }, 10s));
  broker.Stop();
  chmod(broker.dir().file("config/ens.secret").c_str(), 0644);
  ovktest::Child::Options o;
  o.cwd = broker.dir().path();
  o.stderr_path = probe.file("stderr");
  o.env["ListenPort"] = "127.0.0.1:" + std::to_string(broker.port());
  if (geteuid() == 0) o.env["XQMUser"] = "ovktest";
  ovktest::Child again({OVK_HERALDD, "-m", OVK_WHISPER, "-c", "config/ovk.conf"}, o);
  auto st = again.Wait(20s);
  ASSERT_TRUE(st && st->exited);
  EXPECT_NE(0, st->code);
  EXPECT_NE(std::string::npos, ovktest::ReadFile(probe.file("stderr")).find("mode 0600"))
      << ovktest::ReadFile(probe.file("stderr"));
}

TEST(HeralddInstance, StrangersAreBoundedInTimeBytesAndNumber) {
  Broker broker({}, {}, true);
  ASSERT_TRUE(broker.WaitReady()) << broker.Log();
  ASSERT_TRUE(ovktest::WaitUntil([&] { return !broker.Credential().empty(); }, 10s));
  const std::string secret = broker.Credential();

  // Most of a 16 MB frame from a stranger ends its connection.
  RawPeer big(broker.port());
  ASSERT_FALSE(big.Hello().empty());
  big.Send("NTFY b001 16 0 15000000\nenp:///ovk/alarm");
  std::string chunk(65536, 'x');
  for (int i = 0; i < 32; i++) big.Send(chunk);
  EXPECT_TRUE(big.Closed(20s));

  // At most 32 strangers per address at once: the others are closed at once.
  std::vector<std::unique_ptr<RawPeer>> crowd;
  for (int i = 0; i < 40; i++) {
    crowd.push_back(std::make_unique<RawPeer>(broker.port(), "127.0.0.9"));
    ASSERT_TRUE(crowd.back()->connected());
  }
  int closed = 0;
  for (auto& p : crowd) closed += p->Closed(300ms) ? 1 : 0;
  EXPECT_GE(closed, 8);
  // The instance's own programs are served all the same.
  RawPeer own(broker.port());
  ASSERT_FALSE(own.Hello(secret).empty());
  own.Subs("s001", "enp:///ovk/alarm");
  EXPECT_EQ(0, own.Reply("s001"));

  // A connection that never greets is closed after the greeting time.
  RawPeer mute(broker.port(), "127.0.0.10");
  ASSERT_TRUE(mute.connected());
  EXPECT_TRUE(mute.Closed(30s));
}

TEST(HeralddInstance, StrangersHoldingEveryPlaceDoNotShutTheInstanceOut) {
  Broker broker({}, {}, true);
  ASSERT_TRUE(broker.WaitReady()) << broker.Log();
  ASSERT_TRUE(ovktest::WaitUntil([&] { return !broker.Credential().empty(); }, 10s));
  const std::string secret = broker.Credential();

  // Every place of 127.0.0.1, the address of the instance's own programs too, is held
  // by a stranger: greeted without the credential, or never greeted.
  std::vector<std::unique_ptr<RawPeer>> strangers;
  for (int i = 0; i < 32; i++) {
    strangers.push_back(std::make_unique<RawPeer>(broker.port()));
    ASSERT_TRUE(strangers.back()->connected());
    if (i % 2 == 0) {
      ASSERT_FALSE(strangers.back()->Hello().empty()) << i;
    }
  }

  RawPeer own(broker.port());
  ASSERT_FALSE(own.Hello(secret).empty());
  own.Subs("s001", "enp:///ovk/alarm");
  ASSERT_EQ(0, own.Reply("s001"));
  // The strangers keep coming: the instance's programs still get in.
  for (int i = 0; i < 8; i++) {
    strangers.push_back(std::make_unique<RawPeer>(broker.port()));
    ASSERT_FALSE(strangers.back()->Hello().empty()) << i;
  }
  RawPeer pub(broker.port());
  ASSERT_FALSE(pub.Hello(secret).empty());
  pub.Ntfy("p001", "enp:///ovk/alarm?calid=bob&uid=u1&rid=0&aid=a1", "due");
  EXPECT_EQ(0, pub.Reply("p001"));
  Frame f;
  ASSERT_TRUE(own.Read(&f));
  EXPECT_EQ("DELIVER", f.verb);
  EXPECT_EQ("due", f.body);
  // The strangers pushed out were the oldest ones.
  EXPECT_TRUE(strangers.front()->Closed(10s));
  EXPECT_TRUE(broker.child()->running()) << broker.Log();
}

std::set<pid_t> ChildrenOf(pid_t parent) {
  std::set<pid_t> out;
  DIR* d = opendir("/proc");
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long pid = strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    std::ifstream in("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    std::getline(in, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    long ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z') out.insert(pid_t(pid));
  }
  closedir(d);
  return out;
}

// The n copies of the broker whose first process is master, once they all exist (fewer
// when they do not within 10 s).
std::set<pid_t> CopiesOf(pid_t master, size_t n) {
  std::set<pid_t> copies;
  ovktest::WaitUntil(
      [&] {
        copies = ChildrenOf(master);
        return copies.size() == n;
      },
      10s);
  return copies;
}

bool Gone(pid_t pid) {
  char state = ovktest::ProcessState(pid);
  return state == '?' || state == 'Z';
}

TEST(HeralddInstance, StopOverTheBusEndsEveryForkedCopy) {
  Broker broker(std::map<std::string, std::string>{{"NumForks", "3"}});
  ASSERT_TRUE(broker.WaitReady()) << broker.Log();
  std::set<pid_t> copies = CopiesOf(broker.child()->pid(), 3);
  ASSERT_EQ(copies.size(), 3u);
  // Each copy has its own subscriptions: only one of them hears the stop request.
  ovktest::Child stop({OVK_HERALDD, "-k", "-p", "127.0.0.1:" + std::to_string(broker.port())});
  auto st = stop.Wait(20s);
  ASSERT_TRUE(st && st->exited);
  EXPECT_EQ(0, st->code);
  auto ended = broker.child()->Wait(20s);
  ASSERT_TRUE(ended && ended->exited) << broker.Log();
  EXPECT_EQ(0, ended->code);
  for (pid_t p : copies) EXPECT_TRUE(ovktest::WaitUntil([&] { return Gone(p); }, 20s)) << p;
  EXPECT_FALSE(ovktest::WaitForPort(broker.port(), 200ms));
}

// The signals a process has waiting (ShdPnd and SigPnd of /proc/<pid>/status).
unsigned long long PendingSignals(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  unsigned long long mask = 0;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
      mask |= std::stoull(line.substr(7), nullptr, 16);
  return mask;
}

// heraldd with NumForks=1, traced from its exec until its first fork, so that the copy
// is held at its very beginning, before anything of it exists.
class HeldCopy {
 public:
  HeldCopy() : port_(ovktest::FreeLoopbackPort()) {
    std::string listen = "127.0.0.1:" + std::to_string(port_);
    std::string err = dir_.file("stderr");
    broker_ = fork();
    if (broker_ == 0) {
      if (chdir(dir_.path().c_str()) != 0) _exit(126);
      setenv("ListenPort", listen.c_str(), 1);
      setenv("NumForks", "1", 1);
      if (geteuid() == 0) setenv("XQMUser", "ovktest", 1);
      int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) dup2(fd, 2);
      ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
      execl(OVK_HERALDD, OVK_HERALDD, "-m", OVK_WHISPER, static_cast<char*>(nullptr));
      _exit(127);
    }
    int st = 0;
    if (broker_ < 0 || waitpid(broker_, &st, 0) != broker_ || !WIFSTOPPED(st)) return;
    ptrace(PTRACE_SETOPTIONS, broker_, nullptr,
           reinterpret_cast<void*>(PTRACE_O_TRACEFORK | PTRACE_O_EXITKILL));
    ptrace(PTRACE_CONT, broker_, nullptr, nullptr);
    for (;;) {
      if (waitpid(broker_, &st, 0) != broker_ || !WIFSTOPPED(st)) return;
      if (st >> 8 == (SIGTRAP | (PTRACE_EVENT_FORK << 8))) break;
      // Any other stop is a signal for the broker.
      int sig = WSTOPSIG(st) == SIGTRAP ? 0 : WSTOPSIG(st);
      ptrace(PTRACE_CONT, broker_, nullptr, reinterpret_cast<void*>(long(sig)));
    }
    unsigned long copy = 0;
    ptrace(PTRACE_GETEVENTMSG, broker_, nullptr, &copy);
    copy_ = pid_t(copy);
    if (copy_ <= 0 || waitpid(copy_, &st, __WALL) != copy_ || !WIFSTOPPED(st)) return;
    ptrace(PTRACE_DETACH, broker_, nullptr, nullptr);
    held_ = true;
  }
  ~HeldCopy() {
    if (held_) ptrace(PTRACE_DETACH, copy_, nullptr, nullptr);
    if (broker_ > 0 && !ended_) {
      kill(broker_, SIGKILL);
      waitpid(broker_, nullptr, 0);
    }
    if (copy_ > 0) kill(copy_, SIGKILL);
  }
  bool held() const { return held_; }
  pid_t broker() const { return broker_; }
  pid_t copy() const { return copy_; }
  int port() const { return port_; }
  std::string Log() const { return ovktest::ReadFile(dir_.file("stderr")); }
  // Lets the copy run on.
  void Release() {
    if (held_) ptrace(PTRACE_DETACH, copy_, nullptr, nullptr);
    held_ = false;
  }
  // The broker's exit status once it ended within the limit.
  std::optional<int> Ended(std::chrono::milliseconds limit) {
    int st = 0;
    bool done = ovktest::WaitUntil(
        [&] { return waitpid(broker_, &st, WNOHANG) == broker_; }, limit);
    if (!done) return std::nullopt;
    ended_ = true;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }

 private:
  ovktest::TempDir dir_{"heraldd"};
  int port_;
  pid_t broker_ = -1;
  pid_t copy_ = -1;
  bool held_ = false;
  bool ended_ = false;
};

constexpr unsigned long long kSigterm = 1ull << (SIGTERM - 1);

TEST(HeralddCopies, AStopThatReachesACopyBeforeItsDispatcherIsKept) {
  HeldCopy h;
  ASSERT_TRUE(h.held());
  ASSERT_TRUE(ovktest::WaitForPort(h.port(), 20s)) << h.Log();
  // The stop reaches the first process, which passes it on to the copy still held.
  kill(h.broker(), SIGTERM);
  ASSERT_TRUE(ovktest::WaitUntil([&] { return (PendingSignals(h.copy()) & kSigterm) != 0; }, 20s))
      << "broker " << h.broker() << " " << ovktest::ProcessState(h.broker()) << ", copy "
      << h.copy() << " " << ovktest::ProcessState(h.copy()) << "\n"
      << h.Log();
  h.Release();
  auto code = h.Ended(40s);
  ASSERT_TRUE(code) << h.Log();
  EXPECT_EQ(0, *code) << h.Log();
  EXPECT_TRUE(ovktest::WaitUntil([&] { return Gone(h.copy()); }, 20s));
  EXPECT_EQ(std::string::npos, h.Log().find("did not stop")) << h.Log();
}

// The copies end with the first process however it ends, a kill -9 included, also when
// the broker changes from root to its run-as user (which the tests do as root).
TEST(HeralddCopies, CopiesEndWhenTheFirstProcessIsKilled) {
  Broker broker(std::map<std::string, std::string>{{"NumForks", "2"}});
  ASSERT_TRUE(broker.WaitReady()) << broker.Log();
  std::set<pid_t> copies = CopiesOf(broker.child()->pid(), 2);
  ASSERT_EQ(copies.size(), 2u);
  struct Leave {
    std::set<pid_t> pids;
    ~Leave() {
      for (pid_t p : pids) kill(p, SIGKILL);
    }
  } leave{copies};
  broker.child()->Signal(SIGKILL);
  ASSERT_TRUE(broker.child()->Wait(20s));
  for (pid_t p : copies) EXPECT_TRUE(ovktest::WaitUntil([&] { return Gone(p); }, 20s)) << p;
}

TEST(HeralddCopies, ACopyThatDoesNotStopIsKilledAfterTheWait) {
  Broker broker(std::map<std::string, std::string>{{"NumForks", "2"}});
  ASSERT_TRUE(broker.WaitReady()) << broker.Log();
  std::set<pid_t> copies = CopiesOf(broker.child()->pid(), 2);
  ASSERT_EQ(copies.size(), 2u);
  pid_t stuck = *copies.begin();
  struct Leave {
    pid_t pid;
    ~Leave() { kill(pid, SIGKILL); }  // whatever the test left stopped
  } leave{stuck};
  kill(stuck, SIGSTOP);
  ASSERT_TRUE(ovktest::WaitUntil([&] { return ovktest::ProcessState(stuck) == 'T'; }, 10s));
  broker.child()->Signal(SIGTERM);
  auto ended = broker.child()->Wait(60s);
  ASSERT_TRUE(ended && ended->exited) << broker.Log();
  EXPECT_EQ(0, ended->code);
  for (pid_t p : copies) EXPECT_TRUE(ovktest::WaitUntil([&] { return Gone(p); }, 20s)) << p;
  EXPECT_NE(std::string::npos,
            broker.Log().find("heraldd copy " + std::to_string(stuck) + " did not stop"))
      << broker.Log();
}

}  // namespace
