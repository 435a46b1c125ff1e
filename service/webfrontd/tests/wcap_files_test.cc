// Calendar management, uploads, import and export over a real webfrontd on 127.0.0.1:
// a temporary instance with the store, the iCalendar and XML translators and a private
// slapd; the directory is read back with the fixture's search, exported calendars with
// libical.
#include <libical/ical.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calargs.h"
#include "caldb.h"
#include "httpclient.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "wcap_server.h"

namespace {

using namespace std::chrono_literals;
using webtest::Reply;
using wcaptest::Header;
using wcaptest::ParsesAsXml;
using wcaptest::Server;
using wcaptest::Value;

constexpr const char* kAliceDn = "uid=alice,ou=People,o=orvalen";
// A calendar whose id no created calendar can have.
constexpr const char* kOddCalid = "alice$odd";

// Writes calendars alice and kOddCalid, owned by alice, into the store of db/.
void FillStore(const std::string& instance) {
  wcaptest::WriteAliceCalendars(instance, {"alice", kOddCalid});
}

constexpr const char* kBoundary = "----FormBoundary7MA4YWxkTrZu0gW";

// One file part of a multipart/form-data body.
std::string Multipart(const std::string& file_name, const std::string& content,
                      const std::string& boundary = kBoundary) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
         file_name + "\"\r\nContent-Type: text/calendar\r\n\r\n" + content + "\r\n--" + boundary +
         "--\r\n";
}
std::string MultipartType(const std::string& boundary = kBoundary) {
  return "multipart/form-data; boundary=" + boundary;
}

// Every value of an XML element of a body.
std::set<std::string> Values(const std::string& body, const std::string& name) {
  std::set<std::string> out;
  std::regex re("<" + name + ">([^<]*)</" + name + ">");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), re); it != std::sregex_iterator();
       ++it)
    out.insert((*it)[1].str());
  return out;
}

// The values of one attribute of alice's entry.
std::set<std::string> Directory(ovktest::Slapd& slapd, const std::string& attribute) {
  std::string ldif = slapd.Search(kAliceDn, "(objectClass=*)", "base", attribute);
  std::set<std::string> out;
  std::regex re("(^|\n)" + attribute + ": ([^\n]*)");
  for (auto it = std::sregex_iterator(ldif.begin(), ldif.end(), re); it != std::sregex_iterator();
       ++it)
    out.insert((*it)[2].str());
  return out;
}

std::string Scrambled(const std::string& name) {
  std::string in = name;
  in.resize(64, '\0');
  char buffer[65] = {0};
  char* out = buffer;
  cal_parseutil_dumbEnCrypt(in.c_str(), &out, 64);
  return buffer;
}

std::string Unscrambled(const std::string& name) {
  std::string in = name;
  in.resize(64, '\0');
  char buffer[65] = {0};
  char* out = buffer;
  cal_parseutil_dumbDeCrypt(in.c_str(), &out, 64);
  return buffer;
}

std::string UrlEncode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// The events a test imports: a single event with attendees and an alarm, a weekly
// series, an all-day event.
const char* kEvents =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//files//EN\r\n"
    "BEGIN:VEVENT\r\nUID:single-1\r\nDTSTAMP:20240101T000000Z\r\n"
    "DTSTART:20240305T140000Z\r\nDTEND:20240305T150000Z\r\nSUMMARY:Budget review\r\n"
    "LOCATION:Room 204\r\n"
    "ORGANIZER;CN=Alice:mailto:alice@orvalen.test\r\n"
    "ATTENDEE;CN=Dan;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;RSVP=TRUE:mailto:dan@perf.invalid\r\n"
    "ATTENDEE;CN=Eve;ROLE=OPT-PARTICIPANT;PARTSTAT=DECLINED:mailto:eve@perf.invalid\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Budget review\r\nTRIGGER:-PT15M\r\n"
    "END:VALARM\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:weekly-1\r\nDTSTAMP:20240101T000000Z\r\n"
    "DTSTART:20240108T090000Z\r\nDTEND:20240108T093000Z\r\nSUMMARY:Stand-up\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=10;BYDAY=MO\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:allday-1\r\nDTSTAMP:20240101T000000Z\r\n"
    "DTSTART;VALUE=DATE:20240412\r\nDTEND;VALUE=DATE:20240413\r\nSUMMARY:Holiday\r\n"
    "END:VEVENT\r\nEND:VCALENDAR\r\n";

