// remindd against alarm notifications the test publishes itself, as any program that
// holds the instance's credential can: the stored component is written by the store's
// own code, so its alarms can be any the store may hold, and the notification's body
// may say anything.
#include <signal.h>
#include <string.h>
#include <time.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "caldb_records.h"
#include "client_fixture.h"
#include "compcmp.h"
#include "instance.h"
#include "serialize_fixture.h"
#include "smtp_sink.h"
#include "strarray.h"
#include "test_config.h"

namespace {

using namespace std::chrono_literals;

// The records are the store plug-in's: it is loaded for the test binary.
auto* const kStore = ::testing::AddGlobalTestEnvironment(new sertest::StoreLoaded);

// The strings are heap copies, so the alarm owns its text and can be handed to Event() with
// nothing else keeping it alive. The recipient list gets the single address to.
CALDB_VALARM* Alarm(const char* id, int action, const char* to, time_t when) {
  CALDB_VALARM* a = caldb_NewAlarm();
  a->alarmid = strdup(id);
  a->action = action;
  a->kind = 3;
  // The trigger is an absolute time held in 32 bits. The tests pass the current time, so the alarm
  // is due at once.
  a->trigger = static_cast<int32_t>(when);
  a->summary = strdup("Walk");
  a->description = strdup("Walk");
  a->recipients = strarray_new();
  strarray_append(a->recipients, to);
  return a;
}

// An event of calid's with the given alarms (taken over).
CALDB_COMPONENT* Event(const char* calid, const char* uid, const char* summary,
                       std::vector<CALDB_VALARM*> alarms) {
  // Callers hand the alarms over with the component. A test that needs the same event twice has to
  // build it twice, since both Store() and Serialized() free what they are given.
  CALDB_COMPONENT* c = caldb_NewComponent(0);
  time_t now = time(nullptr);
  c->uid = strdup(uid);
  c->summary = strdup(summary);
  c->calid = strdup(calid);
  c->start = static_cast<int32_t>(now + 3600);
  // The end time is a field of the event type, not of the general component, hence the cast. It
  // holds only as long as the component made above is an event. The event runs from one hour to
  // two hours after now.
  reinterpret_cast<CALDB_VEVENT*>(c)->end = static_cast<int32_t>(now + 7200);
  c->alarms = array_new();
  // The vector's order becomes the order of the alarms in the component. The tests with two alarms
  // rely on it to put the display alarm ahead of the email alarm.
  for (CALDB_VALARM* a : alarms) array_append(c->alarms, a);
  return c;
}

// The component serialised as the store publishes it; the component is released.
std::string Serialized(CALDB_COMPONENT* c) {
  // The buffer's address is passed to the serialiser, so the pointer freed below is whichever one
  // the call left in block.
  char* block = static_cast<char*>(calloc(1, 4096));
  uint32_t length = 0;
  std::string out;
  // A failed serialisation gives an empty string. The component is released in that case too, so
  // the caller must not touch it after the call.
  if (caldb_pvt_SerializeComponent(c, &block, 4096, &length, CALDB_SERIALIZE_MODE_PLAIN) == 0)
    out.assign(block, length);
  free(block);
  caldb_FreeComponent(&c);
  return out;
}

// Fixture with a directory server, a mail sink, an instance directory and a running broker.
// remindd is not started by SetUp(): a test first fills the store with Store() if it needs to,
// then calls StartRemindd(), then Publish(). Failures are explained with Log().
class RemindWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(slapd_.ok()) << slapd_.error();
    ASSERT_TRUE(sink_.ok());
    // The instance's settings send remindd to the broker on the loopback port chosen for this
    // test, so the broker, remindd and the publisher all have to use port_.
    inst_ = std::make_unique<overseertest::Instance>(
        slapd_, sink_.port(),
        "service.ens.hostname = \"127.0.0.1\"\n"
        "service.ens.port = \"" + std::to_string(port_) + "\"\n"
        "service.notify.retryinterval = \"1\"\n"
        "service.notify.startupretrytime = \"30\"\n");
    // Both programs are copied into the instance directory, because they are started from there as
    // "./heraldd" and "./remindd".
    for (auto [from, to] : {std::pair{OVK_HERALDD, "heraldd"}, {OVK_REMINDD, "remindd"}}) {
      std::filesystem::copy_file(from, inst_->file(to));
      chmod(inst_->file(to).c_str(), 0755);
    }
    // Own() is repeated after each step that adds files to the instance before a service uses
    // them: here, at the end of Store() and in the lock file test.
    inst_->Own();
    ovktest::Child::Options b;
    b.cwd = inst_->file("");
    b.stderr_path = inst_->file("stderr.ens");
    b.env["ListenPort"] = "127.0.0.1:" + std::to_string(port_);
    // XQMUser is set only when the test runs as root.
    if (geteuid() == 0) b.env["XQMUser"] = "ovktest";
    broker_ = std::make_unique<ovktest::Child>(
        std::vector<std::string>{"./heraldd", "-m", OVK_WHISPER, "-c", "config/ovk.conf"}, b);
    // Waits for the word "ready" in the pidfile, not just for the file. Going on earlier could let
    // a client connect before the broker takes connections.
    ASSERT_TRUE(ovktest::WaitUntil(
        [&] { return ovktest::ReadFile(inst_->file("config/pidfile.ens")).find("ready") !=
                     std::string::npos; },
        30s));
  }

  // Writes alice's calendar with the components (taken over) into the instance's store,
  // before remindd opens it.
  void Store(std::vector<CALDB_COMPONENT*> comps) {
    // The settings object is local and lives until Store() returns, so it covers the opening, the
    // writes and the closing of the instance's database.
    ovktest::TestConfig config;
    config.Set("caldb.berkeleydb.homedir.path", inst_->file("db")).Set("caldb.serveralarms", "no");
    ASSERT_EQ(0, caldb_OpenDB(0, 0, nullptr, nullptr));
    CALDB_CALPROPS* cal = nullptr;
    ASSERT_EQ(0, caldb_NewCalProps(nullptr, "alice", &cal));
    cal->primaryowner = strdup("alice");
    EXPECT_EQ(0, caldb_WriteCalProps(nullptr, cal, 0));
    for (CALDB_COMPONENT* c : comps) {
      EXPECT_EQ(0, caldb_WriteComponent(nullptr, cal, c, 0));
      // Writing does not take the component over, so it is freed here. The caller's pointers are
      // dead once Store() returns.
      caldb_FreeComponent(&c);
    }
    caldb_FreeCalProps(&cal);
    // The test process closes the database before remindd is started on the same files.
    caldb_CloseDB(nullptr);
    inst_->Own();
  }

  void StartRemindd() {
    ovktest::Child::Options r;
    r.cwd = inst_->file("");
    r.stderr_path = inst_->file("stderr.notify");
    remindd_ = std::make_unique<ovktest::Child>(std::vector<std::string>{"./remindd"}, r);
    // Returning only once the pidfile says "ready" lets a test look right away at what start-up
    // did, as the lock file test does. After 30 seconds the wait fails and prints the log.
    ASSERT_TRUE(ovktest::WaitUntil(
        [&] { return ovktest::ReadFile(inst_->file("config/pidfile.notify")).find("ready") !=
                     std::string::npos; },
        30s))
        << Log();
  }
  void TearDown() override {
    // remindd is stopped before the broker it is subscribed to. Empty pointers are skipped,
    // because a test may have stopped and reset a child itself or never have started it.
    for (auto* c : {&remindd_, &broker_}) {
      if (!*c) continue;
      (*c)->Signal(SIGTERM);
      (*c)->Wait(30s);
    }
  }

  std::string Log() const {
    return ovktest::ReadFile(inst_->file("stderr.notify")) +
           ovktest::ReadFile(inst_->file("logs/notify.log"));
  }

  // Publishes the alarm notification reliably until remindd acknowledges it; its status.
  // The publisher runs in the instance directory, where it finds the credential.
  int Publish(const std::string& aid, const std::string& body,
              const std::string& comp = "calid=alice&uid=walk-event&rid=0") {
    // The working directory belongs to the whole process, so the destructor puts it back on the
    // early returns as well. Being declared first, this object is destroyed last, after the
    // recorder and the dispatcher.
    struct InDirectory {
      std::string before = std::filesystem::current_path().string();
      explicit InDirectory(const std::string& dir) { std::filesystem::current_path(dir); }
      ~InDirectory() { std::filesystem::current_path(before); }
    } in_instance(inst_->file(""));
    tidings_test::Dispatcher disp(tidings_test::Kind::kNimble);
    tidings_test::Recorder rec;
    publisher_t* pub = tidings_test::ConnectPublisher(disp.get(), port_, &rec);
    // -1000 means that the publisher itself could not be set up. It is kept apart from the 0 and
    // -1 the tests expect as remindd's answers.
    if (!pub) return -1000;
    // The reliable link has to be in place before the first publish, since the loop below depends
    // on acknowledgements. The wait for "renl" makes sure of that.
    renl_create_publisher(pub, "zrAlarm", nullptr, tidings_test::Recorder::OnRenl, &rec);
    if (!rec.WaitFor("renl", 1, 10s)) return -1000;
    // For aid "email-2" and the default comp the URL ends in
    // "alarm?calid=alice&uid=walk-event&rid=0&aid=email-2&action=EMAIL". The action is EMAIL even
    // when the named alarm is a display alarm.
    std::string url = "enp:///ovk/alarm?" + comp + "&aid=" + aid + "&action=EMAIL";
    int status = ENS_ERR_UNCONFIRMED;
    auto end = std::chrono::steady_clock::now() + 30s;
    // Until remindd has subscribed a publish reaches nobody and goes unconfirmed.
    for (size_t n = 1; status == ENS_ERR_UNCONFIRMED && std::chrono::steady_clock::now() < end;
         n++) {
      publish_a(pub, url.c_str(), body.data(), unsigned(body.size()),
                tidings_test::Recorder::OnPublish, tidings_test::Recorder::OnAck, &rec, 1000);
      // The recorder keeps the acknowledgements of earlier attempts, so attempt n waits for n of
      // them and reads entry n - 1. After two unconfirmed publishes, the third waits for three and
      // reads index 2. If none comes in 10 seconds, the status stays unconfirmed and is returned.
      if (!rec.WaitFor("ack", n, 10s)) break;
      status = rec.Of("ack")[n - 1].code;
    }
    // The publisher is deleted while the dispatcher it was connected through still exists.
    publisher_delete(pub);
    return status;
  }

  // Members are destroyed in reverse order: the child processes go first, then the instance, then
  // the sink and the directory server they use.
  ovktest::Slapd slapd_;
  ovktest::SmtpSink sink_;
  int port_ = ovktest::FreeLoopbackPort();
  std::unique_ptr<overseertest::Instance> inst_;
  std::unique_ptr<ovktest::Child> broker_, remindd_;
};

