// Publish and subscribe round trips through the test broker, on both kinds of
// dispatcher; reliable publishing with its acknowledgements and time-outs.
#include <gtest/gtest.h>

#include "client_fixture.h"

namespace tidings_test {
namespace {

// Publishes notifications through a broker the test owns and checks them from three sides: the
// codes the publisher gets, the notifications the subscriber gets and the requests the broker
// logged. TEST_P bodies run once for each dispatcher kind; the plain TESTs further down build
// their own objects. Outcomes go to rec and notifications to notes, and bodies wait for a count
// before they index either. The recorders are destroyed before the dispatcher, so a body deletes
// its handles itself, after which no callback can reach a recorder.
class TidingsPublish : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override { ASSERT_TRUE(broker.ok()); }
  ovktest::TidingsBroker broker;
  Dispatcher disp{GetParam()};
  Recorder rec, notes;
};

TEST_P(TidingsPublish, RoundTripThroughBroker) {
  subscriber_t* sub = ConnectSubscriber(disp.get(), broker.port(), &rec);
  ASSERT_NE(sub, nullptr);
  ASSERT_NE(Subscribe(sub, "enp:///ovk/alarm", &notes, &rec), nullptr);
  publisher_t* pub = ConnectPublisher(disp.get(), broker.port(), &rec);
  ASSERT_NE(pub, nullptr);

  // The calid value holds an encoded & and = and must arrive undecoded: decoding on the way would
  // turn calid=a%26calid%3Db into calid=a&calid=b, two pairs instead of one.
  const std::string url = "enp:///ovk/alarm?calid=a%26calid%3Db&uid=u 1&rid=0";
  // The explicit length 12 keeps the bytes after the embedded NUL; without it the string would end
  // at "bin".
  const std::string body("bin\0ary\nbody", 12);
  notes.notify_result = 7;
  publish_a(pub, url.c_str(), body.data(), unsigned(body.size()), Recorder::OnPublish, nullptr,
            &rec, 0);
  ASSERT_TRUE(rec.WaitFor("publish", 1, 10s));
  EXPECT_EQ(rec.Of("publish")[0].code, 0);
  ASSERT_TRUE(notes.WaitFor("notify", 1, 10s));
  Event n = notes.Of("notify")[0];
  EXPECT_EQ(n.ref, url);
  EXPECT_EQ(n.body, body);
  EXPECT_EQ(n.code, 0) << "body not NUL-ended";

  auto ntfy = broker.Requests("NTFY");
  ASSERT_EQ(ntfy.size(), 1u);
  EXPECT_EQ(ntfy[0].ref, url);
  EXPECT_EQ(ntfy[0].body, body);
  EXPECT_EQ(ntfy[0].tag, "");
  // The subscriber's answer goes back to the broker as the delivery status.
  ASSERT_TRUE(broker.WaitForRequests("ACK", 1, 10s));
  EXPECT_EQ(broker.Requests("ACK")[0].status, 7);

  publisher_delete(pub);
  subscriber_delete(sub);
  ASSERT_TRUE(broker.WaitForRequests("LOGOUT", 2, 10s));
}

TEST_P(TidingsPublish, FiltersSelectNotifications) {
  subscriber_t* sub = ConnectSubscriber(disp.get(), broker.port(), &rec);
  ASSERT_NE(sub, nullptr);
  ASSERT_NE(Subscribe(sub, "enp:///ovk/caleventcreate?calid=jdoe", &notes, &rec), nullptr);
  publisher_t* pub = ConnectPublisher(disp.get(), broker.port(), &rec);
  ASSERT_NE(pub, nullptr);
  // The first url differs from the filter in calid, the second in topic; the third matches, its
  // extra uid and rid being ignored.
  const char* urls[] = {
      "enp:///ovk/caleventcreate?calid=other&uid=1&rid=0",
      "enp:///ovk/caleventmodify?calid=jdoe&uid=2&rid=0",
      "enp:///ovk/caleventcreate?calid=jdoe&uid=3&rid=0",
  };
  // The matching url goes last, so a wrong delivery of the first two would already be recorded
  // when its notification arrives.
  for (const char* u : urls) publish_a(pub, u, nullptr, 0, Recorder::OnPublish, nullptr, &rec, 0);
  ASSERT_TRUE(rec.WaitFor("publish", 3, 10s));
  // Unmatched publishes end with 0 as well: the code says that the broker took the notification,
  // not that anyone received it.
  for (auto& e : rec.Of("publish")) EXPECT_EQ(e.code, 0);
  ASSERT_TRUE(notes.WaitFor("notify", 1, 10s));
  ASSERT_TRUE(broker.WaitForRequests("ACK", 1, 10s));
  auto got = notes.Of("notify");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].ref, urls[2]);
  publisher_delete(pub);
  subscriber_delete(sub);
}