// What an event means, by uid (and recurrence id): times, texts, rule, attendees and
// alarm times.
std::map<std::string, std::string> Meaning(const std::string& text) {
  std::map<std::string, std::string> out;
  icalcomponent* cal = icalparser_parse_string(text.c_str());
  if (cal == nullptr) return out;
  for (icalcomponent* e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
       e != nullptr; e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
    icaltimetype start = icalcomponent_get_dtstart(e);
    icaltimetype end = icalcomponent_get_dtend(e);
    time_t t0 = icaltime_as_timet_with_zone(start, icaltimezone_get_utc_timezone());
    std::string m = std::string(icaltime_as_ical_string(start)) + " " +
                    icaltime_as_ical_string(end) + " " +
                    (icalcomponent_get_summary(e) ? icalcomponent_get_summary(e) : "") + " " +
                    (icalcomponent_get_location(e) ? icalcomponent_get_location(e) : "");
    if (icalproperty* r = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY)) {
      struct icalrecurrencetype rule = icalproperty_get_rrule(r);
      m += std::string(" RRULE=") + icalrecurrencetype_as_string(&rule);
    }
    std::set<std::string> attendees;
    for (icalproperty* a = icalcomponent_get_first_property(e, ICAL_ATTENDEE_PROPERTY);
         a != nullptr; a = icalcomponent_get_next_property(e, ICAL_ATTENDEE_PROPERTY)) {
      icalparameter* ps = icalproperty_get_first_parameter(a, ICAL_PARTSTAT_PARAMETER);
      attendees.insert(std::string(icalproperty_get_attendee(a)) + "/" +
                       (ps ? icalparameter_as_ical_string(ps) : "-"));
    }
    for (const std::string& a : attendees) m += " " + a;
    for (icalcomponent* al = icalcomponent_get_first_component(e, ICAL_VALARM_COMPONENT);
         al != nullptr; al = icalcomponent_get_next_component(e, ICAL_VALARM_COMPONENT)) {
      icalproperty* tp = icalcomponent_get_first_property(al, ICAL_TRIGGER_PROPERTY);
      if (tp == nullptr) continue;
      icaltriggertype trig = icalproperty_get_trigger(tp);
      time_t at = icaltime_is_null_time(trig.time)
                      ? t0 + icaldurationtype_as_int(trig.duration)
                      : icaltime_as_timet_with_zone(trig.time, icaltimezone_get_utc_timezone());
      m += " alarm@" + std::to_string(at);
    }
    // An instance of a series is known by its uid and recurrence id.
    struct icaltimetype rid = icalcomponent_get_recurrenceid(e);
    std::string key = icalcomponent_get_uid(e);
    if (!icaltime_is_null_time(rid)) key += std::string(" ") + icaltime_as_ical_string(rid);
    out[key] = m;
  }
  icalcomponent_free(cal);
  return out;
}

class WcapFilesTest : public wcaptest::Suite<WcapFilesTest> {
 protected:
  static void SetUpTestSuite() {
    wcaptest::Options opt;
    opt.name = "wcapfiles";
    opt.timezones = "";
    opt.processes = 1;
    opt.threads = 8;
    // Exports of the whole calendar come in parts of one component (a series whole).
    StartServer("service.wcap.allowcreatecalendars = \"yes\"\n"
                "service.wcap.allowdeletecalendars = \"yes\"\n"
                "calstore.export.partsize = \"1\"\n",
                opt, FillStore);
  }

  static std::string Login(const char* query = "user=alice&password=alicepw") {
    Reply r = server_->Get(std::string("/login.wcap?") + query + "&fmt-out=text%2Fxml");
    return Value(r.body, "X-QDMB-WCAP-SESSION-ID");
  }

  static std::string SessionDir(const std::string& id) {
    return server_->path() + "/http/attachments/" + id;
  }

  // Uploads content; the client name from the answer page.
  static std::string Upload(const std::string& id, const std::string& content, Reply* reply) {
    *reply = server_->PostRaw("/upload_file.wcap?id=" + id, MultipartType(),
                              Multipart("events.ics", content));
    std::smatch m;
    std::regex re("var uniquefilename='([^']*)'");
    return std::regex_search(reply->body, m, re) ? m[1].str() : "";
  }
};

