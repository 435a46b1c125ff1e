// The subscription store and the access rules, in process.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "heraldd.h"

namespace {

// The request borrows sid and ref by pointer, so both strings must outlive its use. The id is
// copied and cut to the size of its field, and every field not set here stays zero.
enp_request Request(const char* id, const char* sid, int op, const char* ref) {
  enp_request r{};
  snprintf(r.id, sizeof r.id, "%s", id);
  r.sid = const_cast<char*>(sid);
  r.op = op;
  r.event_ref = const_cast<char*>(ref);
  return r;
}

// Each test gets its own store, opened as the fixture is constructed and closed in TearDown, so no
// subscription carries over from one test to the next.
class Store : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(store_, nullptr); }
  void TearDown() override { store_->close(store_); }

  int Subscribe(const char* id, const char* sid, const char* ref) {
    enp_request r = Request(id, sid, ENP_OP_SUBS, ref);
    return store_->store(store_, &r);
  }
  int Unsubscribe(const char* sid, const char* ref) {
    // This id matches none that the tests subscribe with, so a removal that succeeds was found by
    // session and event reference.
    enp_request r = Request("zzzz", sid, ENP_OP_UNSU, ref);
    return store_->remove(store_, &r);
  }
  // The "sid/id" of every subscription a notification of ref matches, in order; "none"
  // when the search finds no cursor.
  std::vector<std::string> Matches(const char* ref) {
    enp_request n = Request("nnnn", "pub", ENP_OP_NTFY, ref);
    ens_cursor* c = store_->search(store_, &n);
    // A missing cursor gives "none", while a cursor that yields no request gives an empty list.
    // The tests rely on that difference.
    if (!c) return {"none"};
    std::vector<std::string> out;
    enp_request* copy = nullptr;
    // Any non-zero result ends the loop. Each fetched request is a copy the caller must free, and
    // the cursor is closed after the last one.
    while (store_->fetch_next(c, &copy, 0) == 0) {
      out.push_back(std::string(copy->sid) + "/" + copy->id);
      store_->free_request(copy);
    }
    store_->close_search(c);
    return out;
  }

  ens_store* store_ = ens_store_open(0);
};

using V = std::vector<std::string>;

TEST_F(Store, SessionsAreFetchedInArrivalOrder) {
  ASSERT_EQ(0, Subscribe("aaaa", "s1", "enp:///ovk/alarm"));
  ASSERT_EQ(0, Subscribe("bbbb", "s2", "enp:///ovk/alarm"));
  ASSERT_EQ(0, Subscribe("cccc", "s3", "enp:///ovk/other"));
  EXPECT_EQ(V({"s1/aaaa", "s2/bbbb"}), Matches("enp:///ovk/alarm?calid=a"));
}

TEST_F(Store, SecondSubscriptionOfASessionKeepsThePlaceAndTakesItsFilter) {
  ASSERT_EQ(0, Subscribe("aaaa", "s1", "enp:///ovk/alarm?calid=a"));
  ASSERT_EQ(0, Subscribe("bbbb", "s2", "enp:///ovk/alarm"));
  ASSERT_EQ(0, Subscribe("cccc", "s1", "enp:///ovk/alarm?calid=b"));
  // s1 still comes before s2 although cccc was stored last: it took the place of aaaa, whose
  // calid=a filter is gone.
  EXPECT_EQ(V({"s1/cccc", "s2/bbbb"}), Matches("enp:///ovk/alarm?calid=b"));
  EXPECT_EQ(V({"s2/bbbb"}), Matches("enp:///ovk/alarm?calid=a"));
}

TEST_F(Store, NotificationsThatMatchNothing) {
  EXPECT_EQ(V({"none"}), Matches("enp:///ovk/alarm?calid=a"));
  ASSERT_EQ(0, Subscribe("aaaa", "s1", "enp:///ovk/alarm"));
  // Without name=value pairs a notification matches no subscription.
  EXPECT_EQ(V{}, Matches("enp:///ovk/alarm"));
  ASSERT_EQ(0, Unsubscribe("s1", "enp:///ovk/alarm"));
  // With its last subscription removed, the reference gives no cursor again, as it did before the
  // first one.
  EXPECT_EQ(V({"none"}), Matches("enp:///ovk/alarm?calid=a"));
}

