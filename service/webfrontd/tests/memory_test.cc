// A worker's memory over a real webfrontd: what a request worked through goes back to
// the system once it is answered, however small its reply was.
#include <string.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "caldb.h"
#include "httpclient.h"
#include "internal/engine.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "test_config.h"
#include "wcap_server.h"
#include "zrapi.h"

namespace {

using wcaptest::Server;
using wcaptest::Value;

constexpr int32_t kYear = 1798761600;  // 2027-01-01T00:00:00Z
constexpr int kEvents = 12000;

// Calendar alice with kEvents half-hour events, one every 40 minutes of 2027 from its
// start, each with the texts a real event has.
void FillStore(const std::string& instance) {
  ovktest::TestConfig config;
  config.Set("local.instancedir", instance)
      .Set("caldb.berkeleydb.homedir.path", instance + "/db")
      .Set("caldb.serveralarms", "no")
      .Set("caldb.berkeleydb.txnnosync", "yes");
  ASSERT_EQ(NS_OK, zrapi_init((instance + "/plugins").c_str()));
  ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
  ASSERT_EQ(0, caldb_OpenDB(0, 0, nullptr, nullptr));
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(0, caldb_NewCalProps(nullptr, "alice", &c));
  c->primaryowner = strdup("alice");
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
  const std::string text(400, 'd');
  for (int i = 0; i < kEvents; i++) {
    CALDB_VEVENT* e = caldb_NewEvent();
    e->comp.uid = strdup(("busy-" + std::to_string(i)).c_str());
    e->comp.summary = strdup(("Review " + std::to_string(i)).c_str());
    e->comp.description = strdup(text.c_str());
    e->comp.location = strdup("Room 4");
    e->comp.start = kYear + i * 2400;
    e->end = e->comp.start + 1800;
    e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
    ASSERT_EQ(0, caldb_WriteComponent(nullptr, c, &e->comp, 0));
    caldb_FreeEvent(&e);
  }
  caldb_FreeCalProps(&c);
  caldb_CloseDB(nullptr);
  zrapi_uninit();
}

// The resident memory lines of a process's status: its heaps apart from the files it maps.
std::string Rss(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line, out;
  while (std::getline(in, line))
    if (line.rfind("Rss", 0) == 0) out += line + "\n";
  return out;
}

// The kilobytes of a process's heaps that are resident (its anonymous pages), -1 when
// unknown.
long HeapKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("RssAnon:", 0) == 0) return atol(line.c_str() + 8);
  return -1;
}

// The pid of the instance's one worker, from its pidfile.
pid_t Worker(const Server& s) {
  std::ifstream in(s.file("config/pidfile.http"));
  std::string line;
  while (std::getline(in, line))
    if (line.find("child_process") != std::string::npos) return atoi(line.c_str());
  return -1;
}

// A free/busy over the year works through every event and answers a few hundred
// kilobytes. Sixteen of them at once work through several times the growth a worker
// keeps before it trims, wherever that growth stood when they began, so a round ends in
// a trim; a worker that kept the work of such requests would hold all of it. What a
// trim leaves (the free tops of the threads' heaps, which it does not give back) grows
// with the work, so the bound allows as much again as the growth kept.
TEST(WorkerMemory, WorkOfRequestsWithSmallRepliesIsGivenBack) {
#ifdef OVK_SANITIZE
  GTEST_SKIP() << "AddressSanitizer's allocator keeps freed memory in quarantine";
#endif
  ovktest::Slapd slapd;
  ASSERT_TRUE(slapd.ok()) << slapd.error();
  wcaptest::Options opt;
  opt.processes = 1;
  opt.threads = 16;
  opt.debug_log = false;
  Server server(slapd, "caldb.berkeleydb.txnnosync = \"yes\"\n", opt);
  FillStore(server.path());
  server.Start();
  std::string sid = server.SessionId("alice", "alicepw");
  ASSERT_FALSE(sid.empty()) << server.Log();
  const std::string year = "/get_freebusy.wcap?id=" + sid +
                           "&calid=alice&dtstart=20270101T000000Z&dtend=20280101T000000Z"
                           "&fmt-out=text%2Fxml";
  const std::string hour = "/get_freebusy.wcap?id=" + sid +
                           "&calid=alice&dtstart=20270101T000000Z&dtend=20270101T010000Z"
                           "&fmt-out=text%2Fxml";
  pid_t worker = Worker(server);
  ASSERT_GT(worker, 0);
  constexpr int kClients = 16;
  std::vector<std::unique_ptr<webtest::Client>> clients;
  for (int i = 0; i < kClients; i++) {
    clients.push_back(std::make_unique<webtest::Client>(server.port()));
    webtest::Reply r = clients.back()->Get(hour);
    ASSERT_EQ(r.status, 200);
    ASSERT_NE(r.body.find("<FB "), std::string::npos) << r.body;
  }
  const long before = HeapKb(worker);
  ASSERT_GT(before, 0);
  std::string rss_before = Rss(worker);
  for (int round = 0; round < 2; round++) {
    std::vector<std::thread> threads;
    for (auto& c : clients)
      threads.emplace_back([&c, &year] {
        webtest::Reply r = c->Get(year);
        EXPECT_EQ(r.status, 200);
        EXPECT_LT(r.body.size(), 1u << 20);
        EXPECT_GT(std::count(r.body.begin(), r.body.end(), '\n'), kEvents);
      });
    for (auto& t : threads) t.join();
  }
  // The worker gives the memory back after it has sent the last reply.
  const long bound = before + 2 * webengine::kTrimAfterGrowthBytes / 1024;
  EXPECT_TRUE(ovktest::WaitUntil([&] { return HeapKb(worker) < bound; },
                                 std::chrono::seconds(10)))
      << HeapKb(worker) << " kB of heaps, from " << before << " kB\nbefore:\n" << rss_before
      << "after:\n" << Rss(worker);
}

}  // namespace