TEST_F(WcapFilesTest, CalendarListsFollowCreateSubscribeAndDelete) {
  std::string id = Login();
  ASSERT_EQ(id.size(), 32u);
  Reply created = server_->Get("/createcalendar.wcap?id=" + id +
                               "&calid=Work&set_calprops=1&name=Work&fmt-out=text%2Fxml");
  EXPECT_EQ(Value(created.body, "X-QDMB-WCAP-ERRNO"), "0") << created.body;
  EXPECT_NE(created.body.find("alice:Work"), std::string::npos) << created.body;
  EXPECT_TRUE(Directory(*slapd_, "ovkCalendarOwned").count("alice:Work$Work"));

  Reply owned = server_->Get("/list.wcap?id=" + id + "&fmt-out=text%2Fxml");
  EXPECT_EQ(Value(owned.body, "X-QDMB-WCAP-ERRNO"), "0") << owned.body;
  EXPECT_TRUE(Values(owned.body, "X-V9RX-CALPROPS-OWNED-CALENDAR").count("alice:Work$Work"))
      << owned.body;

  Reply ical = server_->Get("/list.wcap?id=" + id);
  EXPECT_NE(ical.body.find("\r\nX-V9RX-CALPROPS-OWNED-CALENDAR:alice:Work$Work\r\n"),
            std::string::npos)
      << ical.body;
  EXPECT_EQ(Value(ical.body, "X-QDMB-WCAP-ERRNO"), "0") << ical.body;

  Reply sub = server_->Get("/subscribe_calendars.wcap?id=" + id +
                           "&calid=alice:Work&fmt-out=text%2Fxml");
  EXPECT_EQ(Value(sub.body, "X-QDMB-WCAP-ERRNO"), "0") << sub.body;
  Reply subscribed = server_->Get("/list_subscribed.wcap?id=" + id + "&fmt-out=text%2Fxml");
  std::set<std::string> listed = Values(subscribed.body, "X-V9RX-CALPROPS-SUBSCRIBED-CALENDAR");
  EXPECT_TRUE(listed.count("alice:Work$Work")) << subscribed.body;
  EXPECT_TRUE(listed.count("alice$Alice Archer")) << subscribed.body;
  EXPECT_EQ(Directory(*slapd_, "ovkSubscribed"),
            (std::set<std::string>{"alice$Alice Archer", "alice:Work$Work"}));

  // A calendar that does not exist stops the subscription before anything is written.
  Reply missing = server_->Get("/subscribe_calendars.wcap?id=" + id +
                               "&calid=alice;alice:Nowhere&fmt-out=text%2Fxml");
  EXPECT_EQ(Value(missing.body, "X-QDMB-WCAP-ERRNO"), "29") << missing.body;
  EXPECT_EQ(Directory(*slapd_, "ovkSubscribed"),
            (std::set<std::string>{"alice$Alice Archer", "alice:Work$Work"}));

  Reply unsub = server_->Get("/unsubscribe_calendars.wcap?id=" + id +
                             "&calid=alice:Work&fmt-out=text%2Fxml");
  EXPECT_EQ(Value(unsub.body, "X-QDMB-WCAP-ERRNO"), "0") << unsub.body;
  EXPECT_EQ(Directory(*slapd_, "ovkSubscribed"), (std::set<std::string>{"alice$Alice Archer"}));

  Reply deleted = server_->Get("/deletecalendar.wcap?id=" + id +
                               "&calid=alice:Work&fmt-out=text%2Fxml");
  EXPECT_EQ(Value(deleted.body, "X-QDMB-WCAP-ERRNO"), "0") << deleted.body;
  Reply after = server_->Get("/list.wcap?id=" + id + "&fmt-out=text%2Fxml");
  EXPECT_EQ(Values(after.body, "X-V9RX-CALPROPS-OWNED-CALENDAR").count("alice:Work$Work"), 0u)
      << after.body;
}

TEST_F(WcapFilesTest, CreateWithoutPropertiesRecordsTheIdAndADollarSign) {
  std::string id = Login();
  Reply created = server_->Get("/createcalendar.wcap?id=" + id + "&calid=Plain&name=Ignored");
  EXPECT_EQ(Value(created.body, "X-QDMB-WCAP-ERRNO"), "0") << created.body;
  std::set<std::string> owned = Directory(*slapd_, "ovkCalendarOwned");
  EXPECT_TRUE(owned.count("alice:Plain$"));
  EXPECT_FALSE(owned.count("alice:Plain$Ignored"));
}

