// A broker that refuses, stalls or drops: every outcome is reported within a bound,
// in order, and a new connection works once the broker serves again.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client_fixture.h"
#include "ovk_testsupport.h"

namespace tidings_test {
namespace {

using Mode = ovktest::TidingsBroker::Mode;
constexpr auto kBound = std::chrono::milliseconds(TIDINGS_CONNECT_MS + TIDINGS_REPLY_MS + 5000);

using ovktest::ClosedPort;

class TidingsFaults : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(broker.ok()); }
  ovktest::TidingsBroker broker;
  Dispatcher disp{Kind::kPas};
  Recorder rec, notes;
};

// Connection attempts that fail report ENS_ERR_CONNECT once, with no handle.
TEST_F(TidingsFaults, ConnectFailures) {
  ClosedPort closed;
  int closed_port = closed.port();
  ASSERT_GT(closed_port, 0);
  struct Row {
    const char* name;
    Mode mode;
    const char* host;
    int port;
  } rows[] = {
      {"refused by the broker", Mode::kRefuse, "127.0.0.1", broker.port()},
      {"nothing listening", Mode::kServe, "127.0.0.1", closed_port},
      {"no host", Mode::kServe, "", broker.port()},
      {"no greeting", Mode::kStall, "127.0.0.1", broker.port()},
  };
  size_t n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    broker.SetMode(row.mode);
    ASSERT_EQ(publisher_new_a(disp.get(), nullptr, row.host, (unsigned short)row.port,
                              Recorder::OnPublisher, &rec),
              0);
    ASSERT_TRUE(rec.WaitFor("publisher", ++n, kBound));
    Event e = rec.Of("publisher")[n - 1];
    EXPECT_EQ(e.code, ENS_ERR_CONNECT);
    EXPECT_EQ(e.handle, nullptr);
  }
  broker.SetMode(Mode::kServe);
  publisher_t* pub = ConnectPublisher(disp.get(), broker.port(), &rec);
  ASSERT_NE(pub, nullptr) << "a served broker is reached again";
  EXPECT_EQ(rec.Of("publisher").size(), n + 1) << "each attempt reported once";
  publisher_delete(pub);
}

TEST_F(TidingsFaults, PingTable) {
  ClosedPort closed;
  int closed_port = closed.port();
  ASSERT_GT(closed_port, 0);
  EXPECT_EQ(ens_ping("127.0.0.1", (unsigned short)broker.port(), 5), 0);
  EXPECT_TRUE(broker.WaitForRequests("LOGOUT", 1, 5s));
  EXPECT_EQ(ens_ping("127.0.0.1", (unsigned short)closed_port, 5), ENS_ERR_CONNECT);
  broker.SetMode(Mode::kRefuse);
  EXPECT_EQ(ens_ping("127.0.0.1", (unsigned short)broker.port(), 5), ENS_ERR_CONNECT);
  broker.SetMode(Mode::kStall);
  EXPECT_EQ(ens_ping("127.0.0.1", (unsigned short)broker.port(), 1), 1);
}

// A broker that greets and then stops answering is taken as gone after the reply
// bound: the publish reports ENS_ERR_CLOSED, then the publisher its loss.
TEST_F(TidingsFaults, StallAfterGreeting) {
  publisher_t* pub = ConnectPublisher(disp.get(), broker.port(), &rec);
  ASSERT_NE(pub, nullptr);
  broker.SetMode(Mode::kStall);
  publish_a(pub, "enp:///ovk/caleventcreate?calid=c", "b", 1, Recorder::OnPublish, nullptr, &rec,
            0);
  ASSERT_TRUE(rec.WaitFor("publisher", 2, kBound));
  auto all = rec.All();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].what, "publish");
  EXPECT_EQ(all[1].code, ENS_ERR_CLOSED);
  EXPECT_EQ(all[2].code, ENS_ERR_CLOSED);
  EXPECT_EQ(all[2].handle, pub);
  EXPECT_EQ(broker.Requests("NTFY").size(), 1u);
  // Later publishes on the lost connection fail at once.
  publish_a(pub, "enp:///ovk/x?a=1", nullptr, 0, Recorder::OnPublish, nullptr, &rec, 0);
  ASSERT_TRUE(rec.WaitFor("publish", 2, 5s));
  EXPECT_EQ(rec.Of("publish")[1].code, ENS_ERR_CLOSED);
  publisher_delete(pub);
}

// Dropped connections: the publisher and each subscription hear of it; a new
// subscriber and publisher work again.
TEST_F(TidingsFaults, DroppedAndRecovered) {
  subscriber_t* sub = ConnectSubscriber(disp.get(), broker.port(), &rec);
  ASSERT_NE(sub, nullptr);
  ASSERT_NE(Subscribe(sub, "enp:///ovk/alarm", &notes, &rec), nullptr);
  publisher_t* pub = ConnectPublisher(disp.get(), broker.port(), &rec);
  ASSERT_NE(pub, nullptr);
  broker.DropConnections();
  ASSERT_TRUE(rec.WaitFor("publisher", 2, kBound));
  ASSERT_TRUE(rec.WaitFor("subscription", 2, kBound));
  EXPECT_EQ(rec.Of("publisher")[1].code, ENS_ERR_CLOSED);
  EXPECT_EQ(rec.Of("subscription")[1].code, ENS_ERR_CLOSED);
  EXPECT_EQ(rec.Of("subscription")[1].handle, nullptr);
  EXPECT_EQ(rec.Of("subscriber").size(), 1u) << "the subscriber callback runs once";
  subscribe_a(sub, "enp:///ovk/alarm", Recorder::OnNotify, &notes, Recorder::OnSubscription, &rec);
  ASSERT_TRUE(rec.WaitFor("subscription", 3, 5s));
  EXPECT_EQ(rec.Of("subscription")[2].code, ENS_ERR_CLOSED);
  publisher_delete(pub);
  subscriber_delete(sub);
  ASSERT_TRUE(broker.WaitForOpenConnections(0, 5s));

  Recorder rec2, notes2;
  subscriber_t* sub2 = ConnectSubscriber(disp.get(), broker.port(), &rec2);
  ASSERT_NE(sub2, nullptr);
  ASSERT_NE(Subscribe(sub2, "enp:///ovk/alarm", &notes2, &rec2), nullptr);
  publisher_t* pub2 = ConnectPublisher(disp.get(), broker.port(), &rec2);
  ASSERT_NE(pub2, nullptr);
  publish_a(pub2, "enp:///ovk/alarm?calid=c", nullptr, 0, Recorder::OnPublish, nullptr, &rec2, 0);
  ASSERT_TRUE(notes2.WaitFor("notify", 1, 10s));
  publisher_delete(pub2);
  subscriber_delete(sub2);
}

