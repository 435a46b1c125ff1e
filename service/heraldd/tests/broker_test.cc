// The real heraldd with real peers: libtidings clients and raw ENP/1 peers subscribe,
// notify, acknowledge, unsubscribe and log out; access rules, listen address, user
// switch and the stop through the service bus.
#include <gtest/gtest.h>

#include "broker_fixture.h"
#include "client_fixture.h"

namespace {

using namespace heraldtest;
using tidings_test::Dispatcher;
using tidings_test::Event;
using tidings_test::Kind;
using tidings_test::Recorder;

// Follows one alarm through the client library: subscribe, set up the acknowledged link named
// zrAlarm on both sides, publish, and get the subscriber's status back.
TEST(Heraldd, TwoPeersSubscribeNotifyAndAcknowledge) {
  Broker broker;
  ASSERT_TRUE(broker.WaitReady()) << broker.Log();
  Dispatcher disp(Kind::kNimble);
  Recorder subs, pubs, notes;
  subscriber_t* sub = tidings_test::ConnectSubscriber(disp.get(), broker.port(), &subs);
  ASSERT_NE(sub, nullptr);
  subscription_t* s = tidings_test::Subscribe(sub, "enp:///ovk/alarm", &notes, &subs);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(renl_create_subscriber(s, "zrAlarm", nullptr), nullptr);
  publisher_t* pub = tidings_test::ConnectPublisher(disp.get(), broker.port(), &pubs);
  ASSERT_NE(pub, nullptr);
  ASSERT_EQ(0, renl_create_publisher(pub, "zrAlarm", nullptr, Recorder::OnRenl, &pubs));
  // The return value of renl_create_publisher is not the outcome; that arrives through OnRenl, so
  // nothing is published before it.
  ASSERT_TRUE(pubs.WaitFor("renl", 1, 10s));
  ASSERT_EQ(0, pubs.Of("renl")[0].code);

  // The subscriber's status comes back to the reliable publisher as the outcome.
  notes.notify_result = 7;
  const std::string url = "enp:///ovk/alarm?calid=alice&uid=u1&rid=0&aid=a1&action=0";
  // The length is given because the body holds a NUL: 3 + 1 + 3 = 7 bytes, where a plain C string
  // would end after "bin".
  const std::string body("bin\0ary", 7);
  publish_a(pub, url.c_str(), body.data(), unsigned(body.size()), Recorder::OnPublish,
            Recorder::OnAck, &pubs, 10000);
  ASSERT_TRUE(pubs.WaitFor("ack", 1, 15s)) << broker.Log();
  EXPECT_EQ(0, pubs.Of("publish")[0].code);
  // 7 can only have come from notify_result; a 0 would not show whether the subscriber's answer
  // was passed on.
  EXPECT_EQ(7, pubs.Of("ack")[0].code);
  // Needs no wait of its own: the acknowledgement carries the result of the notification, so that
  // was recorded earlier.
  ASSERT_EQ(1u, notes.Of("notify").size());
  EXPECT_EQ(url, notes.Of("notify")[0].ref);
  EXPECT_EQ(body, notes.Of("notify")[0].body);

  // A notification of another topic reaches nobody.
  publish_a(pub, "enp:///ovk/other?calid=alice", nullptr, 0, Recorder::OnPublish, nullptr, &pubs,
            0);
  // The recorder keeps earlier events, so the second publish is awaited as a count of 2 and read
  // at index 1. It succeeds although the topic has no subscriber.
  ASSERT_TRUE(pubs.WaitFor("publish", 2, 10s));
  EXPECT_EQ(0, pubs.Of("publish")[1].code);
  EXPECT_EQ(1u, notes.Of("notify").size());

  publisher_delete(pub);
  subscriber_delete(sub);
  // The clients are deleted first. Stop sends SIGTERM and also checks the log for sanitizer
  // reports.
  auto st = broker.Stop();
  ASSERT_TRUE(st && st->exited) << broker.Log();
  EXPECT_EQ(0, st->code);
}

TEST(Heraldd, UnsubscribeWithParametersAndLogout) {
  Broker broker;
  ASSERT_TRUE(broker.WaitReady()) << broker.Log();
  RawPeer a(broker.port()), b(broker.port());
  ASSERT_NE("", a.Hello());
  ASSERT_NE("", b.Hello());
  const std::string ref = "enp:///ovk/caleventcreate?calid=jdoe";
  a.Subs("0001", ref);
  ASSERT_EQ(0, a.Reply("0001"));

  // Carries the pair subscribed to and two more, so it passes the filter calid=jdoe.
  b.Ntfy("0002", ref + "&uid=e1&rid=0", "body");
  ASSERT_EQ(0, b.Reply("0002"));
  Frame d;
  ASSERT_TRUE(a.Read(&d)) << broker.Log();
  ASSERT_EQ("DELIVER", d.verb);
  // args[0] numbers the delivery and is echoed in the ACK; args[1] is the id of the SUBS it
  // belongs to.
  EXPECT_EQ("0001", d.args[1]);
  EXPECT_EQ(ref + "&uid=e1&rid=0", d.ref);
  EXPECT_EQ("body", d.body);
  a.Send("ACK " + d.args[0] + " 0\n");

  // The subscription is found by the reference it was made with.
  a.Unsu("0003", ref);
  EXPECT_EQ(0, a.Reply("0003"));
  a.Unsu("0004", ref);
  // Nothing is left to remove the second time, which the broker reports as 1 instead of 0.
  EXPECT_EQ(1, a.Reply("0004"));
  b.Ntfy("0005", ref + "&uid=e2&rid=0", "");
  ASSERT_EQ(0, b.Reply("0005"));
  // Doubles as the check on 0005: Reply reads just the next frame, so a DELIVER queued before this
  // answer would make it return -1000, without waiting for a time-out.
  a.Subs("0006", "enp:///ovk/calendarmodify?calid=jdoe");
  EXPECT_EQ(0, a.Reply("0006")) << "a delivery came after the unsubscription";

  // After LOGOUT the broker closes the session and delivers nothing more to it.
  a.Send("LOGOUT 0007\n");
  EXPECT_EQ(0, a.Reply("0007"));
  EXPECT_TRUE(a.Closed());
  // Matches the subscription made as 0006, whose session has logged out. The publisher must still
  // get 0.
  b.Ntfy("0008", "enp:///ovk/calendarmodify?calid=jdoe&uid=x", "");
  EXPECT_EQ(0, b.Reply("0008"));
  RawPeer c(broker.port());
  EXPECT_NE("", c.Hello()) << "the broker went with the session";
}

// An allow rule shuts out the peers it does not name, while a deny rule shuts out only those it
// names. The mask of all ones makes a rule fit one address.
TEST(Heraldd, AccessRulesDecideWhoMayConnect) {
  const struct {
    const char* name;
    const char* access;  // nullptr: no Access setting
    const char* source;
    bool accepted;
  } rows[] = {
      {"no rules, loopback peer", nullptr, "127.0.0.1", true},
      {"allow rule, other peer", "+127.0.0.2|255.255.255.255;", "127.0.0.1", false},
      {"allow rule, its peer", "+127.0.0.2|255.255.255.255;", "127.0.0.2", true},
      {"deny rule, its peer", "-127.0.0.2|255.255.255.255;", "127.0.0.2", false},
      {"deny rule, other peer", "-127.0.0.2|255.255.255.255;", "127.0.0.1", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::map<std::string, std::string> env;
    if (row.access) env["Access"] = row.access;
    // A new broker for each row, since the rules are handed over in its environment at the start.
    Broker broker(env);
    ASSERT_TRUE(broker.WaitReady()) << broker.Log();
    RawPeer peer(broker.port(), row.source);
    // The TCP connection succeeds even for a refused peer; the refusal shows in Hello, which
    // returns "" when no SESSION comes.
    ASSERT_TRUE(peer.connected());
    EXPECT_EQ(row.accepted, peer.Hello() != "");
  }
}

TEST(Heraldd, ListensOnTheLoopbackAddressUnlessTold) {
  int port = ovktest::FreeLoopbackPort();
  Broker bare(std::map<std::string, std::string>{{"ListenPort", std::to_string(port)}});
  // WaitReady would watch the port the fixture picked itself, not the one set here.
  ASSERT_TRUE(ovktest::WaitForPort(port, 10s)) << bare.Log();
  RawPeer loopback(port, "127.0.0.1", "127.0.0.1");
  EXPECT_TRUE(loopback.connected());
  RawPeer other(port, "127.0.0.2", "127.0.0.2");
  EXPECT_FALSE(other.connected());
}

TEST(Heraldd, TakenPortEndsTheStartWithTheBindMessage) {
  ovktest::LoopbackListener taken;
  Broker broker(std::map<std::string, std::string>{
      {"ListenPort", "127.0.0.1:" + std::to_string(taken.port())}});
  // Waits without a signal: the broker has to end by itself.
  auto st = broker.child()->Wait(20s);
  ASSERT_TRUE(st && st->exited) << broker.Log();
  EXPECT_NE(0, st->code);
  EXPECT_TRUE(broker.Log().find("bind to port " + std::to_string(taken.port()) +
                                " failed, there may be another server running\n") !=
              std::string::npos)
      << broker.Log();
}

TEST(Heraldd, FailedUserSwitchStopsTheBroker) {
  // The fixture fills in XQMUser only when it is absent, so this name reaches the broker also when
  // the tests run as root.
  Broker broker(std::map<std::string, std::string>{{"XQMUser", "no-such-user-ovk"}});
  auto st = broker.child()->Wait(20s);
  ASSERT_TRUE(st && st->exited) << broker.Log();
  EXPECT_NE(0, st->code);
  EXPECT_FALSE(ovktest::WaitForPort(broker.port(), 200ms));
}

// Covers three exit codes of -k: 0 when a broker was stopped, 2 when none answered, 5 for a wrong
// command line.
TEST(Heraldd, StopOptionEndsTheRunningBroker) {
  Broker broker;
  ASSERT_TRUE(broker.WaitReady()) << broker.Log();
  ovktest::Child stop({OVK_HERALDD, "-k", "-p", "127.0.0.1:" + std::to_string(broker.port())});
  auto st = stop.Wait(20s);
  ASSERT_TRUE(st && st->exited);
  EXPECT_EQ(0, st->code);
  // The test sends no signal, so the end and its status 0 come from the stop request alone.
  auto ended = broker.child()->Wait(20s);
  ASSERT_TRUE(ended && ended->exited) << broker.Log();
  EXPECT_EQ(0, ended->code);

  // Must come after the wait above, or the old broker might still answer.
  ovktest::Child again({OVK_HERALDD, "-k", "-p", "127.0.0.1:" + std::to_string(broker.port())});
  auto none = again.Wait(20s);
  ASSERT_TRUE(none && none->exited);
  EXPECT_EQ(2, none->code) << "no broker answered";

  ovktest::Child bad({OVK_HERALDD, "-k", "-d", "x"});
  auto usage = bad.Wait(20s);
  ASSERT_TRUE(usage && usage->exited);
  EXPECT_EQ(5, usage->code);
}

}  // namespace
