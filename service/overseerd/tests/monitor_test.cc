// The monitors of a running overseerd: a crossed threshold writes the warning file and
// mails one warning to the SMTP sink; a service that is down raises its alarm as down.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "instance.h"
#include "perfcount.h"
#include "smtp_sink.h"

namespace {

using namespace std::chrono_literals;
using overseertest::Instance;

// A loopback listener whose accept queue is full: a further connect gets no answer.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 0) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    // Fill the queue until a connect stays unanswered.
    for (int i = 0; i < 8 && !Unanswered(addr); ++i) {
    }
  }
  ~SilentListener() {
    for (int fd : fillers_) close(fd);
    close(fd_);
  }
  int port() const { return silent_ ? port_ : -1; }

 private:
  bool Unanswered(const sockaddr_in& addr) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    fillers_.push_back(fd);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return false;
    pollfd p = {fd, POLLOUT, 0};
    silent_ = errno == EINPROGRESS && poll(&p, 1, 300) == 0;
    return silent_;
  }

  int fd_ = -1;
  int port_ = -1;
  bool silent_ = false;
  std::vector<int> fillers_;
};

// A mail server on loopback that answers with the replies it is given and keeps the
// commands it received.
class ScriptedSmtp {
 public:
  ScriptedSmtp(std::string greeting, std::string helo_reply)
      : greeting_(std::move(greeting)), helo_reply_(std::move(helo_reply)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedSmtp() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  std::vector<std::string> Commands() const {
    std::lock_guard<std::mutex> lock(mu_);
    return commands_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      Converse(c);
      close(c);
    }
  }
  void Converse(int c) {
    Write(c, greeting_);
    if (greeting_.compare(0, 3, "220") != 0) return;
    std::string line;
    bool data = false;
    char ch;
    while (read(c, &ch, 1) == 1) {
      line.push_back(ch);
      if (ch != '\n') continue;
      if (data) {
        if (line == ".\r\n") {
          data = false;
          Write(c, "250 queued\r\n");
        }
        line.clear();
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        commands_.push_back(line);
      }
      if (line.compare(0, 4, "HELO") == 0) Write(c, helo_reply_);
      else if (line.compare(0, 4, "DATA") == 0) data = true, Write(c, "354 go on\r\n");
      else if (line.compare(0, 4, "QUIT") == 0) return Write(c, "221 bye\r\n");
      else Write(c, "250 ok\r\n");
      line.clear();
    }
  }
  static void Write(int c, const std::string& text) {
    if (write(c, text.data(), text.size()) < 0) return;
  }

  std::string greeting_;
  std::string helo_reply_;
  int fd_ = -1;
  int port_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<std::string> commands_;
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class OverseerdMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(slapd_.ok()) << slapd_.error();
    ASSERT_TRUE(sink_.ok());
  }

  void Start(const std::string& extra) {
    inst_ = std::make_unique<Instance>(
        slapd_, sink_.port(),
        extra +
            "alarm.msgalarmnoticercpt = \"ops@orvalen.test\"\n"
            "alarm.msgalarmnoticesender = \"overseer@orvalen.test\"\n");
    inst_->StartOverseerd();
  }

  // Waits until the daemon's log holds line at least count times.
  bool WaitForRuns(const std::string& line, size_t count) {
    return ovktest::WaitUntil(
        [&] { return Count(ovktest::ReadFile(inst_->file("logs/admin.log")), line) >= count; },
        30s);
  }

  ovktest::Slapd slapd_;
  ovktest::SmtpSink sink_;
  std::unique_ptr<Instance> inst_;
};

