// A running instance with the notification daemons: webfrontd stores over WCAP and
// publishes its changes, overseerd's alarm thread publishes due alarms to heraldd,
// remindd mails them through a real SMTP sink.
#include <signal.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_fixture.h"
#include "instance.h"
#include "smtp_sink.h"

namespace {

using namespace std::chrono_literals;
using overseertest::Instance;

std::string Value(const std::string& body, const std::string& name) {
  std::smatch m;
  if (std::regex_search(body, m, std::regex("(^|\n)" + name + ":([^\r\n]*)"))) return m[2].str();
  return "<none>";
}

// UTC in the basic iCalendar form; time 0 gives 19700101T000000Z.
std::string Stamp(time_t t) {
  char buf[32];
  struct tm tm;
  gmtime_r(&t, &tm);
  strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// Advances by one character per hit, so overlapping hits count too: "aa" occurs twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
  return n;
}

// Each test gets a fresh directory server, mail sink, instance, broker and remindd. An alarm
// travels from StoreAlarm through overseerd and the broker to remindd and ends in sink_, where
// MailsTo looks for it.
class RemindMail : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(slapd_.ok()) << slapd_.error();
    ASSERT_TRUE(sink_.ok());
    // The same port goes into the configuration that remindd reads and into the ListenPort of the
    // broker, so both must come from ens_port_.
    const std::string port = std::to_string(ens_port_);
    // Short intervals keep the tests quick. The retry interval of 1 also appears in the log text
    // the restart test waits for, and the start-up time of 30 lets remindd survive failed attempts
    // before its first subscription.
    inst_ = std::make_unique<Instance>(
        slapd_, sink_.port(),
        "service.admin.alarm = \"yes\"\n"
        "caldb.serveralarms = \"yes\"\n"
        "caldb.serveralarms.dispatchtype = \"ens\"\n"
        "caldb.serveralarms.retryinterval = \"1\"\n"
        "caldb.serveralarms.maxretrytime = \"-1\"\n"
        "caldb.serveralarms.acktimeout = \"3\"\n"
        "caldb.berkeleydb.alarmretrytime = \"2\"\n"
        "caldb.berkeleydb.ensmsg.deleteevent = \"yes\"\n"
        "caldb.berkeleydb.ensmsg.deleteevent.contenttype = \"text/calendar\"\n"
        "service.ens.host = \"127.0.0.1\"\n"
        "service.ens.hostname = \"127.0.0.1\"\n"
        "service.ens.port = \"" + port + "\"\n"
        "service.notify.retryinterval = \"1\"\n"
        "service.notify.startupretrytime = \"30\"\n");
    // The programs are started as "./name" from the instance directory, where remindd also finds
    // its relative config/ovk.conf.
    for (auto [from, to] : {std::pair{OVK_HERALDD, "heraldd"}, {OVK_REMINDD, "remindd"}}) {
      std::filesystem::copy_file(from, inst_->file(to));
      chmod(inst_->file(to).c_str(), 0755);
    }
    inst_->Own();
    StartBroker();
    ovktest::Child::Options o;
    o.cwd = inst_->file("");
    o.stderr_path = inst_->file("stderr.notify");
    remindd_ = std::make_unique<ovktest::Child>(std::vector<std::string>{"./remindd"}, o);
    // Attempt reports ready once subscriber_new_a has accepted the request, before the dispatch
    // loop runs. This wait therefore proves the start-up, not a finished subscription.
    ASSERT_TRUE(ovktest::WaitUntil(
        [&] { return Has(ovktest::ReadFile(inst_->file("config/pidfile.notify")), "ready"); },
        30s))
        << Log();
    inst_->StartWebfrontd();
    inst_->StartOverseerd();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so remindd may not exist yet.
    if (remindd_) {
      remindd_->Signal(SIGTERM);
      auto st = remindd_->Wait(30s);
      // Code 0 shows that SIGTERM led through Stop to the normal return of real_main. Log() reads
      // through inst_, so this check has to come before the reset.
      EXPECT_TRUE(st && st->exited && st->code == 0) << Log();
    }
    inst_.reset();
    StopBroker();
  }

  // Also called in the middle of a test to replace a killed broker; ens_port_ stays the same, so
  // remindd finds the new one at the old address.
  void StartBroker() {
    ovktest::Child::Options o;
    o.cwd = inst_->file("");
    o.stderr_path = inst_->file("stderr.ens");
    o.env["ListenPort"] = "127.0.0.1:" + std::to_string(ens_port_);
    if (geteuid() == 0) o.env["XQMUser"] = "ovktest";
    broker_ = std::make_unique<ovktest::Child>(
        std::vector<std::string>{"./heraldd", "-m", OVK_WHISPER, "-c", "config/ovk.conf"}, o);
    // Any "ready" in the pidfile satisfies this wait, even one left by an earlier broker, so a
    // stale file has to be removed before the call.
    ASSERT_TRUE(ovktest::WaitUntil(
        [&] { return Has(ovktest::ReadFile(inst_->file("config/pidfile.ens")), "ready"); }, 30s))
        << Log();
  }
  void StopBroker() {
    if (!broker_) return;
    broker_->Signal(SIGTERM);
    broker_->Wait(30s);
    broker_.reset();
  }

  static bool Has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
  }
  // Joins the output of all daemons for failure messages, since a missing mail can have its cause
  // in any of them.
  std::string Log() const {
    return ovktest::ReadFile(inst_->file("stderr.ens")) +
           ovktest::ReadFile(inst_->file("stderr.notify")) +
           ovktest::ReadFile(inst_->file("logs/notify.log")) + inst_->Log();
  }
  std::string Login(const char* user) {
    // The test accounts use their name plus "pw" as password: alice logs in with alicepw.
    webtest::Reply r =
        inst_->Get(std::string("/login.wcap?user=") + user + "&password=" + user + "pw");
    std::string id = Value(r.body, "X-QDMB-WCAP-SESSION-ID");
    EXPECT_EQ(32u, id.size()) << r.body;
    return id;
  }
  std::string Errno(const std::string& target) {
    webtest::Reply r = inst_->Get(target);
    EXPECT_EQ(200, r.status) << target;
    return Value(r.body, "X-QDMB-WCAP-ERRNO");
  }
  // Stores an event of alice's with an e-mail alarm due in seconds.
  void StoreAlarm(const std::string& session, const std::string& uid, const char* to,
                  int seconds) {
    time_t now = time(nullptr);
    // The event starts an hour ahead, so the alarm falls due well before it. The uid is repeated
    // in the summary so that the mail can be recognised by it. Values go into the URL unescaped,
    // so uid and address must need no escaping.
    ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + session + "&calid=alice&uid=" + uid +
                         "&dtstart=" + Stamp(now + 3600) + "&dtend=" + Stamp(now + 7200) +
                         "&summary=Reminder-" + uid + "&alarmStart=" + Stamp(now + seconds) +
                         "&alarmEmails=" + to));
  }
  // Compares addresses without regard to case and adds a message once per matching recipient
  // entry, so a mail sent twice shows up as two elements.
  std::vector<ovktest::SmtpSink::Message> MailsTo(const std::string& who) {
    std::vector<ovktest::SmtpSink::Message> out;
    for (const auto& m : sink_.Messages())
      for (const std::string& r : m.rcpt_to)
        if (strcasecmp(r.c_str(), who.c_str()) == 0) out.push_back(m);
    return out;
  }
  // Waits until overseerd has taken the alarm of uid off its queue after publishing it.
  bool Published(const std::string& uid) {
    return ovktest::WaitUntil(
        [&] {
          std::string log = ovktest::ReadFile(inst_->file("logs/admin.log"));
          // [^\n]* keeps the callback text and the uid on one log line. The uid is matched as a
          // prefix, so uids within one test must not begin with one another.
          std::regex done("caldb_AlarmEnsPublishCallback: removing alarm from queue[^\n]*uid=" +
                          uid);
          return std::regex_search(log, done);
        },
        60s);
  }

  // Members are destroyed in reverse order, so the directory server and the sink outlive the
  // instance and daemons that use them.
  ovktest::Slapd slapd_;
  ovktest::SmtpSink sink_;
  int ens_port_ = ovktest::FreeLoopbackPort();
  std::unique_ptr<Instance> inst_;
  std::unique_ptr<ovktest::Child> broker_;
  std::unique_ptr<ovktest::Child> remindd_;
};