// The broker closing the connection on a publish: the publish is reported closed.
TEST_F(TidingsFaults, DroppedOnNotify) {
  publisher_t* pub = ConnectPublisher(disp.get(), broker.port(), &rec);
  ASSERT_NE(pub, nullptr);
  broker.SetMode(Mode::kDropOnNotify);
  publish_a(pub, "enp:///ovk/x?a=1", nullptr, 0, Recorder::OnPublish, Recorder::OnAck, &rec, 0);
  ASSERT_TRUE(rec.WaitFor("ack", 1, kBound));
  EXPECT_EQ(rec.Of("publish")[0].code, ENS_ERR_CLOSED);
  EXPECT_EQ(rec.Of("ack")[0].code, ENS_ERR_CLOSED);
  publisher_delete(pub);
}

// After delete, nothing more is called: not for publishes outstanding, not for
// the loss of the connection; also when deleted inside its own callback.
struct DeleteInCallback {
  publisher_t* pub = nullptr;
  Recorder rec;
};
void DeleteOnPublish(void* arg, int result) {
  auto* d = static_cast<DeleteInCallback*>(arg);
  d->rec.Add({"publish", result});
  publisher_delete(d->pub);
  d->pub = nullptr;
}

TEST_F(TidingsFaults, NoCallbacksAfterDelete) {
  publisher_t* pub = ConnectPublisher(disp.get(), broker.port(), &rec);
  ASSERT_NE(pub, nullptr);
  broker.SetMode(Mode::kStall);
  publish_a(pub, "enp:///ovk/x?a=1", nullptr, 0, Recorder::OnPublish, nullptr, &rec, 0);
  ASSERT_TRUE(broker.WaitForRequests("NTFY", 1, 5s));
  publisher_delete(pub);
  broker.SetMode(Mode::kServe);

  DeleteInCallback d;
  d.pub = ConnectPublisher(disp.get(), broker.port(), &d.rec);
  ASSERT_NE(d.pub, nullptr);
  publish_a(d.pub, "enp:///ovk/x?a=2", nullptr, 0, DeleteOnPublish, nullptr, &d, 0);
  publish_a(d.pub, "enp:///ovk/x?a=3", nullptr, 0, DeleteOnPublish, nullptr, &d, 0);
  ASSERT_TRUE(d.rec.WaitFor("publish", 1, 10s));
  broker.DropConnections();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(rec.Of("publish").size(), 0u);
  EXPECT_EQ(rec.Of("publisher").size(), 1u);
  EXPECT_EQ(d.rec.Of("publish").size(), 1u);
  EXPECT_EQ(d.rec.Of("publisher").size(), 1u);
}

// Deleting the dispatcher while a connection is still being made ends the attempt
// at once and calls nothing.
TEST_F(TidingsFaults, DispatcherDeletedDuringConnect) {
  broker.SetMode(Mode::kStall);
  ASSERT_EQ(publisher_new_a(disp.get(), nullptr, "127.0.0.1", (unsigned short)broker.port(),
                            Recorder::OnPublisher, &rec),
            0);
  ASSERT_TRUE(broker.WaitForRequests("HELLO", 1, 5s));
  auto start = std::chrono::steady_clock::now();
  disp.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(TIDINGS_CONNECT_MS));
  EXPECT_TRUE(rec.All().empty());
}

// A broker that breaks the framing is disconnected.
TEST_F(TidingsFaults, GarbageFromBrokerEndsConnection) {
  // A raw listener on loopback that greets and then sends nonsense.
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(lfd, 1), 0);
  ASSERT_EQ(getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  int port = ntohs(addr.sin_port);
  std::thread peer([lfd] {
    int c = accept(lfd, nullptr, nullptr);
    char buf[64];
    (void)!recv(c, buf, sizeof buf, 0);
    const char msg[] = "SESSION s1\nREPLY 00zz 0 extra\n";
    (void)!send(c, msg, sizeof msg - 1, MSG_NOSIGNAL);
    while (recv(c, buf, sizeof buf, 0) > 0) {
    }
    close(c);
  });
  publisher_t* pub = ConnectPublisher(disp.get(), port, &rec);
  ASSERT_NE(pub, nullptr);
  ASSERT_TRUE(rec.WaitFor("publisher", 2, kBound));
  EXPECT_EQ(rec.Of("publisher")[1].code, ENS_ERR_CLOSED);
  publisher_delete(pub);
  peer.join();
  close(lfd);
}

}  // namespace
}  // namespace tidings_test