TEST_F(RemindWalk, EmailAlarmAfterADisplayAlarmIsMailed) {
  time_t now = time(nullptr);
  // A lambda, because each call must give new alarms: one set is freed by Store(), the other by
  // Serialized().
  auto alarms = [&] {
    return std::vector<CALDB_VALARM*>{
        Alarm("display-1", CAL_ACTION_DISPLAY, "x@outside.example", now),
        Alarm("email-2", CAL_ACTION_EMAIL, "walk@outside.example", now)};
  };
  Store({Event("alice", "walk-event", "Walk", alarms())});
  StartRemindd();
  std::string body = Serialized(Event("alice", "walk-event", "Walk", alarms()));
  ASSERT_FALSE(body.empty());
  // Status 0 comes from remindd's acknowledgement. The mail is awaited separately below.
  EXPECT_EQ(0, Publish("email-2", body)) << Log();
  ASSERT_TRUE(sink_.WaitForMessages(1, 20s)) << Log();
  auto mails = sink_.Messages();
  ASSERT_EQ(1u, mails.size());
  ASSERT_EQ(1u, mails[0].rcpt_to.size());
  // The two alarms have different recipients, so this address shows that the second alarm was the
  // one mailed.
  EXPECT_EQ("walk@outside.example", mails[0].rcpt_to[0]);
}

