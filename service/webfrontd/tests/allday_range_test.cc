// All-day events around a week, stored and fetched over a real webfrontd: the days
// just before and after the week are not returned with it, in UTC and in zones west
// and east of it, in both reply formats.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "caldb.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "test_config.h"
#include "wcap_server.h"
#include "zrapi.h"

namespace {

using wcaptest::Server;
using wcaptest::Value;

// Calendar alice, empty.
void FillStore(const std::string& instance) {
  ovktest::TestConfig config;
  config.Set("local.instancedir", instance)
      .Set("caldb.berkeleydb.homedir.path", instance + "/db")
      .Set("caldb.serveralarms", "no");
  ASSERT_EQ(NS_OK, zrapi_init((instance + "/plugins").c_str()));
  ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
  ASSERT_EQ(0, caldb_OpenDB(0, 0, nullptr, nullptr));
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(0, caldb_NewCalProps(nullptr, "alice", &c));
  c->primaryowner = strdup("alice");
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
  caldb_FreeCalProps(&c);
  caldb_CloseDB(nullptr);
  zrapi_uninit();
}

class AllDayRange : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    slapd_ = new ovktest::Slapd();
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    server_ = new Server(*slapd_,
                         "service.http.numprocesses = \"1\"\nservice.http.maxthreads = \"4\"\n");
    FillStore(server_->path());
    server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete slapd_;
    slapd_ = nullptr;
  }

  static ovktest::Slapd* slapd_;
  static Server* server_;
};

ovktest::Slapd* AllDayRange::slapd_ = nullptr;
Server* AllDayRange::server_ = nullptr;

TEST_F(AllDayRange, DaysNextToTheWeekAreNotReturned) {
  const std::string id =
      Value(server_->Get("/login.wcap?user=alice&password=alicepw&fmt-out=text%2Fxml").body,
            "X-QDMB-WCAP-SESSION-ID");
  ASSERT_EQ(id.size(), 32u);
  // The week of Monday 2027-07-26, its days stored and read in one zone.
  struct Day {
    const char* name;
    const char* date;
    const char* next;
    bool in;
  } const days[] = {
      {"sunday-before", "20270725", "20270726", false},
      {"monday", "20270726", "20270727", true},
      {"sunday", "20270801", "20270802", true},
      {"monday-after", "20270802", "20270803", false},
  };
  const char* const zones[] = {"UTC", "America/New_York", "Europe/Paris"};
  for (const char* zone : zones) {
    std::string tz = zone;
    for (size_t p; (p = tz.find('/')) != std::string::npos;) tz.replace(p, 1, "%2F");
    for (const Day& d : days) {
      webtest::Reply r = server_->Get(
          "/storeevents.wcap?id=" + id + "&calid=alice&uid=" + zone + "-" + d.name +
          "&isAllDay=1&dtstart=" + d.date + "&dtend=" + d.next + "&tzid=" + tz +
          "&summary=" + d.name + "&fmt-out=text%2Fxml");
      ASSERT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "0") << zone << " " << d.name << r.body;
    }
    for (const char* fmt : {"text%2Fcalendar", "text%2Fxml"}) {
      SCOPED_TRACE(std::string(zone) + " " + fmt);
      webtest::Reply r = server_->Get("/fetchcomponents_by_range.wcap?id=" + id +
                                      "&calid=alice&dtstart=20270726T000000"
                                      "&dtend=20270802T000000&tzid=" +
                                      tz + "&fmt-out=" + fmt);
      ASSERT_EQ(r.status, 200) << r.head;
      for (const Day& d : days) {
        std::string uid = std::string(zone) + "-" + d.name;
        EXPECT_EQ(r.body.find(uid + "\r\n") != std::string::npos ||
                      r.body.find(uid + "</UID>") != std::string::npos,
                  d.in)
            << uid << "\n"
            << r.body;
      }
    }
  }
}

}  // namespace