TEST_F(Store, UnsubscribeWithParametersFindsTheSubscription) {
  ASSERT_EQ(0, Subscribe("aaaa", "s1", "enp:///ovk/caleventcreate?calid=jdoe"));
  ASSERT_EQ(0, Subscribe("bbbb", "s2", "enp:///ovk/caleventcreate?calid=jdoe"));
  EXPECT_EQ(0, Unsubscribe("s1", "enp:///ovk/caleventcreate?calid=jdoe"));
  EXPECT_EQ(1, Unsubscribe("s1", "enp:///ovk/caleventcreate?calid=jdoe"));
  EXPECT_EQ(1, Unsubscribe("s9", "enp:///ovk/caleventcreate"));
  // The subscription of s2 outlives the removal for s1 under the same reference, and the extra uid
  // pair does not prevent the match.
  EXPECT_EQ(V({"s2/bbbb"}), Matches("enp:///ovk/caleventcreate?calid=jdoe&uid=1"));
}

// The result is in network byte order, the form in which the parsed rules are compared below.
uint32_t Ip(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

// A matching allow rule wins over a deny rule in either order. A peer that matches nothing is
// refused if an allow rule exists and admitted if there are only deny rules. With no rules, just
// loopback gets in.
TEST(AccessRules, DecideByAllowAndDenyRules) {
  const struct {
    const char* name;
    const char* access;
    const char* peer;
    int allowed;
  } rows[] = {
      {"allow rule, inside", "+10.0.0.0|255.0.0.0;", "10.1.2.3", 1},
      {"allow rule, outside", "+10.0.0.0|255.0.0.0;", "192.168.1.1", 0},
      {"deny rule, inside", "-10.0.0.0|255.0.0.0;", "10.1.2.3", 0},
      {"deny rule, outside", "-10.0.0.0|255.0.0.0;", "192.168.1.1", 1},
      {"both, allow first, inside", "+10.0.0.0|255.0.0.0;-10.0.0.0|255.0.0.0;", "10.1.2.3", 1},
      {"both, deny first, inside", "-10.0.0.0|255.0.0.0;+10.0.0.0|255.0.0.0;", "10.1.2.3", 1},
      {"both, outside", "-10.0.0.0|255.0.0.0;+10.0.0.0|255.0.0.0;", "192.168.1.1", 0},
      {"second rule without bar", "+10.0.0.0|255.0.0.0;-192.168.1.1;", "192.168.1.1", 0},
      {"empty list, loopback", "", "127.0.0.2", 1},
      {"empty list, elsewhere", "", "192.0.2.7", 0},
      {"bad sign only", "*10.0.0.0|255.0.0.0;", "192.0.2.7", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ens_access_rule* rules = ens_parse_access(nullptr, row.access);
    EXPECT_EQ(row.allowed, ens_access_allowed(rules, Ip(row.peer)));
    while (rules) {
      // The link is read before its node is freed. An empty list skips the loop.
      ens_access_rule* next = rules->next;
      free(rules);
      rules = next;
    }
  }
}

TEST(AccessRules, ParsingStopsAtTheFirstMalformedRule) {
  // Missing octets count as zero, so 10.1 becomes 10.1.0.0. The second rule has no mask, which
  // ends the list before the well-formed third.
  ens_access_rule* rules = ens_parse_access(nullptr, "+10.1|255.255;-1.2.3.4;+5.6.7.8|255.255.255.255;");
  ASSERT_NE(rules, nullptr);
  EXPECT_EQ(Ip("10.1.0.0"), rules->address);
  EXPECT_EQ(Ip("255.255.0.0"), rules->mask);
  EXPECT_EQ(0, rules->deny);
  EXPECT_EQ(nullptr, rules->next);
  free(rules);
}

}  // namespace
