// A real instance (master, four workers, the store, a private slapd) under a store and
// fetch load, killed with SIGKILL a worker at a time and then the master, round after
// round: the other workers answer on, a new worker takes the dead one's place, the next
// start comes up by itself, and every store that was acknowledged is there in the end.
// And the store's checkpoints in the running instance.
#include <dirent.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "caldb.h"
#include "httpclient.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "test_config.h"
#include "zrapi.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using webtest::Client;
using webtest::Reply;

// Goes into the configuration and is also the number of children the tests wait for, so both
// follow a change here.
constexpr int kWorkers = 4;
constexpr int kRounds = 3;
constexpr int kLoadThreads = 6;
// The week contains 21 November 2023, the day on which every event of these tests is stored, so
// the fetches have events to return.
constexpr const char* kWeek = "dtstart=20231120T000000Z&dtend=20231127T000000Z";

// Finds the live direct children by reading the parent pid from each process's stat file in /proc.
// Zombies are left out, so a killed worker that its master has not yet reaped is not counted as a
// worker.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  while (dirent* ent = readdir(d)) {
    // Entries that are not processes, such as "self", give 0 here and are skipped.
    pid_t pid = atoi(ent->d_name);
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The command name stands in parentheses and may itself hold spaces or a ')', so the fields
    // are counted from the last one. In "123 (webfrontd) S 100 ..." close + 2 is the position of
    // S, followed by the parent pid 100. A process that ended meanwhile leaves the line empty and
    // is skipped.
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

bool Alive(pid_t pid) {
  char state = ovktest::ProcessState(pid);
  return state != '?' && state != 'Z';
}

std::string Value(const std::string& body, const std::string& name) {
  std::smatch m;
  if (std::regex_search(body, m, std::regex("<" + name + ">([^<]*)</" + name + ">")))
    return m[1].str();
  return "<none>";
}

// Calendar alice in the instance's store.
void MakeCalendar(const std::string& instance) {
  // Opens the store in the test process itself, with the same home directory as the instance, and
  // closes it again before any server is started on it.
  ovktest::TestConfig config;
  config.Set("local.instancedir", instance)
      .Set("caldb.berkeleydb.homedir.path", instance + "/db")
      .Set("caldb.serveralarms", "no");
  ASSERT_EQ(NS_OK, zrapi_init((instance + "/plugins").c_str()));
  ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
  ASSERT_EQ(0, caldb_OpenDB(0, 0, nullptr, nullptr));
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(0, caldb_NewCalProps(nullptr, "alice", &c));
  c->primaryowner = strdup("alice");
  c->name = strdup("Alice Archer");
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
  caldb_FreeCalProps(&c);
  caldb_CloseDB(nullptr);
  zrapi_uninit();
}

// How many of the uids calendar alice of the instance's store does not hold.
size_t MissingEvents(const std::string& instance, const std::set<std::string>& uids) {
  // Opens the store directly, so the instance must be stopped first. The checks are EXPECT because
  // ASSERT needs a function that returns void.
  ovktest::TestConfig config;
  config.Set("local.instancedir", instance)
      .Set("caldb.berkeleydb.homedir.path", instance + "/db")
      .Set("caldb.serveralarms", "no");
  EXPECT_EQ(NS_OK, zrapi_init((instance + "/plugins").c_str()));
  EXPECT_EQ(NS_OK, zrapi_load_plugins(1));
  EXPECT_EQ(0, caldb_OpenDB(0, 0, nullptr, nullptr));
  CALDB_CALPROPS* cal = nullptr;
  EXPECT_EQ(0, caldb_ReadCalProps(nullptr, "alice", &cal));
  size_t missing = 0;
  for (const std::string& uid : uids) {
    CALDB_VEVENT* e = nullptr;
    // A failed read and a read without an event both count as missing.
    if (caldb_ReadEvent(nullptr, cal, uid.c_str(), 0, 0, &e) != 0 || e == nullptr) missing++;
    caldb_FreeEvent(&e);
  }
  caldb_FreeCalProps(&cal);
  caldb_CloseDB(nullptr);
  zrapi_uninit();
  return missing;
}

