// Text values over a real webfrontd on 127.0.0.1: what a store request carries is
// UTF-8 or refused, and request texts that reach a reply cannot change its form. A
// temporary instance with the store, both translators and a private slapd; libical
// parses every iCalendar reply and libxml2 every XML reply.
#include <libical/ical.h>
#include <libxml/parser.h>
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
using wcaptest::Value;

void FillStore(const std::string& instance) { wcaptest::WriteAliceCalendars(instance); }

// The libical parse of an iCalendar reply, NULL when it is not a calendar.
struct ICalendar {
  explicit ICalendar(const std::string& body) : cal(icalparser_parse_string(body.c_str())) {
    if (cal != nullptr && icalcomponent_isa(cal) != ICAL_VCALENDAR_COMPONENT) {
      icalcomponent_free(cal);
      cal = nullptr;
    }
  }
  ~ICalendar() {
    if (cal != nullptr) icalcomponent_free(cal);
  }
  ICalendar(const ICalendar&) = delete;
  ICalendar& operator=(const ICalendar&) = delete;
  icalcomponent* cal;
};

// The text of every element named name of an XML reply; false when libxml2 finds the
// reply not well formed.
bool XmlTexts(const std::string& body, const char* name, std::vector<std::string>* out) {
  xmlDocPtr doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), "reply.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return false;
  std::vector<xmlNodePtr> todo{xmlDocGetRootElement(doc)};
  while (!todo.empty()) {
    xmlNodePtr node = todo.back();
    todo.pop_back();
    for (xmlNodePtr c = node != nullptr ? node->children : nullptr; c != nullptr; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      todo.push_back(c);
      if (xmlStrcmp(c->name, BAD_CAST name) != 0) continue;
      xmlChar* text = xmlNodeGetContent(c);
      out->push_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
      xmlFree(text);
    }
  }
  xmlFreeDoc(doc);
  return true;
}

std::string Enc(const char* fmt) { return std::regex_replace(fmt, std::regex("/"), "%2F"); }

class TextTest : public wcaptest::Suite<TextTest> {
 protected:
  static void SetUpTestSuite() {
    wcaptest::Options opt;
    opt.name = "text";
    opt.timezones = "";
    opt.debug_log = false;
    opt.processes = 1;
    opt.threads = 8;
    StartServer("", opt, FillStore);
  }

  // A session id of alice's login.
  static std::string Login() {
    Reply r = server_->Get("/login.wcap?user=alice&password=alicepw&fmt-out=text%2Fxml");
    return Value(r.body, "X-QDMB-WCAP-SESSION-ID");
  }
  static std::string Fetch(const std::string& id, const char* command, const std::string& uid,
                           const char* fmt) {
    return server_->Get("/" + std::string(command) + ".wcap?id=" + id + "&calid=alice&uid=" + uid +
                        "&fmt-out=" + Enc(fmt))
        .body;
  }
};

constexpr const char* kWhen = "&dtstart=20231121T100000Z&dtend=20231121T110000Z";