TEST_F(OverseerdMonitor, CrossedThresholdWritesTheWarningFileAndMailsOneWarning) {
  // The template holds conversions that a printf would act on, a line of one "." that
  // would end the mail's data, and a line that begins with ".".
  Start(
      "service.admin.diskusage = \"yes\"\n"
      "store.partition.main.path = \"db/not/yet/there\"\n"
      "alarm.diskstat.msgalarmstatinterval = \"1\"\n"
      "alarm.diskstat.msgalarmthreshold = \"0\"\n"
      "alarm.diskstat.msgalarmdescription = \"free space\"\n"
      "alarm.msgalarmnoticetemplate = \"From: %s\\nTo: %s\\nSubject: ALARM: %s of \\\"%s\\\" "
      "is %u %n%x%p%s\\n\\n%s\\n.\\n.end\\n\"\n");

  ASSERT_TRUE(sink_.WaitForMessages(1, 30s)) << inst_->Log();
  ASSERT_TRUE(WaitForRuns("For partition=main (path=db/not/yet/there)", 3)) << inst_->Log();
  auto messages = sink_.Messages();
  ASSERT_EQ(1u, messages.size()) << "a warning is mailed once per warning interval";
  const auto& m = messages[0];
  EXPECT_EQ("overseer@orvalen.test", m.mail_from);
  ASSERT_EQ(1u, m.rcpt_to.size());
  EXPECT_EQ("ops@orvalen.test", m.rcpt_to[0]);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(
      m.data, match, std::regex("Subject: ALARM: free space of \"main\" is ([0-9]+) %n%x%p")))
      << m.data;
  EXPECT_NE(std::string::npos, m.data.find("Alarmid: diskstat\r\nInstance: main\r\n")) << m.data;
  EXPECT_NE(std::string::npos, m.data.find("Alarm condition is when over threshold of 0\r\n"))
      << m.data;
  EXPECT_NE(std::string::npos, m.data.find("Total space=")) << m.data;
  EXPECT_NE(std::string::npos, m.data.find("\r\n.\r\n.end\r\n")) << "dot-stuffed:\n" << m.data;

  std::string file = ovktest::ReadFile(inst_->file("logs/alarmmsgs/diskstat_of_main"));
  EXPECT_NE(std::string::npos, file.find("Subject: ALARM: free space of \"main\" is "))
      << inst_->Log();
  EXPECT_NE(std::string::npos, file.find("Alarmid: diskstat\nInstance: main\n")) << file;
  EXPECT_EQ(std::string::npos, inst_->Log().find("failed to send alarm message"));

  // The statistics registry holds the partition's path as a text beside its numbers.
  counter_object* disk = nullptr;
  ASSERT_EQ(0, counterobject_open(inst_->file("counter").c_str(), "diskstat", 1, &disk));
  std::map<std::string, std::string> counters;
  counter_getinobject(disk, 0, &counters,
                      [](const char* instance, void* seen, const char*, const char* counter,
                         int type, const void* value, unsigned int) {
                        long number = 0;
                        if (type != COUNTER_TYPE_TEXT) memcpy(&number, value, sizeof number);
                        (*static_cast<std::map<std::string, std::string>*>(seen))
                            [std::string(instance) + "." + counter] =
                                type == COUNTER_TYPE_TEXT ? static_cast<const char*>(value)
                                                          : std::to_string(number);
                        return 0;
                      });
  counterobject_close(disk);
  EXPECT_EQ("db/not/yet/there", counters["main.calPartitionPath"]);
  EXPECT_EQ(1u, counters.count("main.percentAvail"));
  ASSERT_EQ(1u, counters.count("main.totalSpace"));
  EXPECT_NE("0", counters["main.totalSpace"]);
}

TEST_F(OverseerdMonitor, DownServiceIsReportedDownAndRaisesItsAlarm) {
  // Nothing listens on the front end's port; the two directory servers (slapd) answer.
  ovktest::ClosedPort down;
  const int port = down.port();
  Start("service.admin.serverresponse = \"yes\"\n"
        "service.http.port = \"" + std::to_string(port) + "\"\n"
        "alarm.responsestat.msgalarmstatinterval = \"1\"\n"
        "alarm.responsestat.msgalarmdescription = \"response time\"\n");

  ASSERT_TRUE(sink_.WaitForMessages(1, 30s)) << inst_->Log();
  ASSERT_TRUE(WaitForRuns("Alarm: port=" + std::to_string(slapd_.port()) + ", response time", 6))
      << inst_->Log();
  auto messages = sink_.Messages();
  ASSERT_EQ(1u, messages.size()) << "only the service that is down warns";
  const std::string instance = "http_localhost_" + std::to_string(port);
  const std::string& data = messages[0].data;
  EXPECT_NE(std::string::npos,
            data.find("Subject: ALARM: response time of \"" + instance + "\" is down\r\n"))
      << data;
  EXPECT_TRUE(std::regex_search(data, std::regex(R"(Current measured value \([^)]*\): down)")))
      << data;
  EXPECT_NE(std::string::npos,
            data.find("Service http at localhost port " + std::to_string(port) + " is down"))
      << data;
  EXPECT_NE(std::string::npos,
            ovktest::ReadFile(inst_->file("logs/alarmmsgs/responsestat_of_" + instance))
                .find("is down"))
      << inst_->Log();
}