// One installed tree with one port that can be started, killed and started again. Store, log and
// port outlast each master, so a restart works on what the previous one left. The slapd passed in
// must keep running as long as the instance is used, as the configuration points to its port.
class Instance {
 public:
  explicit Instance(const ovktest::Slapd& slapd)
      : dir_("killrounds"), port_(ovktest::FreeLoopbackPort()) {
    for (const char* d : {"config", "plugins", "db", "logs", "lock", "counter"})
      mkdir(dir_.file(d).c_str(), 0755);
    std::filesystem::copy_file(OVK_WEBFRONTD, dir_.file("webfrontd"));
    chmod(dir_.file("webfrontd").c_str(), 0755);
    std::filesystem::copy_file(OVK_ZRLEDGER, dir_.file("plugins/zrledger.so"));
    std::filesystem::copy_file(OVK_ZRMARKUP, dir_.file("plugins/zrmarkup.so"));
    // The checkpoint interval is set to 1 so that the checkpoint test can see an event in the
    // events file within its 20 second wait.
    std::string conf =
        "local.instancedir = \"" + dir_.path() + "\"\n" +
        "local.instance.lockdir.path = \"" + dir_.file("lock") + "\"\n" +
        "local.instance.counter.path = \"" + dir_.file("counter") + "\"\n" +
        "local.plugindir.path = \"" + dir_.file("plugins") + "\"\n" +
        "logfile.logdir = \"" + dir_.file("logs") + "\"\n" +
        "service.http.port = \"" + std::to_string(port_) + "\"\n"
        "service.http.listenaddr = \"127.0.0.1\"\n"
        "service.http.numprocesses = \"" + std::to_string(kWorkers) + "\"\n"
        "service.http.maxthreads = \"8\"\n"
        "service.http.ipsecurity = \"no\"\n"
        "caldb.berkeleydb.homedir.path = \"" + dir_.file("db") + "\"\n"
        "caldb.berkeleydb.checkpointinterval = \"1\"\n"
        "caldb.serveralarms = \"no\"\n"
        "local.ugldaphost = \"127.0.0.1\"\n"
        "local.ugldapport = \"" + std::to_string(slapd.port()) + "\"\n"
        "local.ugldapbasedn = \"ou=People,o=orvalen\"\n"
        "local.ugldapbinddn = \"" + ovktest::Slapd::kRootDn + "\"\n"
        "local.ugldapbindcred = \"" + slapd.root_pw() + "\"\n"
        "local.enduseradmindn = \"" + ovktest::Slapd::kRootDn + "\"\n"
        "local.enduseradmincred = \"" + slapd.root_pw() + "\"\n"
        "local.authldaphost = \"127.0.0.1\"\n"
        "local.authldapport = \"" + std::to_string(slapd.port()) + "\"\n"
        "local.authldapbasedn = \"ou=People,o=orvalen\"\n"
        "local.authldapbinddn = \"" + ovktest::Slapd::kRootDn + "\"\n"
        "local.authldapbindcred = \"" + slapd.root_pw() + "\"\n";
    ovktest::WriteFile(dir_.file("config/ovk.conf"), conf, 0644);
    // Before the change of owner below, so that the store files created here by root go to the
    // service user as well.
    MakeCalendar(dir_.path());
    if (geteuid() == 0) {
      uid_t uid = 0;
      gid_t gid = 0;
      EXPECT_TRUE(ovktest::ServiceUser(&uid, &gid));
      ovktest::RunShell("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " +
                        dir_.path());
    }
  }

