// Reliable publishing: the subscriber's status comes back as the publish result;
// a publish nobody acknowledges ends as unconfirmed within its time-out.
#include <gtest/gtest.h>

#include "client_fixture.h"

namespace tidings_test {
namespace {

// Publishes with a time-out over one connected publisher and subscriber and checks which code ends
// each publish. Every test starts from a plain subscription to kTopic; a test turns either end
// reliable itself, through renl_create_subscriber or MakeRenlPublisher. A publish waits for an
// acknowledgement only when its time-out is above 0 and the publisher has been made reliable, and
// only a reliable subscriber of the same name sends one. The outcomes land in rec, so tests find
// them by kind and position.
constexpr const char* kTopic = "enp:///ovk/alarm";

class TidingsReliable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(broker.ok());
    sub = ConnectSubscriber(disp.get(), broker.port(), &rec);
    ASSERT_NE(sub, nullptr);
    subscription = Subscribe(sub, kTopic, &notes, &rec);
    ASSERT_NE(subscription, nullptr);
    // Leaves one publisher event in rec, so the loss of the connection is the second one.
    pub = ConnectPublisher(disp.get(), broker.port(), &rec);
    ASSERT_NE(pub, nullptr);
  }
  void TearDown() override {
    publisher_delete(pub);
    subscriber_delete(sub);
  }
  // Sets up the reliable publisher; its outcome.
  int MakeRenlPublisher(const char* name) {
    // Counting first lets a test call this repeatedly and still pick out the event of its own
    // call.
    size_t before = rec.Of("renl").size();
    EXPECT_EQ(renl_create_publisher(pub, name, nullptr, Recorder::OnRenl, &rec), 0);
    EXPECT_TRUE(rec.WaitFor("renl", before + 1, 10s));
    Event e = rec.Of("renl")[before];
    EXPECT_EQ(e.handle != nullptr, e.code == 0);
    return e.code;
  }

  ovktest::TidingsBroker broker;
  Dispatcher disp{Kind::kPas};
  Recorder rec, notes;
  // Null from the start, because TearDown runs even when an ASSERT ended SetUp early.
  subscriber_t* sub = nullptr;
  subscription_t* subscription = nullptr;
  publisher_t* pub = nullptr;
};

TEST_F(TidingsReliable, SubscriberStatusIsThePublishResult) {
  ASSERT_NE(renl_create_subscriber(subscription, "zrAlarm", nullptr), nullptr);
  EXPECT_EQ(renl_create_subscriber(subscription, "zrAlarm", nullptr), nullptr) << "one only";
  ASSERT_EQ(MakeRenlPublisher("zrAlarm"), 0);
  EXPECT_EQ(MakeRenlPublisher("zrAlarm"), ENS_ERR_INVALID) << "one per publisher";

  // The value -5 equals ENS_ERR_UNCONFIRMED, so a subscriber returning it gives the publisher the
  // same code as a missing acknowledgement.
  const int statuses[] = {0, -5, 1, -1};
  for (size_t i = 0; i < std::size(statuses); ++i) {
    SCOPED_TRACE(statuses[i]);
    notes.notify_result = statuses[i];
    std::string url = std::string(kTopic) + "?calid=c&uid=u&rid=0&aid=" + std::to_string(i);
    publish_a(pub, url.c_str(), "x", 1, Recorder::OnPublish, nullptr, &rec, 10000);
    ASSERT_TRUE(rec.WaitFor("publish", i + 1, 20s));
    EXPECT_EQ(rec.Of("publish")[i].code, statuses[i]);
  }
  // The notification reached the subscriber with the publisher's url unchanged; the
  // acknowledgement went through the broker as a notification of its own.
  EXPECT_EQ(notes.Of("notify")[0].ref, std::string(kTopic) + "?calid=c&uid=u&rid=0&aid=0");
  auto ntfy = broker.Requests("NTFY");
  ASSERT_GE(ntfy.size(), 2u);
  EXPECT_EQ(ntfy[0].tag.rfind("renl zrAlarm ", 0), 0u) << ntfy[0].tag;
  // The last SUBS is the one the reliable publisher made for its acknowledgements, so its session
  // is the publisher's.
  std::string sid = broker.Requests("SUBS").back().session;
  EXPECT_EQ(broker.Requests("SUBS").back().ref, "enp:///renl/zrAlarm?pub=" + sid);
  EXPECT_EQ(ntfy[1].ref.rfind("enp:///renl/zrAlarm?pub=" + sid + "&msg=", 0), 0u) << ntfy[1].ref;
  EXPECT_NE(ntfy[1].ref.find("&status=0"), std::string::npos);
}