TEST_F(OverseerdMonitor, UnansweredConnectTimesOutAndIsReportedDown) {
  SilentListener silent;
  ASSERT_GT(silent.port(), 0) << "no loopback listener with a full queue";
  Start("service.admin.serverresponse = \"yes\"\n"
        "service.http.port = \"" + std::to_string(silent.port()) + "\"\n"
        "alarm.responsestat.msgalarmstatinterval = \"1\"\n");

  // The system would retry the connect for minutes; the monitor gives up after its
  // time-out and goes on.
  ASSERT_TRUE(sink_.WaitForMessages(1, 90s)) << inst_->Log();
  EXPECT_NE(std::string::npos,
            sink_.Messages()[0].data.find("http_localhost_" + std::to_string(silent.port()) +
                                          "\" is down"))
      << sink_.Messages()[0].data;
  EXPECT_TRUE(WaitForRuns("Alarm: port=" + std::to_string(slapd_.port()) + ", response time", 2))
      << inst_->Log();
}

TEST_F(OverseerdMonitor, RefreshRereadsTheWarningMailSettings) {
  // A warning interval of 0 hours: every measurement over the threshold warns.
  Start(
      "service.admin.diskusage = \"yes\"\n"
      "store.partition.main.path = \"db\"\n"
      "alarm.diskstat.msgalarmstatinterval = \"1\"\n"
      "alarm.diskstat.msgalarmthreshold = \"0\"\n"
      "alarm.diskstat.msgalarmwarninginterval = \"0\"\n");
  ASSERT_TRUE(sink_.WaitForMessages(1, 30s)) << inst_->Log();
  ASSERT_EQ("ops@orvalen.test", sink_.Messages()[0].rcpt_to.at(0));

  const std::string conf_path = inst_->file("config/ovk.conf");
  std::string conf = ovktest::ReadFile(conf_path);
  const std::string old_line = "alarm.msgalarmnoticercpt = \"ops@orvalen.test\"";
  ASSERT_NE(std::string::npos, conf.find(old_line));
  conf.replace(conf.find(old_line), old_line.size(),
               "alarm.msgalarmnoticercpt = \"oncall@orvalen.test\"");
  ovktest::WriteFile(conf_path, conf, 0644);
  inst_->overseerd()->Signal(SIGHUP);

  EXPECT_TRUE(ovktest::WaitUntil(
      [&] {
        for (const auto& m : sink_.Messages())
          if (!m.rcpt_to.empty() && m.rcpt_to[0] == "oncall@orvalen.test") return true;
        return false;
      },
      30s))
      << inst_->Log();
}

}  // namespace