  // Starts the master; true once it and all its workers are ready.
  bool Start() {
    ovktest::Child::Options o;
    o.cwd = dir_.path();
    o.stderr_path = dir_.file("stderr");
    // The same program, directory and configuration on each start; only the pid differs.
    child_ = std::make_unique<ovktest::Child>(std::vector<std::string>{"./webfrontd"}, o);
    return ovktest::WaitUntil(
        [&] {
          std::string p = ovktest::ReadFile(dir_.file("config/pidfile.http"));
          // Not the pidfile a killed master left behind.
          std::string mine = std::to_string(child_->pid()) + " ";
          if (p.compare(0, mine.size(), mine) != 0) return false;
          // Counts the workers by their "child_process" entries; the start is complete only when
          // all kWorkers are listed and "ready" is there too.
          size_t n = 0;
          for (size_t at = p.find("child_process"); at != std::string::npos;
               at = p.find("child_process", at + 1))
            n++;
          return p.find("ready") != std::string::npos && n >= kWorkers;
        },
        60s);
  }

  pid_t master() const { return child_ ? child_->pid() : -1; }

  // Only the master gets the signal; its workers are left to notice by themselves. Needs a started
  // instance, since child_ is used unchecked. Wait collects the dead process before the object is
  // dropped.
  void KillMaster() {
    child_->Signal(SIGKILL);
    child_->Wait(10s);
    child_.reset();
  }

  // Does nothing when no master runs, so it may follow KillMaster or another Stop.
  void Stop() {
    if (!child_) return;
    child_->Signal(SIGTERM);
    child_->Wait(40s);
    child_.reset();
  }

  int port() const { return port_; }
  const std::string& path() const { return dir_.path(); }
  std::string Log() const {
    return ovktest::ReadFile(dir_.file("stderr")) + ovktest::ReadFile(dir_.file("logs/server.log"));
  }

 private:
  ovktest::TempDir dir_;
  // Chosen once and kept over restarts, so the load's clients reach the next master at the same
  // port.
  int port_;
  // Null before the first start and after a kill or stop. Declared after dir_, so it is destroyed
  // first, while the directory object still exists.
  std::unique_ptr<ovktest::Child> child_;
};

// A GET whose reply must come within timeout_ms.
Reply GetWithin(int port, const std::string& target, int timeout_ms) {
  Client c(port);
  if (!c.Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) return {};
  return c.Read(timeout_ms);
}

// Clients storing one event after another and fetching the week, each with its own
// session; every uid whose store answered errno 0 is kept.
class Load {
 public:
  // Threads start in the constructor's body, when every member, including the mutex declared after
  // them, is already initialized.
  explicit Load(int port) : port_(port) {
    for (int t = 0; t < kLoadThreads; t++) threads_.emplace_back([this, t] { Run(t); });
  }
  ~Load() { End(); }