TEST_F(RemindMail, StoreChangeOverWcapReachesASubscriber) {
  // The broker serves the instance's own programs only: the subscriber runs in the
  // instance directory, where it finds the instance's credential.
  struct InDirectory {
    // Initialised before the constructor body changes the directory, so it holds the old one. The
    // destructor restores it even when an ASSERT leaves the test early, which matters to later
    // tests in the same process.
    std::string before = std::filesystem::current_path().string();
    explicit InDirectory(const std::string& dir) { std::filesystem::current_path(dir); }
    ~InDirectory() { std::filesystem::current_path(before); }
  } in_instance(inst_->file(""));
  tidings_test::Dispatcher disp(tidings_test::Kind::kNimble);
  // rec takes the events of the connection and the subscription, notes only the notifications, so
  // the wait below cannot be met by a connection event.
  tidings_test::Recorder rec, notes;
  subscriber_t* sub = tidings_test::ConnectSubscriber(disp.get(), ens_port_, &rec);
  ASSERT_NE(sub, nullptr);
  // Subscribed before the event is stored and deleted, because the notification of interest is the
  // one that the deletion causes.
  ASSERT_NE(nullptr,
            tidings_test::Subscribe(sub, "enp:///ovk/caleventdelete?calid=alice", &notes, &rec));
  const std::string alice = Login("alice");
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=herald-change" +
                       "&dtstart=20300506T090000Z&dtend=20300506T100000Z&summary=Changed"));
  ASSERT_EQ("0", Errno("/deleteevents_by_id.wcap?id=" + alice + "&calid=alice&uid=herald-change&rid=0&mod=1"));
  ASSERT_TRUE(notes.WaitFor("notify", 1, 30s)) << Log();
  tidings_test::Event e = notes.Of("notify")[0];
  EXPECT_TRUE(Has(e.ref, "enp:///ovk/caleventdelete?calid=alice&uid=herald-change&rid=")) << e.ref;
  // The summary is in the body although the event has been deleted, so the notification itself
  // must carry the component.
  EXPECT_TRUE(Has(e.body, "Changed")) << e.body;
  subscriber_delete(sub);
}