TEST_F(WcapFilesTest, ListCommandsRefuseAnonymousAndOtherUsers) {
  std::string alice = Login();
  const std::string anonymous = "0";  // the anonymous session
  struct Row {
    const char* name;
    std::string target;
    const char* errno_text;
  };
  const Row rows[] = {
      {"list by anonymous", "/list.wcap?id=" + anonymous, "75"},
      {"list_subscribed by anonymous", "/list_subscribed.wcap?id=" + anonymous, "75"},
      {"subscribe by anonymous", "/subscribe_calendars.wcap?calid=alice&id=" + anonymous, "75"},
      {"list of another user", "/list.wcap?userid=bob&id=" + alice, "76"},
      {"unsubscribe for another user",
       "/unsubscribe_calendars.wcap?userid=bob&calid=alice&id=" + alice, "76"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply r = server_->Get(row.target + "&fmt-out=text%2Fxml");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), row.errno_text) << r.body;
  }
}

TEST_F(WcapFilesTest, SubscribingAnIdNoCalendarMayHaveIsRefused) {
  std::string id = Login();
  std::set<std::string> before = Directory(*slapd_, "ovkSubscribed");
  Reply r = server_->Get("/subscribe_calendars.wcap?id=" + id + "&calid=" + UrlEncode(kOddCalid) +
                         "&fmt-out=text%2Fxml");
  EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "29") << r.body;
  EXPECT_EQ(Directory(*slapd_, "ovkSubscribed"), before);
}

TEST_F(WcapFilesTest, UploadThenWriteFileImportsItsEvents) {
  std::string id = Login();
  Reply page;
  std::string client = Upload(id, kEvents, &page);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(Header(page, "Content-type"), "text/html; charset=UTF-8");
  EXPECT_NE(page.body.find("var filename='events.ics'\n"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("parent.uploadCB()\n</script></head></html>\n"), std::string::npos);
  ASSERT_EQ(client.size(), 64u) << page.body;
  std::string unique = Unscrambled(client);
  EXPECT_TRUE(std::regex_match(unique, std::regex("[0-9a-f]{64}"))) << unique;
  std::string file = SessionDir(id) + "/" + unique;
  struct stat st;
  ASSERT_EQ(0, stat(file.c_str(), &st)) << file;
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "only the service reads uploads";
  EXPECT_EQ(ovktest::ReadFile(file), kEvents);

  Reply imported = server_->Get("/write_file.wcap?id=" + id + "&calid=alice&uniquefilename=" +
                                UrlEncode(client) + "&fmt-out=text%2Fxml");
  EXPECT_EQ(Value(imported.body, "X-QDMB-WCAP-ERRNO"), "0") << imported.body;
  EXPECT_FALSE(std::filesystem::exists(file)) << "imported files are deleted";
  Reply events = server_->Get("/fetchcomponents_by_range.wcap?id=" + id +
                              "&calid=alice&dtstart=20240301T000000Z&dtend=20240310T000000Z");
  EXPECT_NE(events.body.find("single-1"), std::string::npos) << events.body;

  Reply again = server_->Get("/write_file.wcap?id=" + id + "&calid=alice&uniquefilename=" +
                             UrlEncode(client) + "&fmt-out=text%2Fxml");
  EXPECT_EQ(Value(again.body, "X-QDMB-WCAP-ERRNO"), "35") << "the file is gone: " << again.body;
}

TEST_F(WcapFilesTest, UploadAnswerPageEscapesTheClientsFileName) {
  std::string id = Login();
  Reply page = server_->PostRaw("/upload_file.wcap?id=" + id, MultipartType(),
                                Multipart("a'</script><script>x()</script>.ics", kEvents));
  EXPECT_EQ(page.status, 200);
  size_t scripts = 0;
  for (size_t at = page.body.find("</script>"); at != std::string::npos;
       at = page.body.find("</script>", at + 1))
    scripts++;
  EXPECT_EQ(scripts, 1u) << page.body;
  // The generated unique name may end in "a" before its closing quote: look for the
  // client's name with what follows it.
  EXPECT_EQ(page.body.find("a'</"), std::string::npos) << page.body;
}

TEST_F(WcapFilesTest, EmptyUploadAnswersSizeZeroWhateverTheBoundary) {
  std::string id = Login();
  for (const char* boundary : {kBoundary, "XyZ"}) {
    SCOPED_TRACE(boundary);
    Reply page = server_->PostRaw("/upload_file.wcap?id=" + id, MultipartType(boundary),
                                  Multipart("events.ics", "", boundary));
    EXPECT_NE(page.body.find("var size=0\n"), std::string::npos) << page.body;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(page.body, m, std::regex("var uniquefilename='([^']*)'")));
    std::string file = SessionDir(id) + "/" + Unscrambled(m[1].str());
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(ovktest::ReadFile(file), "");
  }
}