  // May be called twice: the test calls it to freeze the set, and the destructor calls it again
  // and finds nothing joinable. A thread sees the flag only between passes, so this can wait for
  // requests still in flight.
  void End() {
    stop_ = true;
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

  // Returns a copy taken under the lock; it is final only after End.
  std::set<std::string> acknowledged() {
    std::lock_guard<std::mutex> lk(mu_);
    return acked_;
  }
  Clock::time_point last_ack() {
    std::lock_guard<std::mutex> lk(mu_);
    return last_ack_;
  }

 private:
  std::string Login() {
    Client c(port_);
    Reply r = c.Get("/login.wcap?user=alice&password=alicepw&fmt-out=text%2Fxml");
    std::string id = Value(r.body, "X-QDMB-WCAP-SESSION-ID");
    return id.size() == 32 ? id : "";
  }

  void Run(int t) {
    std::string id;
    // The number advances on every pass, whether or not the store succeeded, so a uid such as
    // "k2-5" is sent at most once. A store whose answer was lost is therefore not retried, only
    // left out of the set.
    for (int seq = 0; !stop_; seq++) {
      if (id.empty()) id = Login();
      if (id.empty()) {
        std::this_thread::sleep_for(50ms);
        continue;
      }
      std::string uid = "k" + std::to_string(t) + "-" + std::to_string(seq);
      Reply r = GetWithin(port_, "/storeevents.wcap?id=" + id + "&calid=alice&uid=" + uid +
                                     "&dtstart=20231121T100000Z&dtend=20231121T110000Z"
                                     "&summary=S" + uid + "&fmt-out=text%2Fxml",
                          5000);
      std::string errno_value = Value(r.body, "X-QDMB-WCAP-ERRNO");
      // Only an explicit errno 0 is a promise that the event is kept. The time is taken after the
      // reply was read, for SecondsToAnswer.
      if (errno_value == "0") {
        std::lock_guard<std::mutex> lk(mu_);
        acked_.insert(uid);
        last_ack_ = Clock::now();
      } else if (r.status == 200 && errno_value == "<none>") {
        id.clear();  // the session is gone (the instance was restarted)
      }
      // Passes 0, 4, 8 and so on also fetch the week. The reply is ignored; the fetch only adds
      // reading load beside the stores.
      if (seq % 4 == 0) {
        GetWithin(port_, "/fetchcomponents_by_range.wcap?id=" + id + "&calid=alice&" + kWeek +
                             "&fmt-out=text%2Fxml",
                  5000);
      }
    }
  }

  int port_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::set<std::string> acked_;
  // Starts at the clock's epoch, so before the first acknowledged store it is not later than any
  // moment a test measures from.
  Clock::time_point last_ack_{};
};

// Seconds from `since` until a store is acknowledged after it; -1 after `limit`.
double SecondsToAnswer(Load& load, Clock::time_point since, std::chrono::seconds limit) {
  // Polls the load's latest acknowledgement; the load must still be running, or the wait ends at
  // the limit with -1.
  bool ok = ovktest::WaitUntil([&] { return load.last_ack() > since; }, limit);
  if (!ok) return -1;
  return std::chrono::duration<double>(load.last_ack() - since).count();
}

// The load runs through all rounds, including the time without a server, when its threads keep
// failing and trying again. Each round kills one worker, waits for its replacement, then kills the
// master and starts a new one over the same store. At the end the acknowledged uids are compared
// with the store itself.
TEST(KillRounds, KilledWorkersAndMastersLoseNoAcknowledgedStore) {
  ovktest::Slapd slapd;
  ASSERT_TRUE(slapd.ok()) << slapd.error();
  Instance instance(slapd);
  ASSERT_TRUE(instance.Start()) << instance.Log();
  auto load = std::make_unique<Load>(instance.port());
  for (int round = 1; round <= kRounds; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::this_thread::sleep_for(1500ms);
    std::vector<pid_t> workers = ChildrenOf(instance.master());
    ASSERT_EQ(workers.size(), static_cast<size_t>(kWorkers)) << instance.Log();
    // With four workers, rounds 1, 2 and 3 pick the entries at index 1, 2 and 3.
    pid_t victim = workers[round % workers.size()];
    // Taken before the signal, so the gap covers the whole time from the kill on.
    auto killed = Clock::now();
    kill(victim, SIGKILL);
    double worker_gap = SecondsToAnswer(*load, killed, 20s);
    EXPECT_GE(worker_gap, 0) << "no store answered after worker " << victim << " was killed\n"
                             << instance.Log();
    // A new worker takes the dead one's place.
    EXPECT_TRUE(ovktest::WaitUntil(
        [&] {
          // Both conditions are needed: the count alone could still be met by the old set before
          // the victim is gone, and the victim's absence alone would not show a replacement.
          std::vector<pid_t> now = ChildrenOf(instance.master());
          return now.size() == static_cast<size_t>(kWorkers) &&
                 std::find(now.begin(), now.end(), victim) == now.end();
        },
        20s))
        << instance.Log();
    std::this_thread::sleep_for(1000ms);

    auto all_there = [&] {
      return ChildrenOf(instance.master()).size() == static_cast<size_t>(kWorkers);
    };
    ASSERT_TRUE(ovktest::WaitUntil(all_there, 20s));
    // Read again because the set changed, and before the master dies: its orphaned workers get
    // another parent and ChildrenOf would no longer find them.
    workers = ChildrenOf(instance.master());
    auto master_killed = Clock::now();
    instance.KillMaster();
    // Its workers end with it and free the port.
    for (pid_t w : workers)
      EXPECT_TRUE(ovktest::WaitUntil([&] { return !Alive(w); }, 30s)) << "worker " << w;
    // A client that cannot connect shows that nobody listens any more; the new master needs this
    // port.
    EXPECT_TRUE(ovktest::WaitUntil([&] { return !Client(instance.port()).ok(); }, 30s))
        << "the port is still held";
    auto workers_gone = Clock::now();
    ASSERT_TRUE(instance.Start()) << "the start after a killed master\n" << instance.Log();
    double started = std::chrono::duration<double>(Clock::now() - workers_gone).count();
    // Measured from the end of the old workers, so it includes the start itself as well as the
    // load's new logins.
    double master_gap = SecondsToAnswer(*load, workers_gone, 30s);
    EXPECT_GE(master_gap, 0) << instance.Log();
    std::cout << "round " << round << ": a store answered " << worker_gap
              << " s after worker " << victim << " was killed; the master's workers ended "
              << std::chrono::duration<double>(workers_gone - master_killed).count()
              << " s after it was killed, the next start was ready in " << started
              << " s and a store answered " << master_gap << " s after the workers ended\n";
  }
  std::this_thread::sleep_for(1000ms);
  // Stops the threads before the set is read, so no acknowledgement can arrive after the copy.
  load->End();
  std::set<std::string> acked = load->acknowledged();
  // With no acknowledged store at all, the count of missing events would be 0 and prove nothing.
  ASSERT_FALSE(acked.empty());

  // Every acknowledged store is in the store, read by uid once the instance stopped.
  instance.Stop();
  // The test opens the store itself here, which is why the instance was stopped first.
  size_t missing = MissingEvents(instance.path(), acked);
  std::cout << kRounds << " rounds, " << acked.size() << " acknowledged stores, " << missing
            << " missing\n";
  EXPECT_EQ(missing, 0u);
}

// The master runs the store's checkpoints: a stored event reaches the events file on
// disk while the instance runs.
TEST(RunningInstance, StoreIsCheckpointedWhileItRuns) {
  ovktest::Slapd slapd;
  ASSERT_TRUE(slapd.ok()) << slapd.error();
  Instance instance(slapd);
  ASSERT_TRUE(instance.Start()) << instance.Log();
  Reply login = GetWithin(instance.port(),
                          "/login.wcap?user=alice&password=alicepw&fmt-out=text%2Fxml", 10000);
  std::string id = Value(login.body, "X-QDMB-WCAP-SESSION-ID");
  ASSERT_EQ(id.size(), 32u) << login.body;
  Reply stored = GetWithin(instance.port(),
                           "/storeevents.wcap?id=" + id + "&calid=alice&uid=checkpointed-1"
                           "&dtstart=20231121T100000Z&dtend=20231121T110000Z"
                           "&summary=Checkpointed&fmt-out=text%2Fxml",
                           10000);
  ASSERT_EQ(Value(stored.body, "X-QDMB-WCAP-ERRNO"), "0") << stored.body;
  std::string events = instance.path() + "/db/ovk50events.db";
  // Searches the raw bytes of the events file for the uid, without opening the store. It has to
  // happen before Stop, so that a hit was written by the running instance and not by its shutdown.
  EXPECT_TRUE(ovktest::WaitUntil(
      [&] { return ovktest::ReadFile(events).find("checkpointed-1") != std::string::npos; }, 20s))
      << "the event is only in the cache and the log\n" << instance.Log();
  instance.Stop();
}

}  // namespace