TEST_F(RemindMail, EmailAlarmDueInSecondsIsMailedOnceByRemindd) {
  const std::string alice = Login("alice");
  const char* to = "reminder@outside.example";
  StoreAlarm(alice, "remind-once", to, 3);
  ASSERT_TRUE(ovktest::WaitUntil([&] { return !MailsTo(to).empty(); }, 60s))
      << "no reminder mail\n" << Log();
  // Until the alarm has left the queue it may be published again and mailed twice. Counting only
  // after this point makes the check for exactly one mail meaningful.
  ASSERT_TRUE(Published("remind-once")) << Log();
  auto reminders = MailsTo(to);
  ASSERT_EQ(1u, reminders.size());
  EXPECT_TRUE(Has(reminders[0].data, "Reminder-remind-once")) << reminders[0].data;
  // remindd mailed it; overseerd only published it.
  EXPECT_EQ(1u, Count(ovktest::ReadFile(inst_->file("logs/notify.log")),
                      "remindd_SendEmailAlarm - sending email alarm"))
      << Log();
  EXPECT_FALSE(Has(ovktest::ReadFile(inst_->file("logs/admin.log")),
                   "dispatching via internal SMTP capability"));
}

// A reminder carries a Date and a Message-ID (RFC 5322) and comes from the organizer
// of its event, never from the system administrator's mailbox.
TEST_F(RemindMail, ReminderHasDateMessageIdAndTheOrganizerAsSender) {
  const std::string alice = Login("alice");
  const char* to = "headers@outside.example";
  StoreAlarm(alice, "remind-headers", to, 3);
  ASSERT_TRUE(ovktest::WaitUntil([&] { return !MailsTo(to).empty(); }, 60s))
      << "no reminder mail\n" << Log();
  auto m = MailsTo(to)[0];
  EXPECT_EQ(m.mail_from, "alice@orvalen.test") << m.data;
  // The 2 keeps the line break of the last header, which the patterns below need. Without a blank
  // line npos + 2 wraps to 1, leaving one character, and the header checks fail.
  const std::string head = m.data.substr(0, m.data.find("\r\n\r\n") + 2);
  // Date may be the very first header, hence the choice of text start or line break; the other two
  // patterns require a line before them.
  EXPECT_TRUE(std::regex_search(head, std::regex("(^|\r\n)Date: [A-Z][a-z]{2}, \\d\\d ")))
      << head;
  EXPECT_TRUE(std::regex_search(head, std::regex("\r\nMessage-ID: <[^<>@ ]+@[^<> ]+>\r\n")))
      << head;
  EXPECT_TRUE(Has(head, "\r\nFrom: <alice@orvalen.test>\r\n")) << head;
}

