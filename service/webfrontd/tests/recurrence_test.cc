// Recurrence rules whose expansion would search without end, stored over a real
// webfrontd on 127.0.0.1: the store answers with its error, the worker answers the
// next request, and nothing is stored.
#include <string.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "caldb.h"
#include "httpclient.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "wcap_server.h"

namespace {

using namespace std::chrono_literals;
using webtest::Reply;
using wcaptest::Server;

// Writes calendar alice into the store of the instance's db/.
void FillStore(const std::string& instance) {
  // Handed to StartServer as the step that fills the store. The calendar has to be there for the
  // storeevents requests, which name calid=alice.
  wcaptest::Store store(instance);
  ASSERT_TRUE(store.ok());
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(0, caldb_NewCalProps(nullptr, "alice", &c));
  c->primaryowner = strdup("alice");
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
  caldb_FreeCalProps(&c);
}

std::string Value(const std::string& body, const std::string& name) {
  std::smatch m;
  if (std::regex_search(body, m, std::regex("<" + name + ">([^<]*)</" + name + ">")))
    return m[1].str();
  return "<none>";
}

class RecurrenceOverHttp : public wcaptest::Suite<RecurrenceOverHttp> {
 protected:
  static void SetUpTestSuite() {
    wcaptest::Options opt;
    opt.name = "recurrence";
    opt.plugins = {{"zrmarkup.so", OVK_ZRMARKUP}};
    opt.timezones = "";
    opt.debug_log = false;
    // With a single process, the fetch that follows each store is served by the process that had
    // to expand the rule.
    opt.processes = 1;
    opt.threads = 4;
    StartServer("", opt, FillStore);
  }
};

TEST_F(RecurrenceOverHttp, RuleWithoutInstanceWithinTheSearchBoundIsRefused) {
  Reply login = server_->Get("/login.wcap?user=alice&password=alicepw&fmt-out=text%2Fxml");
  const std::string id = Value(login.body, "X-QDMB-WCAP-SESSION-ID");
  ASSERT_EQ(id.size(), 32u) << login.body;
  struct Row {
    const char* name;
    const char* uid;
    const char* rule;  // URL-encoded
    const char* errno_text;
    bool stored;
  };
  // The rules decode from %3D to "=" and %3B to ";", so the last one is FREQ=DAILY;COUNT=3. It
  // goes through the same request as the refused ones, which shows that the rule alone causes
  // their error. Each row has its own uid, so one row's event can't stand in for another's.
  const Row rows[] = {
      {"hourly on the last Sunday of the month", "rec-hourly", "FREQ%3DHOURLY%3BBYDAY%3D-1SU",
       "60", false},
      {"secondly on 30 February", "rec-secondly",
       "FREQ%3DSECONDLY%3BBYMONTH%3D2%3BBYMONTHDAY%3D30", "60", false},
      {"a rule with instances", "rec-daily", "FREQ%3DDAILY%3BCOUNT%3D3", "0", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply r = server_->Get("/storeevents.wcap?id=" + id + "&calid=alice&uid=" + row.uid +
                           "&dtstart=20270104T090000Z&dtend=20270104T100000Z&rrules=" +
                           row.rule + "&fmt-out=text%2Fxml");
    // A refused rule is still answered with HTTP 200; the refusal shows in the WCAP errno checked
    // next.
    EXPECT_EQ(r.head.substr(0, r.head.find("\r\n")), "HTTP/1.1 200 OK") << server_->Log();
    EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), row.errno_text) << r.body;
    // The worker is free again: the next request is answered.
    Reply fetched = server_->Get("/fetchcomponents_by_range.wcap?id=" + id +
                                 "&calid=alice&dtstart=20270101T000000Z&dtend=20270201T000000Z"
                                 "&fmt-out=text%2Fxml");
    EXPECT_EQ(fetched.head.substr(0, fetched.head.find("\r\n")), "HTTP/1.1 200 OK");
    // The January range covers the requested start on 4 January 2027, so a missing UID means that
    // nothing was stored, and not that the event lies outside the range.
    EXPECT_EQ(fetched.body.find(std::string("<UID>") + row.uid + "</UID>") != std::string::npos,
              row.stored)
        << fetched.body;
  }
}

}  // namespace
