// The administration tools and probes against a running instance: the queue tool
// beside the running scheduling engine, the statistics tool on the counters of a
// running webfrontd and the text counter of a running overseerd, and the service probe
// of each running service and of a stopped one.
#include <prio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "caldb.h"
#include "caldb_records.h"
#include "config.h"
#include "dbut.h"
#include "instance.h"
#include "smtp_sink.h"
#include "zradm.h"
#include "zradm_ping.h"
#include "zrapi.h"

namespace {

using namespace std::chrono_literals;
using overseertest::Instance;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The instance's configuration as the process's default, for the operations that run
// in the test itself.
class DefaultConfig {
 public:
  explicit DefaultConfig(const std::string& path) : cache_(config_newcache_fromfile(path.c_str(), nullptr)) {
    config_setdefaultcache(cache_);
  }
  ~DefaultConfig() {
    config_setdefaultcache(nullptr);
    config_freecache(cache_);
  }
  bool ok() const { return cache_ != nullptr; }

 private:
  config_cache* cache_;
};

struct ToolRun {
  int code = -1000;
  std::string out;
  std::string err;
};

class AdminToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(slapd_.ok()) << slapd_.error();
    ASSERT_TRUE(sink_.ok());
    NewInstance("");
  }

  // An instance with the tools beside its daemons and extra lines of configuration.
  void NewInstance(const std::string& extra) {
    inst_.reset();
    // The broker's port is one nothing listens on, whatever else runs on the machine.
    inst_ = std::make_unique<Instance>(
        slapd_, sink_.port(),
        "local.hostname = \"127.0.0.1\"\nservice.ens.port = \"" +
            std::to_string(no_broker_.port()) + "\"\n" + extra);
    for (const auto& [from, to] : {std::pair{OVK_TKQUEUE, "tkqueue"}, {OVK_TKMETRICS, "tkmetrics"}}) {
      std::filesystem::copy_file(from, inst_->file(to));
      std::filesystem::permissions(inst_->file(to), std::filesystem::perms(0755));
    }
  }

  ToolRun Tool(const std::string& args) {
    ToolRun r;
    const std::string out = inst_->file("tool.out"), err = inst_->file("tool.err");
    r.code = ovktest::RunShell("(cd '" + inst_->file("") + "' && ./" + args + " > '" + out +
                               "' 2> '" + err + "' < /dev/null)");
    r.out = ovktest::ReadFile(out);
    r.err = ovktest::ReadFile(err);
    return r;
  }

  // Queue entries of jo and ann, due in 2030, written before the services start.
  void SeedQueue() {
    DefaultConfig config(inst_->file("config/ovk.conf"));
    ASSERT_TRUE(config.ok());
    ASSERT_EQ(NS_OK, zrapi_init(inst_->file("plugins").c_str()));
    ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
    dbut_handle* db = nullptr;
    ASSERT_EQ(dbut_Init(&db), 0);
    dbut_FastDB(db, 1);
    dbut_CmdOpenDB(db, 0);
    const struct {
      const char* calid;
      const char* uid;
      int32_t at;
    } rows[] = {{"jo", "q1", 1900000000}, {"jo", "q2", 1900000100}, {"ann", "q3", 1900000200}};
    for (const auto& row : rows) {
      CALDB_GSE_ENTRY* e = caldb_NewGseEntry();
      e->calid = strdup(row.calid);
      e->uid = strdup(row.uid);
      e->scheduled = row.at;
      e->type = CALDB_COMP_EVENT;
      e->dbtype = 15005;
      e->state = CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_PENDING);
      EXPECT_EQ(caldb_WriteGseEntry(nullptr, nullptr, e), 0);
      caldb_FreeGseEntry(&e);
    }
    dbut_CmdCloseDB(db);
    dbut_Exit(&db);
    zrapi_uninit();
  }

  ovktest::Slapd slapd_;
  ovktest::SmtpSink sink_;
  ovktest::ClosedPort no_broker_;
  std::unique_ptr<Instance> inst_;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

TEST_F(AdminToolsTest, QueueToolListsAndDeletesEntriesWhileTheEngineRuns) {
  SeedQueue();
  inst_->StartWebfrontd();
  inst_->StartOverseerd();

  ToolRun r = Tool("tkqueue -v list");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(Count(r.out, "Entry number"), 3u) << r.out;
  r = Tool("tkqueue -v list jo");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Count(r.out, "Entry number"), 2u) << r.out;
  EXPECT_FALSE(Has(r.out, "ann")) << r.out;

  r = Tool("tkqueue delete jo");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "Do you really want to delete this GSE entry? (y/n) ");
  EXPECT_EQ(r.err, "GSE entry delete aborted\n");
  r = Tool("tkqueue -q delete jo");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  r = Tool("tkqueue -v list");
  EXPECT_EQ(Count(r.out, "Entry number"), 1u) << r.out;
  EXPECT_TRUE(Has(r.out, "q3")) << r.out;
  EXPECT_TRUE(Has(ovktest::ReadFile(inst_->file("logs/admin.log")),
                  "Deleted 2 entry(s) in GSE queue from calendar jo"))
      << ovktest::ReadFile(inst_->file("logs/admin.log"));

  r = Tool("tkqueue -o many list");
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.err, "Invalid offset\n");
  r = Tool("tkqueue -t tomorrow list");
  EXPECT_EQ(r.err, "Invalid time format\n");
  r = Tool("tkqueue list jo ann");
  EXPECT_TRUE(Has(r.err, "A calid has already been specified\n")) << r.err;
  r = Tool("tkqueue -3 -q -v list");
  EXPECT_EQ(r.code, 0) << "-3 changes nothing: " << r.err;
}