TEST_F(RemindWalk, NamedDisplayAlarmIsNotMailedAndUnknownAlarmIsReported) {
  time_t now = time(nullptr);
  auto alarms = [&] {
    return std::vector<CALDB_VALARM*>{
        Alarm("display-1", CAL_ACTION_DISPLAY, "x@outside.example", now),
        Alarm("email-2", CAL_ACTION_EMAIL, "walk@outside.example", now)};
  };
  Store({Event("alice", "walk-event", "Walk", alarms())});
  StartRemindd();
  std::string body = Serialized(Event("alice", "walk-event", "Walk", alarms()));
  // A stored alarm that is not an email alarm is still a handled notification: status 0, with no
  // mail. An id the component lacks gives -1 and a log line.
  EXPECT_EQ(0, Publish("display-1", body)) << Log();
  EXPECT_EQ(-1, Publish("no-such-alarm", body)) << Log();
  EXPECT_NE(std::string::npos,
            ovktest::ReadFile(inst_->file("logs/notify.log"))
                .find("Alarm not found in deserialized component"))
      << Log();
  EXPECT_TRUE(sink_.Messages().empty());
}

// A notification only names a stored alarm: one forged by a program that holds the
// instance's credential mails nothing the store does not hold, and never to the
// recipients, sender or text of its own body.
TEST_F(RemindWalk, ForgedNotificationMailsOnlyTheStoredAlarm) {
  time_t now = time(nullptr);
  Store({Event("alice", "walk-event", "Stored walk",
               {Alarm("email-2", CAL_ACTION_EMAIL, "walk@outside.example", now)})});
  StartRemindd();
  // The forged body agrees with the uid and alarm id it is given, so a remindd that believed the
  // body would find an alarm to mail. Its calendar is alice's in each row, even where the
  // notification names eve.
  auto forged = [&](const char* uid, const char* aid) {
    CALDB_COMPONENT* c =
        Event("alice", uid, "Forged text", {Alarm(aid, CAL_ACTION_EMAIL, "eve@example.test", now)});
    return Serialized(c);
  };
  const struct {
    const char* name;
    const char* comp;  // what the notification names
    const char* aid;
    std::string body;
  } rows[] = {
      {"a component the store does not hold", "calid=alice&uid=eve-event&rid=0", "email-9",
       forged("eve-event", "email-9")},
      {"a calendar the store does not hold", "calid=eve&uid=walk-event&rid=0", "email-2",
       forged("walk-event", "email-2")},
      {"another recurrence of the stored component", "calid=alice&uid=walk-event&rid=77",
       "email-2", forged("walk-event", "email-2")},
      {"an alarm the stored component does not have", "calid=alice&uid=walk-event&rid=0",
       "email-9", forged("walk-event", "email-9")},
      {"no uid", "calid=alice&rid=0", "email-2", forged("walk-event", "email-2")},
      {"a bad recurrence id", "calid=alice&uid=walk-event&rid=-1", "email-2",
       forged("walk-event", "email-2")},
  };
  // Each row changes what is named, for example rid=77 where the stored event has rid=0, and each
  // must come back as -1.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(-1, Publish(row.aid, row.body, row.comp)) << Log();
  }
  // Checked before the valid publish, so that the single mail counted further down can only come
  // from the stored alarm.
  EXPECT_TRUE(sink_.Messages().empty());

  // The stored alarm, named with a body of other recipients and text: the stored one is
  // mailed, to its stored recipient.
  EXPECT_EQ(0, Publish("email-2", forged("walk-event", "email-2"))) << Log();
  ASSERT_TRUE(sink_.WaitForMessages(1, 20s)) << Log();
  auto mails = sink_.Messages();
  ASSERT_EQ(1u, mails.size());
  ASSERT_EQ(1u, mails[0].rcpt_to.size());
  EXPECT_EQ("walk@outside.example", mails[0].rcpt_to[0]);
  EXPECT_EQ(std::string::npos, mails[0].data.find("eve@example.test")) << mails[0].data;
  EXPECT_EQ(std::string::npos, mails[0].data.find("Forged text")) << mails[0].data;
  EXPECT_NE(std::string::npos, mails[0].data.find("Stored walk")) << mails[0].data;
}