TEST_F(WcapFilesTest, UploadFromTheAnonymousSessionAnswersLoginFailed) {
  const std::string anonymous = "0";
  Reply page = server_->PostRaw("/upload_file.wcap?id=" + anonymous, MultipartType(),
                                Multipart("events.ics", kEvents));
  EXPECT_EQ(Value(page.body, "X-QDMB-WCAP-ERRNO"), "1") << page.body;
  EXPECT_EQ(Header(page, "Content-type"), "text/calendar; charset=UTF-8");
}

TEST_F(WcapFilesTest, UploadedNameOutsideTheSessionDirectoryIsRefused) {
  std::string id = Login();
  Reply page;
  Upload(id, kEvents, &page);  // the session's directory exists
  // "../../x" from the session's directory is the attachment base's parent entry.
  const std::string planted = server_->path() + "/http/x";
  ovktest::WriteFile(planted,
                     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:planted-1\r\n"
                     "DTSTART:20240305T100000Z\r\nDTEND:20240305T110000Z\r\nSUMMARY:Planted\r\n"
                     "END:VEVENT\r\nEND:VCALENDAR\r\n",
                     0644);
  Server::ChownToService(planted);
  struct Row {
    const char* name;
    std::string client;
  };
  const Row rows[] = {
      {"scrambled as the server scrambles", Scrambled("../../x")},
      {"as it is", "../../x"},
      {"a unique name with a tail", Scrambled(std::string(64, 'a')) + "/../../x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply r = server_->Get("/write_file.wcap?id=" + id + "&calid=alice&uniquefilename=" +
                           UrlEncode(row.client) + "&fmt-out=text%2Fxml");
    EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "35") << r.body;
    EXPECT_TRUE(std::filesystem::exists(planted)) << "nothing outside the directory is deleted";
  }
  Reply events = server_->Get("/fetchcomponents_by_range.wcap?id=" + id +
                              "&calid=alice&dtstart=20240301T000000Z&dtend=20240310T000000Z");
  EXPECT_EQ(events.body.find("planted-1"), std::string::npos) << events.body;
}

TEST_F(WcapFilesTest, ImportThenExportGivesTheSameEvents) {
  std::string id = Login();
  Reply created = server_->Get("/createcalendar.wcap?id=" + id + "&calid=Trip");
  ASSERT_EQ(Value(created.body, "X-QDMB-WCAP-ERRNO"), "0") << created.body;
  Reply imported = server_->PostRaw("/import.wcap?id=" + id + "&calid=alice:Trip&fmt-out=text%2Fxml",
                                    MultipartType(), Multipart("trip.ics", kEvents));
  EXPECT_EQ(imported.status, 200);
  EXPECT_EQ(Value(imported.body, "X-QDMB-WCAP-ERRNO"), "0") << imported.body;
  EXPECT_EQ(Value(imported.body, "FILENAME"), "trip.ics") << imported.body;
  EXPECT_NE(Value(imported.body, "SIZE"), "0") << imported.body;

  Reply exported = server_->Post("/export.wcap",
                                 "id=" + id + "&calid=alice%3ATrip&content-out=text%2Fcalendar");
  EXPECT_EQ(exported.head.substr(0, exported.head.find("\r\n")), "HTTP/1.1 200");
  EXPECT_EQ(Header(exported, "Content-type"), "text/calendar2");
  EXPECT_EQ(Header(exported, "Content-disposition"), "attachment; filename=\"export.ics\"");
  EXPECT_EQ(Header(exported, "Content-length"), std::to_string(exported.body.size()));
  std::map<std::string, std::string> want = Meaning(kEvents);
  ASSERT_EQ(want.size(), 3u);
  // The series' master as it was given: none of its ten Monday occurrences changed.
  EXPECT_EQ(Meaning(exported.body), want) << exported.body;

  Reply csv = server_->Post("/export.wcap", "id=" + id + "&calid=alice%3ATrip");
  EXPECT_EQ(Header(csv, "Content-type"), "text/csv");
  EXPECT_EQ(Header(csv, "Content-disposition"), "attachment; filename=\"export.csv\"");
}

