// overseerd's start-up, its replies on the administration port, its stop, and the lock
// files it leaves to the services that run beside it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "instance.h"
#include "smtp_sink.h"

namespace {

using namespace std::chrono_literals;
using overseertest::Instance;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class OverseerdDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(slapd_.ok()) << slapd_.error();
    ASSERT_TRUE(sink_.ok());
  }
  ovktest::Slapd slapd_;
  ovktest::SmtpSink sink_;
};

TEST_F(OverseerdDaemon, StartUpEndsWithThePartsCodes) {
  struct Row {
    const char* name;
    const char* conf;
    std::vector<std::string> args;
    int code;
    const char* stderr_text;
  };
  const Row rows[] = {
      {"-h prints the usage", "", {"-h"}, 64,
       "NOTE: By default, all monitors are executed based on server preferences\r\n"},
      {"an unknown option", "", {"-x"}, 1, "usage: overseerd [-#]"},
      {"-p without a value", "", {"-p"}, 1, "usage: overseerd [-#]"},
      {"-# prints the version", "", {"-#"}, 0, "\nVersion is: REL-07\n"},
      {"alarms on, no mail server", "caldb.smtphost = \"\"\n", {"-a"}, 78,
       "Alarms are enabled, but no mail server has been specified"},
      {"alarms switched on, no mail server", "caldb.smtphost = \"\"\nservice.admin.alarm = \"yes\"\n",
       {}, 78, "Alarms are enabled, but no mail server has been specified"},
      {"the service switched off", "service.admin.enable = \"no\"\n", {}, 255,
       "Configuration file service.admin.enable must be set to yes for this program to run"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Instance inst(slapd_, sink_.port(), row.conf);
    EXPECT_EQ(row.code, inst.RunOverseerd(row.args));
    EXPECT_TRUE(Has(ovktest::ReadFile(inst.file("stderr.admin")), row.stderr_text))
        << inst.Log();
  }
  {
    SCOPED_TRACE("a store of another version");
    Instance inst(slapd_, sink_.port(), "");
    ovktest::WriteFile(inst.file("db/ovk50caldb.conf"), "caldb.version= \"1.2.0\"\n");
    EXPECT_EQ(70, inst.RunOverseerd({}));
    EXPECT_TRUE(Has(ovktest::ReadFile(inst.file("stderr.admin")),
                    "Fatal error 70: Failed dbversion check. Version numbers are mismatched.\n"
                    "Please migrate the DB using tktransfer tool.\n"))
        << inst.Log();
  }
  // Asking for help opens nothing: no pidfile, no store.
  Instance inst(slapd_, sink_.port(), "");
  EXPECT_EQ(64, inst.RunOverseerd({"-h"}));
  EXPECT_FALSE(ovktest::FileExists(inst.file("config/pidfile.admin")));
  EXPECT_FALSE(ovktest::FileExists(inst.file("db/__db.001")));
}

// A daemon that cannot listen ends its start-up as failed instead of reporting ready.
TEST_F(OverseerdDaemon, SocketsThatCannotListenEndTheStartUp) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* text;
  };
  // Without a handed socket overseerd binds the administration port, which the fixture
  // holds listening.
  const Row rows[] = {
      {"port taken", {}, "Fatal error 70: overseerd: cannot bind the listening sockets"},
      {"given descriptor not open",
       {"-d", "1000"},
       "Fatal error 70: overseerd: cannot listen on the given sockets"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Instance inst(slapd_, sink_.port(), "");
    EXPECT_EQ(70, inst.RunOverseerd(row.args, true)) << inst.Log();
    EXPECT_TRUE(Has(ovktest::ReadFile(inst.file("stderr.admin")), row.text)) << inst.Log();
    EXPECT_TRUE(Has(ovktest::ReadFile(inst.file("logs/admin.log")), row.text)) << inst.Log();
    EXPECT_FALSE(Has(ovktest::ReadFile(inst.file("config/pidfile.admin")), "ready"));
  }
}

TEST_F(OverseerdDaemon, AlarmsWithoutServerAlarmsStartWithoutAMailServer) {
  Instance inst(slapd_, sink_.port(), "caldb.smtphost = \"\"\ncaldb.serveralarms = \"no\"\n");
  inst.StartOverseerd({"-a"});
  EXPECT_FALSE(Has(inst.Log(), "Fatal error")) << inst.Log();
  EXPECT_TRUE(Has(inst.Log(), "After alarm thread is dispatched in overseerd"));
  EXPECT_TRUE(Has(inst.Log(), "After purge thread is dispatched in overseerd"));
}

TEST_F(OverseerdDaemon, AdministrationPortRepliesAndStop) {
  Instance inst(slapd_, sink_.port(), "service.admin.purge.deletelog = \"yes\"\n");
  inst.StartOverseerd();
  struct Row {
    const char* name;
    const char* request;
    int status;
  };
  const Row rows[] = {
      {"a path without .rada", "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 403},
      {"a POST", "POST /calendar.rada HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n",
       401},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.status, inst.Admin(row.request).status);
  }
  // Two stops: the second one has no effect on the first.
  inst.overseerd()->Signal(SIGTERM);
  inst.overseerd()->Signal(SIGTERM);
  auto st = inst.overseerd()->Wait(40s);
  ASSERT_TRUE(st && st->exited) << inst.Log();
  EXPECT_EQ(0, st->code);
  EXPECT_FALSE(ovktest::FileExists(inst.file("config/pidfile.admin")));
  EXPECT_TRUE(Has(inst.Log(), "overseerd is stopped"));
}

TEST_F(OverseerdDaemon, WithoutThePortNoListenerAndReady) {
  Instance inst(slapd_, sink_.port(), "service.admin.port.enable = \"no\"\n",
                Instance::AdminPort::kClosed);
  inst.StartOverseerd({"-p", "1"});
  EXPECT_EQ(0, inst.Admin("GET /ping.rada HTTP/1.1\r\n\r\n").status);
  // A refresh without the engine runs on the dispatcher.
  inst.overseerd()->Signal(SIGHUP);
  EXPECT_TRUE(ovktest::WaitUntil([&] { return Has(inst.Log(), "overseerd is refreshed"); }, 20s))
      << inst.Log();
}

// Lock recovery removed the named-mutex files of services that were running.
TEST_F(OverseerdDaemon, LockRecoveryLeavesTheLockFilesOfRunningServices) {
  Instance inst(slapd_, sink_.port(), "");
  inst.StartWebfrontd();
  const std::string mutex = inst.file("lock/gm_pidfile_mutex_http");
  ASSERT_TRUE(ovktest::FileExists(mutex));
  inst.StartOverseerd();
  EXPECT_TRUE(ovktest::FileExists(mutex)) << "overseerd removed webfrontd's mutex file";
  inst.StopOverseerd();
  inst.StopWebfrontd();

  // The first service of the instance clears what a dead one left.
  ovktest::WriteFile(inst.file("lock/gm_left_behind"), "", 0644);
  inst.StartOverseerd();
  EXPECT_FALSE(ovktest::FileExists(inst.file("lock/gm_left_behind")));
}

}  // namespace