namespace {

// The warning mail goes to alarm.msgalarmnoticehost/port, not to the relay of the
// scheduling mail, and reads replies of several lines.
TEST_F(OverseerdMonitor, WarningMailSpeaksToTheNoticeHostAndReportsTheFailingStep) {
  struct Row {
    const char* name;
    const char* greeting;
    const char* helo_reply;
    const char* log_text;  // expected in the daemon's log
    bool sent;
  };
  const Row rows[] = {
      {"a greeting of 421", "421 closing down\r\n", "250 hello\r\n",
       "state=server greeting, server response:421  closing down", false},
      {"a HELO reply of two lines", "220 ready\r\n", "250-first line\r\n250 second line\r\n",
       "", true},
      {"a HELO refused after a continuation", "220 ready\r\n", "250-first line\r\n550 no\r\n",
       "state=HELO, server response:550 -first line\n no", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedSmtp smtp(row.greeting, row.helo_reply);
    ASSERT_GT(smtp.port(), 0);
    Start("service.admin.diskusage = \"yes\"\n"
          "store.partition.main.path = \"db\"\n"
          "alarm.diskstat.msgalarmstatinterval = \"1\"\n"
          "alarm.diskstat.msgalarmthreshold = \"0\"\n"
          "alarm.msgalarmnoticehost = \"127.0.0.1\"\n"
          "alarm.msgalarmnoticeport = \"" + std::to_string(smtp.port()) + "\"\n");
    if (row.sent) {
      ASSERT_TRUE(ovktest::WaitUntil(
          [&] {
            auto c = smtp.Commands();
            return !c.empty() && c.back() == "QUIT\r\n";
          },
          30s))
          << inst_->Log();
      auto c = smtp.Commands();
      ASSERT_EQ(5u, c.size());
      EXPECT_EQ(0u, c[0].find("HELO "));
      EXPECT_EQ("MAIL FROM: <overseer@orvalen.test>\r\n", c[1]);
      EXPECT_EQ("RCPT TO: <ops@orvalen.test>\r\n", c[2]);
      EXPECT_EQ("DATA\r\n", c[3]);
      EXPECT_EQ(std::string::npos, inst_->Log().find("failed to send alarm message"));
    } else {
      ASSERT_TRUE(ovktest::WaitUntil(
          [&] { return inst_->Log().find("failed to send alarm message") != std::string::npos; },
          30s))
          << inst_->Log();
      EXPECT_NE(std::string::npos, inst_->Log().find(row.log_text)) << inst_->Log();
    }
    EXPECT_TRUE(sink_.Messages().empty()) << "the relay of the scheduling mail got the warning";
    inst_.reset();
  }
}

}  // namespace

TEST_F(OverseerdMonitor, StatisticsIntervalOfZeroTakesTheDefaultInsteadOfSpinning) {
  Start(
      "service.admin.diskusage = \"yes\"\n"
      "store.partition.main.path = \"db\"\n"
      "alarm.diskstat.msgalarmstatinterval = \"0\"\n");
  ASSERT_TRUE(WaitForRuns("Alarm: monitor disk usage every 14400 seconds", 1)) << inst_->Log();
  EXPECT_EQ(0u, Count(inst_->Log(), "For partition=main")) << inst_->Log();
}

// A stop while the warning mail is being sent: the job that runs and the release of the
// jobs at exit both freed it.
TEST_F(OverseerdMonitor, StopWhileTheWarningMailIsUnderWayEndsCleanly) {
  SilentListener silent;
  ASSERT_GT(silent.port(), 0);
  inst_ = std::make_unique<Instance>(
      slapd_, silent.port(),
      "service.admin.diskusage = \"yes\"\n"
      "store.partition.main.path = \"db\"\n"
      "alarm.diskstat.msgalarmstatinterval = \"1\"\n"
      "alarm.diskstat.msgalarmthreshold = \"0\"\n"
      "caldb.smtptimeout = \"3\"\n"
      "alarm.msgalarmnoticercpt = \"ops@orvalen.test\"\n"
      "alarm.msgalarmnoticesender = \"overseer@orvalen.test\"\n");
  inst_->StartOverseerd();
  // The file is written once the mail job is under way.
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] { return ovktest::FileExists(inst_->file("logs/alarmmsgs/diskstat_of_main")); }, 30s))
      << inst_->Log();
  ASSERT_NE(nullptr, inst_->overseerd());
  inst_->overseerd()->Signal(SIGTERM);
  auto st = inst_->overseerd()->Wait(40s);
  ASSERT_TRUE(st.has_value()) << inst_->Log();
  EXPECT_TRUE(st->exited) << "signal " << st->signal << "\n"
                          << ovktest::ReadFile(inst_->file("stderr.admin"));
  EXPECT_EQ(0, st->code);
  EXPECT_TRUE(WaitForRuns("failed to send alarm message", 1)) << inst_->Log();
}
