// The engine in a real master with three workers, over HTTP on 127.0.0.1.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nspr/prio.h>
#include <nspr/prnetdb.h>
#include <nss/nss.h>
#include <nss/ssl.h>
#include <nss/sslproto.h>

#include "httpclient.h"
#include "ovk_testsupport.h"

namespace {

using namespace std::chrono_literals;
using ovktest::ProcessState;
using webtest::Client;
using webtest::Reply;

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  while (dirent* ent = readdir(d)) {
    pid_t pid = atoi(ent->d_name);
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z') out.push_back(pid);
  }
  closedir(d);
  return out;
}

// SIGSTOP takes effect asynchronously: wait until the process is stopped.
void StopProcess(pid_t pid) {
  kill(pid, SIGSTOP);
  ovktest::WaitUntil([&] { return ProcessState(pid) == 'T'; }, std::chrono::seconds(5));
}

bool Alive(pid_t pid) {
  char state = ProcessState(pid);
  return state != '?' && state != 'Z';
}

class Daemon {
 public:
  explicit Daemon(const std::string& extra_conf = "") : dir_("webengine") {
    mkdir(dir_.file("config").c_str(), 0700);
    ovktest::WriteFile(dir_.file("config/ovk.conf"),
                       "local.instancedir = \"" + dir_.path() + "\"\n"
                       "service.http.numprocesses = \"3\"\n"
                       "service.http.maxthreads = \"4\"\n"
                       "service.http.request.timeout = \"2\"\n"
                       "service.http.keepalive.timeout = \"30\"\n" +
                           extra_conf);
    ovktest::Child::Options o;
    o.cwd = dir_.path();
    o.stderr_path = dir_.file("stderr");
    child_ = std::make_unique<ovktest::Child>(
        std::vector<std::string>{std::string(OVK_TEST_PROGDIR) + "/webtestd", "-L"}, o);
    bool up = ovktest::WaitUntil([&] { return ovktest::FileExists(dir_.file("ports")); }, 10s);
    EXPECT_TRUE(up) << ovktest::ReadFile(dir_.file("stderr"));
    if (up) {
      std::istringstream in(ovktest::ReadFile(dir_.file("ports")));
      in >> port_ >> sslport_;
    }
    ovktest::WaitUntil([&] { return ChildrenOf(child_->pid()).size() == 3; }, 10s);
  }

  int port() const { return port_; }
  int sslport() const { return sslport_; }
  pid_t pid() const { return child_->pid(); }
  ovktest::Child& child() { return *child_; }
  const ovktest::TempDir& dir() const { return dir_; }

 private:
  ovktest::TempDir dir_;
  std::unique_ptr<ovktest::Child> child_;
  int port_ = 0;
  int sslport_ = 0;
};

pid_t ServedBy(Client& c) {
  Reply r = c.Get("/pid");
  return r.status == 200 ? atoi(r.body.c_str()) : -1;
}

TEST(EngineDaemon, WorkersServeAndTheMasterOnlySupervises) {
  Daemon d;
  std::vector<pid_t> workers = ChildrenOf(d.pid());
  ASSERT_EQ(workers.size(), 3u);
  std::set<pid_t> ws(workers.begin(), workers.end());
  Client a(d.port());
  pid_t first = ServedBy(a);
  EXPECT_TRUE(ws.count(first)) << first;
  // With the first worker stopped the next connection goes to another one.
  StopProcess(first);
  Client b(d.port());
  pid_t second = ServedBy(b);
  kill(first, SIGCONT);
  EXPECT_TRUE(ws.count(second));
  EXPECT_NE(first, second);
  EXPECT_EQ(ServedBy(a), first);  // keep-alive stays with its worker
}

TEST(EngineDaemon, SigtermToTheMasterStopsEveryWorker) {
  Daemon d;
  std::vector<pid_t> workers = ChildrenOf(d.pid());
  ASSERT_EQ(workers.size(), 3u);
  Client idle(d.port());
  ASSERT_EQ(idle.Get("/pid").status, 200);
  d.child().Signal(SIGTERM);
  auto st = d.child().Wait(20s);
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(st->exited);
  EXPECT_EQ(st->code, 0);
  for (pid_t w : workers) EXPECT_TRUE(ovktest::WaitUntil([&] { return !Alive(w); }, 5s)) << w;
  EXPECT_TRUE(idle.ClosedByPeer(5000));
}