// A weekly series with one moved and one deleted occurrence, and a task with only a due
// time: the export holds the master with its rule and exception date, one override for
// the moved occurrence and the task as it was given; imported into another calendar and
// exported again it gives the same components.
TEST_F(WcapFilesTest, ExportWritesMastersAndOneOverridePerChangedInstance) {
  const std::string file =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//files//EN\r\n"
      "BEGIN:VEVENT\r\nUID:wk\r\nDTSTAMP:20240101T000000Z\r\n"
      "DTSTART:20240108T090000Z\r\nDTEND:20240108T093000Z\r\nSUMMARY:Stand-up\r\n"
      "RRULE:FREQ=WEEKLY;COUNT=4\r\nEXDATE:20240122T090000Z\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:wk\r\nDTSTAMP:20240101T000000Z\r\n"
      "RECURRENCE-ID:20240115T090000Z\r\nDTSTART:20240115T100000Z\r\n"
      "DTEND:20240115T103000Z\r\nSUMMARY:Stand-up moved\r\nEND:VEVENT\r\n"
      "BEGIN:VTODO\r\nUID:due-only\r\nDTSTAMP:20240101T000000Z\r\nDUE:20240301T120000Z\r\n"
      "SUMMARY:Report\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
  std::string id = Login();
  auto round = [&](const char* name, const std::string& content) {
    Reply created = server_->Get("/createcalendar.wcap?id=" + id + "&calid=" + name);
    EXPECT_EQ(Value(created.body, "X-QDMB-WCAP-ERRNO"), "0") << created.body;
    Reply imported = server_->PostRaw("/import.wcap?id=" + id + "&calid=alice:" + name +
                                          "&fmt-out=text%2Fxml",
                                      MultipartType(), Multipart("series.ics", content));
    EXPECT_EQ(Value(imported.body, "X-QDMB-WCAP-ERRNO"), "0") << imported.body;
    return server_->Post("/export.wcap", "id=" + id + "&calid=alice%3A" + name +
                                             "&content-out=text%2Fcalendar")
        .body;
  };
  const std::string exported = round("Series", file);
  std::map<std::string, std::string> want = Meaning(file);
  ASSERT_EQ(want.size(), 2u);
  EXPECT_EQ(Meaning(exported), want) << "the master and the moved occurrence only: " << exported;
  EXPECT_NE(exported.find("EXDATE:20240122T090000Z"), std::string::npos) << exported;

  // The task comes back as given: a due time and no start.
  icalcomponent* cal = icalparser_parse_string(exported.c_str());
  ASSERT_NE(cal, nullptr) << exported;
  icalcomponent* todo = icalcomponent_get_first_component(cal, ICAL_VTODO_COMPONENT);
  ASSERT_NE(todo, nullptr) << exported;
  EXPECT_STREQ(icalcomponent_get_uid(todo), "due-only");
  EXPECT_EQ(icalcomponent_get_first_property(todo, ICAL_DTSTART_PROPERTY), nullptr) << exported;
  EXPECT_FALSE(icaltime_is_null_time(icalcomponent_get_due(todo)));
  EXPECT_EQ(exported.find("19700101"), std::string::npos) << exported;
  EXPECT_EQ(icalcomponent_get_next_component(cal, ICAL_VTODO_COMPONENT), nullptr);
  icalcomponent_free(cal);

  // A range over the moved occurrence alone: its series and its override.
  const std::string ranged =
      server_->Post("/export.wcap", "id=" + id +
                                        "&calid=alice%3ASeries&dtstart=20240115T000000Z"
                                        "&dtend=20240116T000000Z&content-out=text%2Fcalendar")
          .body;
  std::map<std::string, std::string> in_range = Meaning(ranged);
  EXPECT_EQ(in_range.count("wk 20240115T090000Z"), 1u) << ranged;
  EXPECT_EQ(in_range.size(), 2u) << ranged;

  const std::string again = round("Again", exported);
  EXPECT_EQ(Meaning(again), want) << again;
  EXPECT_EQ(again.find("DTSTART:20240301T120000Z"), std::string::npos) << again;
}