// Without an acknowledgement the publish is unconfirmed; the completion callback
// still gets the broker's answer when an acknowledgement callback is given.
TEST_F(TidingsReliable, NoAcknowledgementIsUnconfirmed) {
  struct Row {
    const char* name;
    const char* subscriber_name;  // nullptr: a plain subscription
  } rows[] = {
      {"plain subscriber", nullptr},
      {"reliable subscriber of another name", "other"},
  };
  ASSERT_EQ(MakeRenlPublisher("zrAlarm"), 0);
  bool reliable_made = false;
  size_t n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.subscriber_name) {
      // Both rows share one subscription, which takes a single reliable subscriber, so only one
      // row may name one.
      ASSERT_FALSE(reliable_made);
      ASSERT_NE(renl_create_subscriber(subscription, row.subscriber_name, nullptr), nullptr);
      reliable_made = true;
    }
    std::string url = std::string(kTopic) + "?calid=c";
    publish_a(pub, url.c_str(), nullptr, 0, Recorder::OnPublish, nullptr, &rec, 300);
    publish_a(pub, url.c_str(), nullptr, 0, Recorder::OnPublish, Recorder::OnAck, &rec, 300);
    n += 2;
    ASSERT_TRUE(rec.WaitFor("publish", n, 20s));
    ASSERT_TRUE(rec.WaitFor("ack", n / 2, 20s));
    auto pubs = rec.Of("publish");
    // The broker's answer to the second publish may be recorded before the first times out, so
    // their order is open; the sum 0 + -5 holds either way.
    EXPECT_EQ(pubs[n - 2].code + pubs[n - 1].code, ENS_ERR_UNCONFIRMED)
        << "one unconfirmed, one broker answer 0";
    EXPECT_EQ(rec.Of("ack")[n / 2 - 1].code, ENS_ERR_UNCONFIRMED);
  }
  // Two rows of two publishes: all four were delivered, though none was confirmed.
  EXPECT_EQ(notes.Of("notify").size(), 4u);
}

// A time-out without a reliable publisher is an ordinary publish.
TEST_F(TidingsReliable, TimeoutWithoutReliablePublisherIsPlain) {
  publish_a(pub, "enp:///ovk/alarm?calid=c", nullptr, 0, Recorder::OnPublish, nullptr, &rec, 50);
  ASSERT_TRUE(rec.WaitFor("publish", 1, 10s));
  EXPECT_EQ(rec.Of("publish")[0].code, 0);
  EXPECT_EQ(broker.Requests("NTFY")[0].tag, "");
}

// A reliable publish whose connection goes is reported unconfirmed, before the
// publisher hears of the loss.
TEST_F(TidingsReliable, LostConnectionIsUnconfirmed) {
  ASSERT_EQ(MakeRenlPublisher("zrAlarm"), 0);
  broker.SetMode(ovktest::TidingsBroker::Mode::kDropOnNotify);
  // The 60 s time-out exceeds the 20 s wait below, so only the lost connection can end this
  // publish in time.
  publish_a(pub, "enp:///ovk/alarm?calid=c", nullptr, 0, Recorder::OnPublish, nullptr, &rec,
            60000);
  ASSERT_TRUE(rec.WaitFor("publisher", 2, 20s));
  auto all = rec.All();
  size_t publish_at = 0, lost_at = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].what == "publish") publish_at = i;
    // The non-zero code skips the publisher event of the successful connect.
    if (all[i].what == "publisher" && all[i].code != 0) lost_at = i;
  }
  // Index 0 holds the subscriber's connect event, so 0 here means no publish was found.
  ASSERT_GT(publish_at, 0u);
  EXPECT_EQ(all[publish_at].code, ENS_ERR_UNCONFIRMED);
  EXPECT_EQ(all[lost_at].code, ENS_ERR_CLOSED);
  EXPECT_EQ(all[lost_at].handle, pub);
  EXPECT_LT(publish_at, lost_at);
}

TEST_F(TidingsReliable, BadNamesRefused) {
  EXPECT_EQ(renl_create_subscriber(subscription, "", nullptr), nullptr);
  EXPECT_EQ(renl_create_subscriber(subscription, "a b", nullptr), nullptr);
  EXPECT_EQ(renl_create_subscriber(subscription, "zrAlarm", &rec), nullptr);
  EXPECT_EQ(MakeRenlPublisher("bad/name"), ENS_ERR_INVALID);
  // The refused name left the publisher free for a valid one.
  EXPECT_EQ(MakeRenlPublisher("zrAlarm"), 0);
}

}  // namespace
}  // namespace tidings_test