TEST(EngineDaemon, WorkersStopWhenTheMasterDies) {
  Daemon d;
  std::vector<pid_t> workers = ChildrenOf(d.pid());
  ASSERT_EQ(workers.size(), 3u);
  // Past their exec and signal set-up, inside the delay.
  std::this_thread::sleep_for(500ms);
  d.child().Signal(SIGKILL);
  d.child().Wait(5s);
  for (pid_t w : workers) EXPECT_TRUE(ovktest::WaitUntil([&] { return !Alive(w); }, 10s)) << w;
}

TEST(EngineDaemon, AWorkerThatDiedIsReplacedAndWhyItEndedIsLogged) {
  Daemon d;
  std::vector<pid_t> workers = ChildrenOf(d.pid());
  ASSERT_EQ(workers.size(), 3u);
  struct Row {
    const char* name;
    int signal;  // 0: the worker exits by itself
    std::string logged;
  };
  const Row rows[] = {
      {"killed", SIGKILL, "was killed by signal 9 (Killed), starting a new one"},
      // SIGABRT, not SIGSEGV: the sanitizers turn a segmentation fault into an exit.
      {"abort", SIGABRT, "was killed by signal 6 (Aborted), starting a new one"},
      {"exit", 0, "ended with exit code 0, starting a new one"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<pid_t> before = ChildrenOf(d.pid());
    ASSERT_EQ(before.size(), 3u);
    pid_t victim = before[0];
    // A worker stopped by a SIGTERM that did not come from the master ends with 0.
    kill(victim, row.signal != 0 ? row.signal : SIGTERM);
    EXPECT_TRUE(ovktest::WaitUntil(
        [&] {
          std::vector<pid_t> now = ChildrenOf(d.pid());
          return now.size() == 3u && std::find(now.begin(), now.end(), victim) == now.end();
        },
        10s));
    std::string line = "worker " + std::to_string(victim) + " " + row.logged;
    EXPECT_TRUE(ovktest::WaitUntil(
        [&] { return ovktest::ReadFile(d.dir().file("stderr")).find(line) != std::string::npos; },
        5s))
        << line << "\n" << ovktest::ReadFile(d.dir().file("stderr"));
  }
  // The new workers serve.
  for (int i = 0; i < 6; i++) {
    Client c(d.port());
    EXPECT_GT(ServedBy(c), 0);
  }
}

struct Case {
  const char* name;
  std::string request;
  int status;
  const char* body_has;  // nullptr: not checked
  bool stays_open;
};

// Workers killed together under the services' child reaper, which collects every
// child that ends: a worker it collected first was never seen to end, so none took its
// place and the master's stop waited for it for ever.
TEST(EngineDaemon, WorkersKilledTogetherUnderTheChildReaperAreAllReplaced) {
  Daemon d("webtestd.childreaper = \"yes\"\n");
  for (int round = 1; round <= 5; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<pid_t> workers = ChildrenOf(d.pid());
    ASSERT_EQ(workers.size(), 3u);
    for (pid_t w : workers) kill(w, SIGKILL);
    EXPECT_TRUE(ovktest::WaitUntil(
        [&] {
          std::vector<pid_t> now = ChildrenOf(d.pid());
          if (now.size() != 3) return false;
          for (pid_t w : workers)
            if (std::find(now.begin(), now.end(), w) != now.end()) return false;
          return true;
        },
        10s))
        << ovktest::ReadFile(d.dir().file("stderr"));
  }
  d.child().Signal(SIGTERM);
  auto st = d.child().Wait(20s);
  ASSERT_TRUE(st.has_value()) << "the master's stop waits for a worker that is gone";
  EXPECT_TRUE(st->exited);
}

TEST(EngineDaemon, RequestsAndReplies) {
  Daemon d;
  const Case cases[] = {
      {"query arguments decoded", "GET /args?a=1&b=x%20y+z&c&&d=%3D HTTP/1.1\r\n\r\n", 200,
       "a=1\nb=x y z\nc=\nd==\n", true},
      {"form body into arguments",
       "POST /echo?q=1 HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 13\r\n\r\nuser=u&pw=p+q",
       200, "form=1 length=13\nq=1\nuser=u\npw=p q\n", true},
      {"multipart body handed over raw",
       "POST /echo HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=xx\r\n"
       "Content-Length: 5\r\n\r\nhello",
       200, "form=0 length=5\nhello", true},
      {"chunked body", "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       200, "form=0 length=3\nabc", true},
      {"status reply replaces the body", "GET /status?code=401 HTTP/1.1\r\n\r\n", 401,
       "401 Unauthorized", true},
      {"unserved path gets 404", "GET /nothing HTTP/1.1\r\n\r\n", 404, nullptr, true},
      {"unserved POST path gets 404", "POST /nothing HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 404,
       nullptr, true},
      {"header look-up any case", "GET /header?name=x-thing HTTP/1.1\r\nX-Thing:   v1\r\n\r\n",
       200, "v1\n", true},
      {"absent header", "GET /header?name=Nope HTTP/1.1\r\n\r\n", 200, "(none)\n", true},
      {"request fields", "GET /info?security=1 HTTP/1.1\r\nA: b\r\n\r\n", 200,
       "ssl=0 peer=[127.0.0.1] protocol=HTTP/1.1 keepalive=1", true},
      {"HTTP/1.0 closes", "GET /info HTTP/1.0\r\n\r\n", 200, "protocol=HTTP/1.0 keepalive=0",
       false},
      {"caller's own header block", "GET /custom HTTP/1.1\r\n\r\n", 302, "custom body", true},
      {"reply without length closes", "GET /nolength HTTP/1.1\r\n\r\n", 200, "unframed", false},
      {"unknown method", "DELETE /x HTTP/1.1\r\n\r\n", 501, nullptr, false},
      {"garbage is a bad request", "GARBAGE\r\n\r\n", 400, nullptr, false},
      {"bad header line", "GET / HTTP/1.1\r\nNo colon here\r\n\r\n", 400, nullptr, false},
      {"oversized header", "GET / HTTP/1.1\r\nX-Big: " + std::string(40000, 'a') + "\r\n\r\n", 431,
       nullptr, false},
      {"too many header lines",
       [] {
         std::string s = "GET / HTTP/1.1\r\n";
         for (int i = 0; i < 150; i++) s += "H" + std::to_string(i) + ": v\r\n";
         return s + "\r\n";
       }(),
       431, nullptr, false},
      {"oversized body", "POST /echo HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n", 413,
       nullptr, false},
      {"HTTP/9.9 refused", "GET /pid HTTP/9.9\r\n\r\n", 505, "505 HTTP Version Not Supported",
       false},
      {"HTTP/1.2 refused", "GET /pid HTTP/1.2\r\nHost: x\r\n\r\n", 505, nullptr, false},
      {"HTTP/2.0 refused", "GET /pid HTTP/2.0\r\n\r\n", 505, nullptr, false},
      {"HTTP/0.9 refused", "GET /pid HTTP/0.9\r\n\r\n", 505, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client cl(d.port());
    ASSERT_TRUE(cl.ok());
    ASSERT_TRUE(cl.Send(c.request));
    Reply r = cl.Read();
    EXPECT_EQ(r.status, c.status) << r.head;
    if (c.body_has) {
      EXPECT_NE(r.body.find(c.body_has), std::string::npos) << r.body;
    }
    if (c.stays_open) {
      EXPECT_EQ(cl.Get("/pid").status, 200);
    } else {
      EXPECT_TRUE(cl.ClosedByPeer(5000));
    }
  }
  // No refused request took a worker down.
  EXPECT_EQ(ChildrenOf(d.pid()).size(), 3u);
  Client after(d.port());
  EXPECT_EQ(after.Get("/pid").status, 200);
}

// Workers told to stop while they start, before their dispatcher exists (here by
// the end of their master), still end.
TEST(EngineDaemon, WorkersStoppedDuringTheirStartUpEnd) {
  Daemon d("webtestd.worker.startdelay.ms = \"1500\"\n");
  std::vector<pid_t> workers = ChildrenOf(d.pid());
  ASSERT_EQ(workers.size(), 3u);
  // Past their exec and signal set-up, inside the delay.
  std::this_thread::sleep_for(500ms);
  d.child().Signal(SIGKILL);
  ASSERT_TRUE(d.child().Wait(30s).has_value());
  for (pid_t w : workers) {
    EXPECT_TRUE(ovktest::WaitUntil(
        [&] {
          std::ifstream in("/proc/" + std::to_string(w) + "/stat");
          std::string line;
          std::getline(in, line);
          size_t close = line.rfind(')');
          return close == std::string::npos || line[close + 2] == 'Z';
        },
        30s))
        << "worker " << w << " still runs";
  }
}

TEST(EngineDaemon, PipelinedRequestsAnsweredInOrder) {
  Daemon d;
  Client c(d.port());
  ASSERT_TRUE(c.Send("GET /args?n=1 HTTP/1.1\r\n\r\nGET /args?n=2 HTTP/1.1\r\n\r\n"));
  Reply a = c.Read();
  Reply b = c.Read();
  EXPECT_EQ(a.body, "n=1\n");
  EXPECT_EQ(b.body, "n=2\n");
}

// A request answered from its head (a body over its path's limit, or the head
// callback's reply) never asks for its body with "100 Continue"; a body the client sends
// anyway is dropped when short, and past a bound the connection ends after the reply.
TEST(EngineDaemon, BodiesAnsweredBeforeTheyAreReadAreNeitherAskedForNorReadWithoutBound) {
  Daemon d;
  struct Row {
    const char* name;
    std::string head;
    std::string body;     // what the client sends after the head
    bool continue_first;  // a "100 Continue" comes first, then the body is sent
    const char* reply_has;
    bool stays_open;
  };
  const std::string far(64 * 1024, 'x');
  const Row rows[] = {
      {"over the limit, waiting for 100 Continue",
       "POST /limited HTTP/1.1\r\nContent-Length: 5000\r\nExpect: 100-continue\r\n\r\n", "",
       false, "refused=1024 length=0", false},
      {"over the limit, sent anyway and short",
       "POST /limited HTTP/1.1\r\nContent-Length: 5000\r\n\r\n", std::string(5000, 'y'), false,
       "refused=1024 length=0", true},
      {"over the limit and far past the bound",
       "POST /limited HTTP/1.1\r\nContent-Length: 67108864\r\n\r\n", far, false,
       "refused=1024 length=0", false},
      {"chunked past the limit",
       "POST /limited HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
       "800\r\n" + std::string(2048, 'z') + "\r\n", false, "refused=1024 length=0", false},
      {"within the limit, waiting for 100 Continue",
       "POST /limited HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n", "hello",
       true, "refused=0 length=5", true},
      {"head answered, waiting for 100 Continue",
       "POST /gated HTTP/1.1\r\nX-Gate: shut\r\nContent-Length: 10\r\nExpect: 100-continue\r\n\r\n",
       "", false, "gated keepalive=0", false},
      {"head answered, body sent anyway",
       "POST /gated HTTP/1.1\r\nX-Gate: shut\r\nContent-Length: 10\r\n\r\n", "0123456789", false,
       "gated keepalive=1", true},
      {"head answered, body far past the bound",
       "POST /gated HTTP/1.1\r\nX-Gate: shut\r\nContent-Length: 16777216\r\n\r\n", far, false,
       "gated keepalive=0", false},
      {"head let through", "POST /gated HTTP/1.1\r\nX-Gate: open\r\nContent-Length: 5\r\n\r\n",
       "hello", false, "form=0 length=5\nhello", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Client cl(d.port());
    ASSERT_TRUE(cl.ok());
    ASSERT_TRUE(cl.Send(row.head));
    if (row.continue_first) {
      Reply go = cl.Read();
      ASSERT_EQ(go.status, 100) << go.head;
      ASSERT_TRUE(cl.Send(row.body));
    } else if (!row.body.empty()) {
      ASSERT_TRUE(cl.Send(row.body));
    }
    Reply r = cl.Read();
    EXPECT_EQ(r.status, 200) << r.head;
    EXPECT_NE(r.body.find(row.reply_has), std::string::npos) << r.body;
    if (row.stays_open) {
      EXPECT_EQ(cl.Get("/pid").status, 200);
    } else {
      EXPECT_TRUE(cl.ClosedByPeer(5000));
    }
  }
  EXPECT_EQ(ChildrenOf(d.pid()).size(), 3u);
}

// A request that takes longer than the keep-alive and request times leaves its
// connection open for the next one, whether that comes after the reply, pipelined
// behind it, or while it runs; so does a reply held back as long.
TEST(EngineDaemon, ARequestLongerThanTheKeepAliveTimeIsFollowedOnItsConnection) {
  Daemon d("service.http.keepalive.timeout = \"1\"\nservice.http.request.timeout = \"1\"\n");
  const std::string slow = "GET /sleep?ms=1500 HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string next = "GET /pid HTTP/1.1\r\nHost: x\r\n\r\n";
  struct Row {
    const char* name;
    std::string first;
    bool pipelined;      // next goes with the first request
    bool while_running;  // next is sent on its own right behind, arriving while it runs
  } rows[] = {
      {"after the reply", slow, false, false},
      {"pipelined", slow, true, false},
      {"while it runs", slow, false, true},
      {"a held reply", "GET /defer?ms=1500 HTTP/1.1\r\nHost: x\r\n\r\n", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Client c(d.port());
    ASSERT_TRUE(c.Send(row.pipelined ? row.first + next : row.first));
    if (row.while_running) ASSERT_TRUE(c.Send(next));
    EXPECT_EQ(c.Read().status, 200);
    if (!row.pipelined && !row.while_running) ASSERT_TRUE(c.Send(next));
    EXPECT_EQ(c.Read().status, 200);
    EXPECT_EQ(c.Get("/pid").status, 200);
  }
}

TEST(EngineDaemon, DeferredRepliesHoldNoThreadAndKeepTheirOrder) {
  Daemon d;
  // More deferred requests than the three workers have threads.
  std::vector<std::unique_ptr<Client>> waiting;
  for (int i = 0; i < 16; i++) {
    waiting.push_back(std::make_unique<Client>(d.port()));
    ASSERT_TRUE(waiting.back()->Send("GET /defer?ms=3000 HTTP/1.1\r\n\r\n"));
  }
  Client other(d.port());
  ASSERT_TRUE(other.Send("GET /defer?ms=200 HTTP/1.1\r\n\r\nGET /args?n=2 HTTP/1.1\r\n\r\n"));
  Reply first = other.Read();
  Reply second = other.Read();
  EXPECT_EQ(first.body.rfind("deferred ", 0), 0u) << first.body;
  EXPECT_EQ(second.body, "n=2\n") << "pipelined after the deferred reply";
  EXPECT_EQ(other.Get("/args?n=3").body, "n=3\n") << "the connection goes on";
  for (size_t i = 0; i < waiting.size(); i++) {
    SCOPED_TRACE(i);
    pollfd p{waiting[i]->fd(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "answered before its time";
  }
  for (auto& c : waiting) EXPECT_EQ(c->Read().status, 200);
}

TEST(EngineDaemon, TwoHundredKeepAliveConnectionsAllAnswered) {
  Daemon d;
  constexpr int kConns = 200;
  std::vector<std::unique_ptr<Client>> cs;
  for (int i = 0; i < kConns; i++) {
    cs.push_back(std::make_unique<Client>(d.port()));
    ASSERT_TRUE(cs.back()->ok()) << i;
  }
  for (int round = 0; round < 3; round++) {
    for (int i = 0; i < kConns; i++) {
      ASSERT_TRUE(cs[i]->Send("GET /args?c=" + std::to_string(i) + "&r=" +
                              std::to_string(round) + " HTTP/1.1\r\n\r\n"));
    }
    for (int i = 0; i < kConns; i++) {
      Reply r = cs[i]->Read();
      ASSERT_EQ(r.status, 200) << "connection " << i << " round " << round;
      EXPECT_EQ(r.body, "c=" + std::to_string(i) + "\nr=" + std::to_string(round) + "\n");
    }
  }
}

TEST(EngineDaemon, BlockingHandlersDoNotStopOtherWorkersOrIdleConnections) {
  Daemon d;
  // Fill the threads of whichever workers take them with slow requests.
  std::vector<std::thread> slow;
  for (int i = 0; i < 6; i++) {
    slow.emplace_back([&] {
      Client c(d.port());
      EXPECT_EQ(c.Get("/sleep?ms=1500").status, 200);
    });
  }
  std::this_thread::sleep_for(200ms);
  Client quick(d.port());
  EXPECT_EQ(quick.Get("/pid").status, 200);
  for (auto& t : slow) t.join();
}

TEST(EngineDaemon, SlowClientsAreCutAndOthersServed) {
  Daemon d;
  // Each slow client sends part of a request and then a byte now and then.
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < 50; i++) {
    slow.push_back(std::make_unique<Client>(d.port()));
    ASSERT_TRUE(slow.back()->Send("GET /pid HTTP/1.1\r\nX-Slow: "));
  }
  Client quick(d.port());
  EXPECT_EQ(quick.Get("/pid").status, 200);
  for (int i = 0; i < 3; i++) {
    std::this_thread::sleep_for(500ms);
    for (auto& c : slow) c->Send("a");
  }
  // The request time limit (2 s) ends them while they still trickle.
  for (auto& c : slow) EXPECT_TRUE(c->ClosedByPeer(10000));
  // A connection that never sends a byte is ended the same way.
  Client silent(d.port());
  EXPECT_TRUE(silent.ClosedByPeer(10000));
  EXPECT_EQ(ChildrenOf(d.pid()).size(), 3u);
  Client after(d.port());
  EXPECT_EQ(after.Get("/pid").status, 200);
}

// An NSS client: handshake (any server certificate accepted), one request, the reply
// up to the end of the stream; resumed tells whether the SSL session was resumed.
struct TlsResult {
  bool handshake = false;
  bool resumed = false;
  std::string reply;
};

SECStatus AcceptAnyCert(void*, PRFileDesc*) { return SECSuccess; }

TlsResult TlsGet(int port, const std::string& request) {
  static bool nss = NSS_NoDB_Init(nullptr) == SECSuccess;
  TlsResult res;
  if (!nss) return res;
  PRFileDesc* s = SSL_ImportFD(nullptr, PR_NewTCPSocket());
  if (!s) return res;
  SSL_OptionSet(s, SSL_SECURITY, PR_TRUE);
  SSL_OptionSet(s, SSL_HANDSHAKE_AS_CLIENT, PR_TRUE);
  SSL_BadCertHook(s, AcceptAnyCert, nullptr);
  SSL_SetURL(s, "127.0.0.1");
  // TLS 1.2: resumption by session id, which the server side keeps in its session cache.
  SSLVersionRange tls12 = {SSL_LIBRARY_VERSION_TLS_1_2, SSL_LIBRARY_VERSION_TLS_1_2};
  SSL_VersionRangeSet(s, &tls12);
  PRNetAddr addr;
  PR_InitializeNetAddr(PR_IpAddrLoopback, static_cast<PRUint16>(port), &addr);
  if (PR_Connect(s, &addr, PR_SecondsToInterval(10)) == PR_SUCCESS &&
      SSL_ForceHandshake(s) == SECSuccess) {
    res.handshake = true;
    SSLChannelInfo info;
    if (SSL_GetChannelInfo(s, &info, sizeof info) == SECSuccess) res.resumed = info.resumed;
    PR_Write(s, request.data(), static_cast<PRInt32>(request.size()));
    char buf[4096];
    PRInt32 n;
    while ((n = PR_Recv(s, buf, sizeof buf, 0, PR_SecondsToInterval(10))) > 0) res.reply.append(buf, n);
  }
  PR_Close(s);
  return res;
}

TEST(EngineDaemon, TlsHandshakeOnTheSslPort) {
  ovktest::TempDir nssdir("nssdb");
  std::string out;
  ASSERT_EQ(ovktest::RunShell("certutil -N --empty-password -d sql:" + nssdir.path(), &out), 0)
      << out;
  ASSERT_EQ(ovktest::RunShell("head -c 64 /dev/urandom > " + nssdir.file("noise") +
                                  " && certutil -S -x -n Server-Cert -s CN=127.0.0.1 -t u,u,u "
                                  "-d sql:" + nssdir.path() + " -z " + nssdir.file("noise") +
                                  " -k rsa -g 2048 -v 12 </dev/null",
                              &out),
            0)
      << out;
  Daemon d("service.http.ssl.usessl = \"yes\"\nservice.http.ssl.certdb.path = \"" +
           nssdir.path() + "\"\n");
  ASSERT_GT(d.sslport(), 0);
  TlsResult first = TlsGet(d.sslport(), "GET /pid HTTP/1.0\r\n\r\n");
  ASSERT_TRUE(first.handshake);
  EXPECT_NE(first.reply.find("HTTP/1.0 200 OK"), std::string::npos) << first.reply;
  pid_t worker = atoi(first.reply.c_str() + first.reply.find("\r\n\r\n") + 4);
  TlsResult info = TlsGet(d.sslport(), "GET /info HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(info.resumed);
  EXPECT_NE(info.reply.find("ssl=1"), std::string::npos) << info.reply;
  EXPECT_NE(info.reply.find("word=1"), std::string::npos) << info.reply;
  // Another worker resumes the session from the shared session-id cache.
  StopProcess(worker);
  TlsResult other = TlsGet(d.sslport(), "GET /pid HTTP/1.0\r\n\r\n");
  kill(worker, SIGCONT);
  ASSERT_TRUE(other.handshake);
  EXPECT_NE(atoi(other.reply.c_str() + other.reply.find("\r\n\r\n") + 4), worker);
  EXPECT_TRUE(other.resumed);
  // The plain port still answers in plain.
  Client plain(d.port());
  Reply r = plain.Get("/info");
  EXPECT_NE(r.body.find("ssl=0"), std::string::npos);
  EXPECT_EQ(ChildrenOf(d.pid()).size(), 3u);
}

}  // namespace

namespace {

// The memory a large reply was made of goes back to the system once the reply is
// sent: a worker does not keep the peak of each of its threads' largest replies.
// A connection from 127.0.0.1 with a small receive buffer, so that the server's
// writes wait on the reader.
int SmallWindowConnection(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int size = 16 * 1024;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads until the end of the stream (or 10 s without a byte), pausing pause after each read.
std::string ReadToEnd(int fd, std::chrono::milliseconds pause) {
  std::string got;
  char buf[16 * 1024];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, n);
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  return got;
}

// Whether the server's end of the connection from local_port to server_port has left
// the established state (the server closed it).
bool ServerEndClosed(int server_port, int local_port) {
  char local[32], remote[32];
  snprintf(local, sizeof local, "0100007F:%04X", server_port);
  snprintf(remote, sizeof remote, "0100007F:%04X", local_port);
  std::ifstream in("/proc/net/tcp");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string sl, l, r, st;
    fields >> sl >> l >> r >> st;
    if (l == local && r == remote) return st != "01";
  }
  return true;  // gone altogether
}

int LocalPort(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

TEST(EngineDaemon, TheWriteTimeOutBoundsProgressNotTheWholeReply) {
  Daemon d("service.http.write.timeout = \"1\"\n");
  constexpr char kRequest[] = "GET /big?kb=8192 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  size_t expected;
  {
    Client quick(d.port());
    Reply r = quick.Get("/big?kb=8192");
    ASSERT_EQ(r.status, 200);
    expected = r.head.size() + r.body.size();
    ASSERT_GT(expected, 8u << 20);
  }
  {
    // Read slowly but steadily for several times the time-out: the whole reply comes.
    SCOPED_TRACE("slow reader");
    int fd = SmallWindowConnection(d.port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL),
              static_cast<ssize_t>(sizeof kRequest - 1));
    auto start = std::chrono::steady_clock::now();
    std::string got = ReadToEnd(fd, 5ms);
    auto took = std::chrono::steady_clock::now() - start;
    close(fd);
    EXPECT_EQ(got.size(), expected);
    EXPECT_GT(took, 2s) << "the reply was read faster than the test means";
  }
  {
    // A client that stops reading is still dropped.
    SCOPED_TRACE("stalled reader");
    int fd = SmallWindowConnection(d.port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL),
              static_cast<ssize_t>(sizeof kRequest - 1));
    int port = LocalPort(fd);
    EXPECT_TRUE(ovktest::WaitUntil([&] { return ServerEndClosed(d.port(), port); }, 20s));
    std::string got = ReadToEnd(fd, 0ms);
    close(fd);
    EXPECT_LT(got.size(), expected);
  }
  Client after(d.port());
  EXPECT_EQ(after.Get("/pid").status, 200);
}

// A worker writes each reply into a body an earlier request may have grown: on one
// connection (one worker), replies after larger ones and after a status reply that
// replaced its body hold their own bytes and no more.
TEST(EngineDaemon, RepliesAfterLargerOnesHoldOnlyTheirOwnBytes) {
  Daemon d;
  Client c(d.port());
  const pid_t pid = ServedBy(c);
  ASSERT_GT(pid, 0);
  const std::string pid_text = std::to_string(pid) + "\n";
  auto big_size = [](size_t kb) {
    size_t n = 0;
    for (size_t i = 0; i < kb * 8; i++) n += 32 + (i * 7919) % 200;
    return n;
  };
  for (size_t kb : {3000, 40, 5000, 1}) {
    SCOPED_TRACE(kb);
    Reply big = c.Get("/big?kb=" + std::to_string(kb));
    ASSERT_EQ(big.status, 200);
    EXPECT_EQ(big.body, std::string(big_size(kb), 'x'));
    Reply small = c.Get("/pid");
    EXPECT_EQ(small.status, 200);
    EXPECT_EQ(small.body, pid_text);
    Reply args = c.Get("/args?a=1");
    EXPECT_EQ(args.body, "a=1\n");
    Reply status = c.Get("/status?code=401");
    EXPECT_EQ(status.status, 401);
    EXPECT_EQ(status.body.find("dropped"), std::string::npos) << status.body;
    EXPECT_EQ(c.Get("/pid").body, pid_text);
  }
}

TEST(EngineDaemon, MemoryOfLargeRepliesIsGivenBack) {
#ifdef OVK_SANITIZE
  GTEST_SKIP() << "AddressSanitizer's allocator keeps freed memory in quarantine";
#endif
  Daemon d;
  constexpr int kClients = 8;
  std::vector<std::unique_ptr<Client>> clients;
  std::set<pid_t> workers;
  for (int i = 0; i < kClients; i++) {
    clients.push_back(std::make_unique<Client>(d.port()));
    pid_t pid = ServedBy(*clients.back());
    ASSERT_GT(pid, 0);
    workers.insert(pid);
  }
  std::map<pid_t, long> before;
  for (pid_t pid : workers) before[pid] = ovktest::ResidentKb(pid);
  for (int round = 0; round < 3; round++) {
    std::vector<std::thread> threads;
    for (auto& c : clients)
      threads.emplace_back([&c] {
        Reply r = c->Get("/big?kb=16384");
        EXPECT_EQ(r.status, 200);
        EXPECT_GT(r.body.size(), 16u << 20);
      });
    for (auto& t : threads) t.join();
  }
  // A worker frees a reply's memory and gives it back after it sent the reply: the
  // client may have it before the worker is done.
  for (pid_t pid : workers) {
    SCOPED_TRACE(pid);
    ovktest::WaitUntil([&] { return ovktest::ResidentKb(pid) < before[pid] + 24 * 1024; }, 5s);
    EXPECT_LT(ovktest::ResidentKb(pid), before[pid] + 24 * 1024)
        << "from " << before[pid] << " kB";
  }
}

}  // namespace