// A refusal of the broker is its code; bad arguments never reach the wire; the
// publisher goes on working after both.
TEST_P(TidingsPublish, RefusalsAndBadArguments) {
  publisher_t* pub = ConnectPublisher(disp.get(), broker.port(), &rec);
  ASSERT_NE(pub, nullptr);
  broker.SetNotifyStatus(3);
  publish_a(pub, "enp:///ovk/x?a=1", "b", 1, Recorder::OnPublish, nullptr, &rec, 0);
  ASSERT_TRUE(rec.WaitFor("publish", 1, 10s));
  EXPECT_EQ(rec.Of("publish")[0].code, 3);
  // Reset only after the outcome is in, or the broker could answer the first publish with 0.
  broker.SetNotifyStatus(0);

  const char* bad[] = {"", "enp:///ovk/x?uid=a\r\nNTFY", "enp:///ovk/x?uid=\t"};
  for (const char* u : bad) publish_a(pub, u, nullptr, 0, Recorder::OnPublish, nullptr, &rec, 0);
  publish_a(pub, "enp:///ovk/x?a=1", nullptr, 5, Recorder::OnPublish, nullptr, &rec, 0);
  std::string huge(TIDINGS_MAX_REF + 1, 'a');
  publish_a(pub, huge.c_str(), nullptr, 0, Recorder::OnPublish, nullptr, &rec, 0);
  // One refusal, three bad urls, the NULL body with a length and the overlong reference make 6
  // outcomes; indexes 1 to 5 are the invalid ones.
  ASSERT_TRUE(rec.WaitFor("publish", 6, 10s));
  for (size_t i = 1; i < 6; ++i) EXPECT_EQ(rec.Of("publish")[i].code, ENS_ERR_INVALID) << i;

  publish_a(pub, "enp:///ovk/x?a=2", nullptr, 0, Recorder::OnPublish, nullptr, &rec, 0);
  ASSERT_TRUE(rec.WaitFor("publish", 7, 10s));
  EXPECT_EQ(rec.Of("publish")[6].code, 0);
  // Of the seven publishes only a=1 and a=2 were sent.
  EXPECT_EQ(broker.Requests("NTFY").size(), 2u);
  publisher_delete(pub);
}

INSTANTIATE_TEST_SUITE_P(Dispatchers, TidingsPublish, ::testing::Values(Kind::kPas, Kind::kNimble),
                         [](const auto& info) {
                           return info.param == Kind::kPas ? "pas" : "nimbleio";
                         });

// Callbacks never run on the stack of the call that caused them, also when the call
// is made from inside a callback on the dispatcher thread.
struct Reentry {
  publisher_t* pub = nullptr;
  bool inside = false;
  bool ran_inside = false;
  Recorder rec;
};

void ReentryPublish(void* arg, int result) {
  auto* r = static_cast<Reentry*>(arg);
  // Latched before the event is recorded, because that event releases the test thread, which then
  // reads the flag.
  r->ran_inside = r->ran_inside || r->inside;
  r->rec.Add({"publish", result});
}

void ReentryConnected(void* arg, int error, publisher_t* p) {
  auto* r = static_cast<Reentry*>(arg);
  r->pub = p;
  if (error) return;
  r->inside = true;
  // A line break makes the url invalid without asking the broker, the case where calling back at
  // once would be easiest.
  publish_a(p, "bad\nurl", nullptr, 0, ReentryPublish, nullptr, r, 0);
  r->inside = false;
  r->rec.Add({"publisher", error, p});
}

TEST(TidingsDispatch, CallbacksNeverReenter) {
  ovktest::TidingsBroker broker;
  ASSERT_TRUE(broker.ok());
  Dispatcher disp(Kind::kPas);
  Reentry r;
  ASSERT_EQ(publisher_new_a(disp.get(), nullptr, "127.0.0.1", (unsigned short)broker.port(),
                            ReentryConnected, &r),
            0);
  ASSERT_TRUE(r.rec.WaitFor("publish", 1, 10s));
  EXPECT_FALSE(r.ran_inside);
  EXPECT_EQ(r.rec.Of("publish")[0].code, ENS_ERR_INVALID);
  publisher_delete(r.pub);
}

TEST(TidingsDispatch, NullArgumentsStartNothing) {
  Dispatcher disp(Kind::kPas);
  Recorder rec;
  EXPECT_EQ(publisher_new_a(nullptr, nullptr, "127.0.0.1", 1, Recorder::OnPublisher, &rec), -1);
  EXPECT_EQ(publisher_new_a(disp.get(), nullptr, "127.0.0.1", 1, nullptr, &rec), -1);
  // Dispatcher and callback are valid here; the non-NULL reserved argument is what gets refused.
  EXPECT_EQ(subscriber_new_a(disp.get(), &rec, "127.0.0.1", 1, Recorder::OnSubscriber, &rec), -1);
  EXPECT_EQ(subscribe_a(nullptr, "t", nullptr, nullptr, Recorder::OnSubscription, &rec), -1);
  EXPECT_EQ(renl_create_publisher(nullptr, "zrAlarm", nullptr, Recorder::OnRenl, &rec), -1);
  EXPECT_EQ(renl_create_subscriber(nullptr, "zrAlarm", nullptr), nullptr);
  publish_a(nullptr, "t?a=1", nullptr, 0, Recorder::OnPublish, nullptr, &rec, 0);
  EXPECT_EQ(pas_dispatch(nullptr), -1);
  // Gives a wrongly queued callback time to show up before the check.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(rec.All().empty());
}

}  // namespace
}  // namespace tidings_test