// Two calendars, each with a series and its moved occurrence, single events and tasks,
// exported together in parts: the events of the first calendar, those of the second,
// then the tasks in the same order, and one error number per calendar before the end.
TEST_F(WcapFilesTest, AnExportOfTwoCalendarsInPartsKeepsTheOrderOfAWholeOne) {
  std::string id = Login();
  for (const std::string name : {"PartsA", "PartsB"}) {
    std::string file =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//files//EN\r\n"
        "BEGIN:VEVENT\r\nUID:" + name + "-wk\r\nDTSTAMP:20240101T000000Z\r\n"
        "DTSTART:20240108T090000Z\r\nDTEND:20240108T093000Z\r\nSUMMARY:Stand-up\r\n"
        "RRULE:FREQ=WEEKLY;COUNT=3\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:" + name + "-wk\r\nDTSTAMP:20240101T000000Z\r\n"
        "RECURRENCE-ID:20240115T090000Z\r\nDTSTART:20240115T100000Z\r\n"
        "DTEND:20240115T103000Z\r\nSUMMARY:Stand-up moved\r\nEND:VEVENT\r\n";
    for (const char* n : {"1", "2", "3"})
      file += "BEGIN:VEVENT\r\nUID:" + name + "-single-" + n + "\r\nDTSTAMP:20240101T000000Z\r\n"
              "DTSTART:2024030" + n + "T100000Z\r\nSUMMARY:Single\r\nEND:VEVENT\r\n"
              "BEGIN:VTODO\r\nUID:" + name + "-task-" + n + "\r\nDTSTAMP:20240101T000000Z\r\n"
              "DUE:2024040" + n + "T120000Z\r\nSUMMARY:Task\r\nEND:VTODO\r\n";
    file += "END:VCALENDAR\r\n";
    Reply created = server_->Get("/createcalendar.wcap?id=" + id + "&calid=" + name);
    ASSERT_EQ(Value(created.body, "X-QDMB-WCAP-ERRNO"), "0") << created.body;
    Reply imported = server_->PostRaw("/import.wcap?id=" + id + "&calid=alice:" + name +
                                          "&fmt-out=text%2Fxml",
                                      MultipartType(), Multipart("parts.ics", file));
    ASSERT_EQ(Value(imported.body, "X-QDMB-WCAP-ERRNO"), "0") << imported.body;
  }
  Reply exported = server_->Post("/export.wcap", "id=" + id +
                                                     "&calid=alice%3APartsA%3Balice%3APartsB"
                                                     "&content-out=text%2Fcalendar");
  const std::string& body = exported.body;
  EXPECT_EQ(Header(exported, "Content-length"), std::to_string(body.size()));
  // The runs of components by kind and calendar, in the order written.
  std::vector<std::string> runs;
  std::set<std::string> stamps;
  int components = 0;
  for (size_t at = body.find("BEGIN:V"); at != std::string::npos;
       at = body.find("BEGIN:V", at + 1)) {
    const std::string kind = body.substr(at + 7, body.find("\r\n", at) - at - 7);
    if (kind != "EVENT" && kind != "TODO") continue;
    components++;
    const size_t uid = body.find("UID:", at) + 4;
    const std::string run = kind + " " + body.substr(uid, 6);
    if (runs.empty() || runs.back() != run) runs.push_back(run);
    const size_t stamp = body.find("DTSTAMP:", at) + 8;
    stamps.insert(body.substr(stamp, body.find("\r\n", stamp) - stamp));
  }
  EXPECT_EQ(runs, (std::vector<std::string>{"EVENT PartsA", "EVENT PartsB", "TODO PartsA",
                                            "TODO PartsB"}))
      << body;
  EXPECT_EQ(components, 2 * (2 + 3 + 3)) << body;
  EXPECT_EQ(stamps.size(), 1u) << "one time stamp for the reply: " << body;
  const std::string tail =
      "END:VTODO\r\nX-QDMB-WCAP-ERRNO:0\r\nX-QDMB-WCAP-ERRNO:0\r\nEND:VCALENDAR\r\n";
  EXPECT_EQ(body.rfind(tail), body.size() - tail.size()) << body;
  EXPECT_EQ(Meaning(body).size(), 2u * (2 + 3)) << "the events read back: " << body;
}