TEST_F(RemindMail, RestartedBrokerIsFoundAgainAndTheNextAlarmMailed) {
  const std::string alice = Login("alice");
  const char* first = "first@outside.example";
  StoreAlarm(alice, "before-restart", first, 2);
  ASSERT_TRUE(ovktest::WaitUntil([&] { return !MailsTo(first).empty(); }, 60s)) << Log();
  // Until overseerd has its acknowledgement the alarm stays queued and is published again
  // to the restarted broker (delivered at least once), so the kill waits for it.
  ASSERT_TRUE(Published("before-restart")) << Log();

  // SIGKILL gives the broker no chance to shut down in order, so remindd has to notice the loss by
  // itself.
  broker_->Signal(SIGKILL);
  broker_->Wait(10s);
  broker_.reset();
  // Proves that remindd has seen the loss before a new broker appears; otherwise the test might
  // pass without any retry. The text comes from RetryAllowed.
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] { return Has(ovktest::ReadFile(inst_->file("logs/notify.log")),
                       "Failure to contact ENS - retrying in 1 seconds"); },
      30s))
      << Log();
  // A broker killed leaves its pidfile behind.
  unlink(inst_->file("config/pidfile.ens").c_str());
  StartBroker();

  const char* second = "second@outside.example";
  StoreAlarm(alice, "after-restart", second, 2);
  ASSERT_TRUE(ovktest::WaitUntil([&] { return !MailsTo(second).empty(); }, 90s)) << Log();
  // Still one mail for the first alarm: the restart must not cause it to be delivered again.
  EXPECT_EQ(1u, MailsTo(first).size());
  // The same process has to have lived through the outage.
  EXPECT_TRUE(remindd_->running());
}

}  // namespace

namespace {

// The values cover each reason for refusal: no digits, below and above the range 1 to 65535,
// trailing characters, a sign and an empty text.
TEST(RemindOptions, PortThatIsNotANumberOfAPortIsRefusedWithTheUsage) {
  ovktest::Slapd slapd;
  ASSERT_TRUE(slapd.ok()) << slapd.error();
  ovktest::SmtpSink sink;
  ASSERT_TRUE(sink.ok());
  Instance inst(slapd, sink.port(), "");
  std::filesystem::copy_file(OVK_REMINDD, inst.file("remindd"));
  chmod(inst.file("remindd").c_str(), 0755);
  inst.Own();
  // A refused value stops the start-up before the broker is looked for.
  for (const char* port : {"abc", "0", "65536", "80x", "-1", ""}) {
    // Names the value in the failure message, since all rounds share the same checks.
    SCOPED_TRACE(port);
    ovktest::Child::Options o;
    o.cwd = inst.file("");
    o.stderr_path = inst.file("stderr.options");
    ovktest::Child remindd(std::vector<std::string>{"./remindd", "-p", port}, o);
    auto st = remindd.Wait(30s);
    ASSERT_TRUE(st && st->exited);
    // 64 is the result of remindd_parse_commandline, which real_main passes to service_exit. A
    // port wrongly accepted would let the start-up go on and show up as another code or a timeout.
    EXPECT_EQ(64, st->code);
    EXPECT_NE(std::string::npos,
              ovktest::ReadFile(inst.file("stderr.options")).find("usage: remindd"));
  }
}

}  // namespace