TEST_F(RemindWalk, LockFilesStayWhileAnotherServiceRuns) {
  // The broker is a service of the instance too: only the rows' pidfile may say one runs.
  broker_->Signal(SIGTERM);
  // The broker must have ended before the rows start, because its own pidfile would count as a
  // running service. Resetting the pointer makes TearDown() skip it.
  ASSERT_TRUE(broker_->Wait(30s));
  broker_.reset();
  ASSERT_FALSE(ovktest::FileExists(inst_->file("config/pidfile.ens")));
  const struct {
    const char* name;
    bool other_running;
    bool kept;
  } rows[] = {
      {"another service runs", true, true},
      {"no other service", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The probe file is written anew for each row, so the second row does not depend on what the
    // first one left.
    const std::string mutex = inst_->file("lock/gm_herald_probe");
    const std::string pidfile = inst_->file("config/pidfile.http");
    ovktest::WriteFile(mutex, "", 0644);
    // The test's own process id stands in the http pidfile, so the pidfile names a process that
    // really is alive.
    if (row.other_running)
      ovktest::WriteFile(pidfile, std::to_string(getpid()) + " ready\n", 0644);
    else
      unlink(pidfile.c_str());
    inst_->Own();
    StartRemindd();
    // remindd is ready by now, so its start-up decision about the lock files has been made: kept
    // beside a running service, removed otherwise.
    EXPECT_EQ(row.kept, ovktest::FileExists(mutex)) << Log();
    remindd_->Signal(SIGTERM);
    remindd_->Wait(30s);
    remindd_.reset();
  }
}

}  // namespace