// A store whose text arguments were not UTF-8 used to be stored, and its bytes came
// back raw in text/calendar. Such a store is refused with the argument error 60 and
// nothing is stored; UTF-8 text is kept byte for byte.
TEST_F(TextTest, StoreOfTextThatIsNotUtf8IsRefused) {
  std::string id = Login();
  ASSERT_EQ(id.size(), 32u);
  struct Row {
    const char* name;
    const char* command;  // storeevents or storetodos
    const char* fetch;
    std::string arguments;
  };
  const Row rows[] = {
      {"summary", "storeevents", "fetchevents_by_id", "&summary=x%C3%28y%FFz"},
      {"description", "storeevents", "fetchevents_by_id", "&summary=s&desc=d%FF"},
      {"location", "storeevents", "fetchevents_by_id", "&summary=s&location=%C0%AF"},
      {"attendee", "storeevents", "fetchevents_by_id", "&summary=s&attendees=PARTSTAT%3DACCEPTED%5E%ED%A0%80"},
      {"surrogate in categories", "storeevents", "fetchevents_by_id", "&summary=s&categories=%ED%A0%80"},
      {"todo summary", "storetodos", "fetchtodos_by_id", "&summary=%FE"},
  };
  int n = 0;
  for (const Row& row : rows) {
    for (const char* fmt : {"text/calendar", "text/xml"}) {
      SCOPED_TRACE(std::string(row.name) + " " + fmt);
      const std::string uid = "bad-text-" + std::to_string(++n);
      Reply r = server_->Get("/" + std::string(row.command) + ".wcap?id=" + id +
                             "&calid=alice&uid=" + uid + kWhen + row.arguments + "&fmt-out=" +
                             Enc(fmt));
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "60") << r.body;
      if (fmt[5] == 'x') {
        std::vector<std::string> ignored;
        EXPECT_TRUE(XmlTexts(r.body, "X-QDMB-WCAP-ERRNO", &ignored)) << r.body;
      } else {
        EXPECT_NE(ICalendar(r.body).cal, nullptr) << r.body;
      }
      std::string back = Fetch(id, row.fetch, uid, "text/calendar");
      EXPECT_EQ(back.find(uid), std::string::npos) << "nothing stored: " << back;
    }
  }
  EXPECT_NE(server_->Log().find("is not UTF-8"), std::string::npos);

  // UTF-8 text is stored and read back as it was sent.
  Reply ok = server_->Get("/storeevents.wcap?id=" + id + "&calid=alice&uid=good-text" + kWhen +
                          "&summary=caf%C3%A9%20%E2%82%AC%20%F0%9F%98%80&fmt-out=text%2Fcalendar");
  EXPECT_NE(ok.body.find("REQUEST-STATUS:2.0;"), std::string::npos) << ok.body;
  ICalendar cal(Fetch(id, "fetchevents_by_id", "good-text", "text/calendar"));
  ASSERT_NE(cal.cal, nullptr);
  icalcomponent* ev = icalcomponent_get_first_component(cal.cal, ICAL_VEVENT_COMPONENT);
  ASSERT_NE(ev, nullptr);
  EXPECT_STREQ(icalcomponent_get_summary(ev), "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80");
  server_->Get("/deleteevents_by_id.wcap?id=" + id + "&calid=alice&uid=good-text&rid=0&mod=1");
}

// verifyevents_by_ids lists the request's uids that name no event, through the reply
// printers, which wrote them unescaped: "</UID><x>" broke the XML reply and a line
// end added properties to the iCalendar one.
TEST_F(TextTest, RequestUidsCannotChangeTheVerifyReply) {
  std::string id = Login();
  ASSERT_EQ(id.size(), 32u);
  const std::string verify = "/verifyevents_by_ids.wcap?id=" + id + "&calid=alice&rid=0&uid=";
  const std::string markup = "a%3C%2FUID%3E%3Cx%3E%26%22b%FF";
  Reply x = server_->Get(verify + markup + "&fmt-out=text%2Fxml");
  std::vector<std::string> uids;
  ASSERT_TRUE(XmlTexts(x.body, "UID", &uids)) << x.body;
  ASSERT_EQ(uids.size(), 1u) << x.body;
  EXPECT_EQ(uids[0], "a</UID><x>&\"b?");
  std::vector<std::string> injected;
  ASSERT_TRUE(XmlTexts(x.body, "x", &injected));
  EXPECT_TRUE(injected.empty()) << x.body;

  Reply c = server_->Get(verify + markup + "&fmt-out=text%2Fcalendar");
  ICalendar cal(c.body);
  ASSERT_NE(cal.cal, nullptr) << c.body;
  icalcomponent* ev = icalcomponent_get_first_component(cal.cal, ICAL_VEVENT_COMPONENT);
  ASSERT_NE(ev, nullptr) << c.body;
  EXPECT_STREQ(icalcomponent_get_uid(ev), "a</UID><x>&\"b?");

  Reply lines = server_->Get(verify + "u%0D%0AX-EVIL:1&fmt-out=text%2Fcalendar");
  EXPECT_EQ(lines.body.find("\r\nX-EVIL"), std::string::npos) << lines.body;
  ICalendar refused(lines.body);
  ASSERT_NE(refused.cal, nullptr) << lines.body;
  ev = icalcomponent_get_first_component(refused.cal, ICAL_VEVENT_COMPONENT);
  ASSERT_NE(ev, nullptr) << lines.body;
  EXPECT_EQ(icalcomponent_get_uid(ev), nullptr) << "a uid with a line end is left out";
  Reply escaped = server_->Get(verify + "u%0D%0AX-EVIL:1&fmt-out=text%2Fxml");
  uids.clear();
  ASSERT_TRUE(XmlTexts(escaped.body, "UID", &uids)) << escaped.body;
  ASSERT_EQ(uids.size(), 1u) << escaped.body;
  EXPECT_EQ(uids[0], "u\r\nX-EVIL:1");
}

}  // namespace