TEST_F(AdminToolsTest, StatisticsToolPrintsTheCountersOfARunningWebfrontd) {
  inst_->StartWebfrontd();
  webtest::Reply login = inst_->Get("/login.wcap?user=alice&password=alicepw");
  ASSERT_EQ(login.status, 200);

  ToolRun r = Tool("tkmetrics list");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "Listing registry " + inst_->file("counter") + "\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "valid subsystems:")) << r.out;
  EXPECT_TRUE(Has(r.out, " wcap")) << r.out;
  EXPECT_TRUE(Has(r.out, " sess")) << r.out;

  r = Tool("tkmetrics list wcap");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "\nMonitor statistics for: wcap\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "\niteration 0 at time ")) << r.out;
  EXPECT_TRUE(Has(r.out, "  Listing statistics for wcap subsystem\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "    wcapstat.numRequests [8 bytes]: ")) << r.out;
  EXPECT_EQ(Count(r.out, "\niteration "), 1u);

  r = Tool("tkmetrics -i 2 -s 0 list sess");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Count(r.out, "\niteration "), 2u) << r.out;

  r = Tool("tkmetrics list disk sess");
  EXPECT_EQ(r.code, 255);
  EXPECT_TRUE(Has(r.err, "A subsystem has already been specified\n")) << r.err;
  r = Tool("tkmetrics list web");
  EXPECT_EQ(r.err,
            "Subsystem web unknown, please specify alarm, auth, db, disk, gse, http, response, "
            "sess, or wcap\n");
  r = Tool("tkmetrics -r " + inst_->file("nothere") + " list disk");
  EXPECT_EQ(r.code, 255);
  EXPECT_TRUE(Has(r.err, "Unable to open registry " + inst_->file("nothere"))) << r.err;
}

TEST_F(AdminToolsTest, StatisticsToolPrintsTheTextCounterOfARunningOverseerd) {
  NewInstance("service.admin.diskusage = \"yes\"\nalarm.diskstat.msgalarmstatinterval = \"1\"\n"
              "store.partition.main.path = \"db\"\n");
  inst_->StartOverseerd();
  const std::string line = "    diskstat.calPartitionPath [128 bytes]: db\n";
  ToolRun r;
  EXPECT_TRUE(ovktest::WaitUntil(
      [&] {
        r = Tool("tkmetrics list disk");
        return Has(r.out, line);
      },
      30s))
      << r.out << r.err << inst_->Log();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "    diskstat.totalSpace [8 bytes]: ")) << r.out;
}

TEST_F(AdminToolsTest, PingAnswersForEachRunningServiceAndNotForAStoppedOne) {
  inst_->StartWebfrontd();
  inst_->StartOverseerd();
  DefaultConfig config(inst_->file("config/ovk.conf"));
  ASSERT_TRUE(config.ok());
  PRFileDesc* out = PR_Open(inst_->file("ping.out").c_str(), PR_WRONLY | PR_CREATE_FILE, 0600);
  zradm_handle* z = nullptr;
  ASSERT_EQ(zradm_init(&z, out, out, 0), 1);
  struct Row {
    const char* service;
    int answered;
  };
  const Row rows[] = {{"http", 1}, {"admin", 1}, {"ens", 0}, {"store", 0}, {"dwp", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.service);
    zradm_set_ovk(z, 3, row.service);
    EXPECT_EQ(zradm_ping_service(z, 5), row.answered);
  }
  // The background client: started, used for a blocking request, stopped.
  ASSERT_EQ(zradm_chttp_init(z), 1);
  zradm_set_verbose(z, 1);
  EXPECT_EQ(zradm_chttp_send(z, "127.0.0.1", zradm_get_remote_port(z, 2), "/ping.wcap", nullptr, 1),
            1);
  zradm_chttp_uninit(z);
  zradm_set_verbose(z, 0);

  inst_->StopWebfrontd();
  zradm_set_ovk(z, 3, "http");
  EXPECT_EQ(zradm_ping_service(z, 1), 0) << "a stopped webfrontd does not answer";
  zradm_uninit(&z);
  PR_Close(out);
}

}  // namespace
