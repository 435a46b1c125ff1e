// The broker of an instance against hostile local clients: only peers that show the
// instance's credential may subscribe and notify (the service bus and the alarm topic
// included); connections that have not shown it are bounded in number, time and bytes.
// Also the stop of every forked copy, and a failed SSL set-up.
#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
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

  // A stranger may greet (that is the liveness probe), and nothing else.
  struct Case {
    const char* what;
    std::string credential;
  };
  for (const Case& c : {Case{"none", ""}, Case{"wrong", std::string(secret.size(), '0')},
                        Case{"prefix", secret.substr(0, secret.size() / 2)}}) {
    SCOPED_TRACE(c.what);
    RawPeer eve(broker.port());
    ASSERT_FALSE(eve.Hello(c.credential).empty());
    eve.Subs("e001", "enp:///ovk/alarm");
    EXPECT_EQ(kRefused, eve.Reply("e001"));
    eve.Ntfy("e002", "enp:///ovk/alarm?calid=bob&uid=u1&rid=0&aid=a1", "forged");
    EXPECT_EQ(kRefused, eve.Reply("e002"));
    eve.Ntfy("e003", "enp:///svcrelay/ens?state=1", "");
    EXPECT_EQ(kRefused, eve.Reply("e003"));
    eve.Unsu("e004", "enp:///ovk/alarm");
    EXPECT_EQ(kRefused, eve.Reply("e004"));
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

bool Gone(pid_t pid) {
  char state = ovktest::ProcessState(pid);
  return state == '?' || state == 'Z';
}

TEST(HeralddInstance, StopOverTheBusEndsEveryForkedCopy) {
  Broker broker(std::map<std::string, std::string>{{"NumForks", "3"}});
  ASSERT_TRUE(broker.WaitReady()) << broker.Log();
  pid_t master = broker.child()->pid();
  std::set<pid_t> copies;
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] {
        copies = ChildrenOf(master);
        return copies.size() == 3;
      },
      10s));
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

}  // namespace