// A calendar the session cannot read, among others exported in parts, gives its error
// number in its place and none of its components; the readable ones are written whole.
TEST_F(WcapFilesTest, AnExportInPartsWritesNothingOfACalendarItCannotRead) {
  std::string alice = Login();
  std::string bob = Login("user=bob&password=bobpw");
  ASSERT_EQ(bob.size(), 32u);
  const std::string anonymous = "0";
  std::string file =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//files//EN\r\n"
      "BEGIN:VEVENT\r\nUID:Mixed-wk\r\nDTSTAMP:20240101T000000Z\r\n"
      "DTSTART:20240108T090000Z\r\nDTEND:20240108T093000Z\r\nSUMMARY:Stand-up\r\n"
      "RRULE:FREQ=WEEKLY;COUNT=3\r\nEND:VEVENT\r\n";
  for (const char* n : {"1", "2"})
    file += std::string("BEGIN:VEVENT\r\nUID:Mixed-single-") + n +
            "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:2024030" + n +
            "T100000Z\r\nSUMMARY:Single\r\nEND:VEVENT\r\nBEGIN:VTODO\r\nUID:Mixed-task-" + n +
            "\r\nDTSTAMP:20240101T000000Z\r\nDUE:2024040" + n +
            "T120000Z\r\nSUMMARY:Task\r\nEND:VTODO\r\n";
  file += "END:VCALENDAR\r\n";
  for (const std::string name : {"Mixed", "Mixed2"}) {
    Reply created = server_->Get("/createcalendar.wcap?id=" + alice + "&calid=" + name);
    ASSERT_EQ(Value(created.body, "X-QDMB-WCAP-ERRNO"), "0") << created.body;
    Reply imported = server_->PostRaw("/import.wcap?id=" + alice + "&calid=alice:" + name +
                                          "&fmt-out=text%2Fxml",
                                      MultipartType(), Multipart("mixed.ics", file));
    ASSERT_EQ(Value(imported.body, "X-QDMB-WCAP-ERRNO"), "0") << imported.body;
  }

  struct Row {
    const char* name;
    std::string session;
    const char* calids;
    std::vector<std::string> errnos;  // one per calendar, in the order asked
    int components;                   // VEVENT and VTODO written
  };
  const Row rows[] = {
      {"an unknown calendar between two readable ones", alice,
       "alice%3AMixed%3Balice%3ANoSuch%3Balice%3AMixed2", {"0", "29", "0"}, 2 * (3 + 2)},
      {"the anonymous session", anonymous, "alice%3AMixed", {"28"}, 0},
      {"another user's session", bob, "alice%3AMixed", {"28"}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply r = server_->Post("/export.wcap", "id=" + row.session + "&calid=" + row.calids +
                                                "&content-out=text%2Fcalendar");
    const std::string& body = r.body;
    EXPECT_EQ(Header(r, "Content-length"), std::to_string(body.size()));
    // The error numbers just before the end, in order.
    std::vector<std::string> lines;
    for (size_t at = 0, next; (next = body.find("\r\n", at)) != std::string::npos; at = next + 2)
      lines.push_back(body.substr(at, next - at));
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.back(), "END:VCALENDAR") << body;
    const std::string key = "X-QDMB-WCAP-ERRNO:";
    std::vector<std::string> errnos;
    for (size_t i = lines.size() - 1; i-- > 0 && lines[i].compare(0, key.size(), key) == 0;)
      errnos.insert(errnos.begin(), lines[i].substr(key.size()));
    EXPECT_EQ(errnos, row.errnos) << body;
    int components = 0;
    for (const std::string& line : lines)
      components += line == "BEGIN:VEVENT" || line == "BEGIN:VTODO";
    EXPECT_EQ(components, row.components) << body;
  }
}

TEST_F(WcapFilesTest, ExportHeadersTakeNoLineBreakFromTheRequest) {
  std::string id = Login();
  Reply r = server_->Post("/export.wcap", "id=" + id +
                                              "&calid=alice&content-out=" +
                                              UrlEncode("text/plain\r\nSet-Cookie: stolen=1"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.head.find("\r\nSet-Cookie"), std::string::npos) << r.head;
  EXPECT_EQ(Header(r, "Content-type"), "text/plain");
}

TEST_F(WcapFilesTest, ImportErrors) {
  std::string id = Login();
  const std::string anonymous = "0";
  struct Row {
    const char* name;
    std::string session;
    std::string content_type;
    std::string body;
    const char* errno_text;
    const char* size;
  };
  const Row rows[] = {
      {"no boundary in the Content-Type", id, "multipart/form-data",
       Multipart("trip.ics", kEvents), "77", nullptr},
      {"content not followed by the boundary", id, MultipartType(),
       std::string("--") + kBoundary +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"t.ics\"\r\n\r\n" +
           kEvents,
       "77", nullptr},
      {"an empty part", id, MultipartType(), Multipart("trip.ics", ""), "35", "0"},
      {"the anonymous session", anonymous, MultipartType(), Multipart("trip.ics", kEvents), "1",
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply r = server_->PostRaw("/import.wcap?id=" + row.session + "&calid=alice&fmt-out=text%2Fxml",
                               row.content_type, row.body);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), row.errno_text) << r.body;
    if (row.size != nullptr) {
      EXPECT_EQ(Value(r.body, "SIZE"), row.size) << r.body;
    }
  }
  Reply no_boundary = server_->PostRaw("/import.wcap?id=" + id + "&calid=alice&fmt-out=text%2Fxml",
                                       "multipart/form-data", Multipart("trip.ics", kEvents));
  EXPECT_NE(no_boundary.body.find("<SIZE>"), std::string::npos) << no_boundary.body;
  EXPECT_TRUE(ParsesAsXml(no_boundary.body)) << no_boundary.body;
}

}  // namespace
