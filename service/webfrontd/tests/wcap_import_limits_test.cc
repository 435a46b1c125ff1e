// Bounds of import.wcap and upload_file.wcap over a real webfrontd on 127.0.0.1: a body
// over its limit is answered with a readable WCAP error naming the limit, a session's
// uploads are bounded also when they race, an upload is imported by write_file, an
// import answered without importing gives the user's slot back with its answer, and an
// import read in many batches stores every component of the file, durably once answered,
// and two imports of one user into one calendar at the same time keep every component.
#include <dirent.h>
#include <libical/ical.h>
#include <signal.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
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

using webtest::Reply;
using wcaptest::Value;

constexpr size_t kImportMax = 256 * 1024;
constexpr int kUploadFiles = 2;
constexpr const char* kBoundary = "----LimitsBoundary3f9d";

void FillStore(const std::string& instance) {
  wcaptest::WriteAliceCalendars(instance, {"alice", "alice:Big"});
}

std::string Multipart(const std::string& file_name, const std::string& content) {
  return std::string("--") + kBoundary +
         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + file_name +
         "\"\r\nContent-Type: text/calendar\r\n\r\n" + content + "\r\n--" + kBoundary + "--\r\n";
}
std::string MultipartType() { return std::string("multipart/form-data; boundary=") + kBoundary; }

std::string Event(const std::string& uid, int day, const char* extra = "") {
  char start[32];
  snprintf(start, sizeof start, "202403%02dT%02d0000Z", 1 + day % 28, 8 + day % 10);
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:" + start +
         "\r\nDURATION:PT30M\r\nSUMMARY:Event " + uid + "\r\n" + extra + "END:VEVENT\r\n";
}

std::string Calendar(const std::string& body) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//limits//EN\r\n" + body +
         "END:VCALENDAR\r\n";
}

// A calendar of about bytes bytes of single events.
std::string CalendarOfSize(size_t bytes) {
  std::string body;
  for (int i = 0; body.size() < bytes; i++) body += Event("size-" + std::to_string(i), i);
  return Calendar(body);
}

std::string UrlEncode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// The uids and start times of an iCalendar text's events, by uid and recurrence id.
std::map<std::string, std::string> Starts(const std::string& text) {
  std::map<std::string, std::string> out;
  icalcomponent* cal = icalparser_parse_string(text.c_str());
  if (cal == nullptr) return out;
  for (icalcomponent* e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
       e != nullptr; e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
    icaltimetype start = icalcomponent_get_dtstart(e);
    time_t t = icaltime_as_timet_with_zone(
        start, start.zone != nullptr ? start.zone : icaltimezone_get_utc_timezone());
    std::string key = icalcomponent_get_uid(e);
    struct icaltimetype rid = icalcomponent_get_recurrenceid(e);
    if (!icaltime_is_null_time(rid)) key += std::string(" ") + icaltime_as_ical_string(rid);
    out[key] = std::to_string(t);
  }
  icalcomponent_free(cal);
  return out;
}

class WcapImportLimitsTest : public wcaptest::Suite<WcapImportLimitsTest> {
 protected:
  static void SetUpTestSuite() {
    wcaptest::Options opt;
    opt.name = "wcaplimits";
    opt.processes = 2;
    opt.threads = 8;
    StartServer("service.wcap.import.maxsize = \"" + std::to_string(kImportMax) +
                    "\"\nservice.wcap.upload.maxbytes = \"" + std::to_string(kImportMax) +
                    "\"\nservice.wcap.upload.maxfiles = \"" + std::to_string(kUploadFiles) +
                    "\"\ncalstore.import.batchcomponents = \"50\"\n"
                    "calstore.import.batchbytes = \"65536\"\n",
                opt, FillStore);
  }

  static std::string Login() { return server_->SessionId("alice", "alicepw"); }

  static std::string SessionDir(const std::string& id) {
    return server_->path() + "/http/attachments/" + id;
  }

  static size_t FilesIn(const std::string& dir) {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      (void)e;
      n++;
    }
    return n;
  }

  static Reply Upload(const std::string& id, const std::string& content) {
    return server_->PostRaw("/upload_file.wcap?id=" + id, MultipartType(),
                            Multipart("events.ics", content));
  }

  static std::string ScriptVar(const std::string& page, const std::string& name) {
    std::smatch m;
    std::regex re("var " + name + "=('([^']*)'|([0-9-]+))");
    if (!std::regex_search(page, m, re)) return "<none>";
    return m[2].matched ? m[2].str() : m[3].str();
  }
};

TEST_F(WcapImportLimitsTest, AnImportOverItsLimitIsAWcapErrorNamingTheLimit) {
  std::string id = Login();
  ASSERT_FALSE(id.empty());
  struct Row {
    const char* name;
    size_t bytes;
    const char* expect;  // an Expect header line, or ""
    bool stays_open;
  } rows[] = {
      {"just over", kImportMax + 1024, "", true},
      {"fifty megabytes", 50u * 1024 * 1024, "", false},
      {"just over, waiting for 100 Continue", kImportMax + 1024, "Expect: 100-continue\r\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string body = Multipart("big.ics", CalendarOfSize(row.bytes));
    const bool waits = row.expect[0] != '\0';
    // The whole body is sent before the reply is read, as a simple client does: the
    // reply comes at once, and the server drops a body up to a bound so that the
    // connection goes on; a longer one (whose sending may then fail) ends it after the
    // reply. A client waiting for "100 Continue" gets the reply instead.
    webtest::Client c(server_->port());
    std::string head = "POST /import.wcap?id=" + id +
                       "&calid=alice&fmt-out=text%2Fxml HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "Content-Type: " +
                       MultipartType() + "\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\n" + row.expect + "\r\n";
    bool sent = c.Send(waits ? head : head + body);
    if (row.stays_open) {
      ASSERT_TRUE(sent);
    }
    Reply r = c.Read(30000);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "35") << r.body;
    EXPECT_NE(r.body.find("service.wcap.import.maxsize"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(std::to_string(kImportMax)), std::string::npos) << r.body;
    if (row.stays_open) {
      ASSERT_TRUE(c.Send("GET /ping.wcap HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
      EXPECT_EQ(c.Read().status, 200);
    } else {
      EXPECT_TRUE(c.ClosedByPeer(10000));
    }
  }
  Reply events = server_->Get("/fetchcomponents_by_range.wcap?id=" + id +
                              "&calid=alice&dtstart=20240301T000000Z&dtend=20240401T000000Z");
  EXPECT_EQ(events.body.find("size-0"), std::string::npos) << "nothing of a refused file is stored";
}

// While another import of the user runs (its slot held, as the service holds it), an
// import of another session of the user is refused with the bound's name.
TEST_F(WcapImportLimitsTest, AUserRunsOneImportAtATime) {
  std::string first = Login(), second = Login();
  ASSERT_FALSE(first.empty());
  ASSERT_NE(first, second);
  std::string hex;
  for (unsigned char c : std::string("alice")) {
    char two[3];
    snprintf(two, sizeof two, "%02x", c);
    hex += two;
  }
  std::string slot = server_->path() + "/http/attachments/.import-" + hex + "-0";
  auto import = [&](const std::string& id, const char* uid) {
    return server_->PostRaw("/import.wcap?id=" + id + "&calid=alice&fmt-out=text%2Fxml",
                            MultipartType(), Multipart("one.ics", Calendar(Event(uid, 7))));
  };
  // The first import makes the slot's file.
  Reply alone = import(first, "before-busy");
  ASSERT_EQ(Value(alone.body, "X-QDMB-WCAP-ERRNO"), "0") << alone.body;
  {
    int fd = open(slot.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << slot;
    ASSERT_EQ(0, flock(fd, LOCK_EX));
    Reply busy = import(second, "while-busy");
    // write_file of an uploaded file is refused alike, with the same text.
    std::string client = ScriptVar(Upload(second, Calendar(Event("written-while-busy", 7))).body,
                                   "uniquefilename");
    Reply written = server_->Get("/write_file.wcap?id=" + second + "&calid=alice&uniquefilename=" +
                                 UrlEncode(client) + "&fmt-out=text%2Fxml");
    close(fd);
    for (const Reply* r : {&busy, &written}) {
      EXPECT_EQ(Value(r->body, "X-QDMB-WCAP-ERRNO"), "35") << r->body;
      EXPECT_NE(r->body.find("service.wcap.import.peruser"), std::string::npos) << r->body;
    }
  }
  {
    // Refused from the head: a client waiting for "100 Continue" is not asked for the
    // body, and gets the refusal.
    int fd = open(slot.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << slot;
    ASSERT_EQ(0, flock(fd, LOCK_EX));
    const std::string body = Multipart("one.ics", Calendar(Event("never-sent", 7)));
    webtest::Client c(server_->port());
    ASSERT_TRUE(c.Send("POST /import.wcap?id=" + second +
                       "&calid=alice&fmt-out=text%2Fxml HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "Content-Type: " +
                       MultipartType() + "\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nExpect: 100-continue\r\n\r\n"));
    Reply busy = c.Read(30000);
    close(fd);
    EXPECT_EQ(busy.status, 200) << busy.head;
    EXPECT_EQ(Value(busy.body, "X-QDMB-WCAP-ERRNO"), "35") << busy.body;
    EXPECT_NE(busy.body.find("service.wcap.import.peruser"), std::string::npos) << busy.body;
    EXPECT_TRUE(c.ClosedByPeer(10000));
  }
  {
    // An import whose body is still coming keeps the user's slot: another import of
    // the user meanwhile is refused, and the first goes on once its body is in.
    const std::string body = Multipart("one.ics", Calendar(Event("slow-body", 7)));
    webtest::Client c(server_->port());
    ASSERT_TRUE(c.Send("POST /import.wcap?id=" + first +
                       "&calid=alice&fmt-out=text%2Fxml HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "Content-Type: " +
                       MultipartType() + "\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nExpect: 100-continue\r\n\r\n"));
    // Asked for its body: its head was let through.
    ASSERT_EQ(c.Read(30000).status, 100);
    Reply meanwhile = import(second, "while-a-body-comes");
    EXPECT_EQ(Value(meanwhile.body, "X-QDMB-WCAP-ERRNO"), "35") << meanwhile.body;
    EXPECT_NE(meanwhile.body.find("service.wcap.import.peruser"), std::string::npos)
        << meanwhile.body;
    ASSERT_TRUE(c.Send(body));
    Reply slow = c.Read(30000);
    EXPECT_EQ(Value(slow.body, "X-QDMB-WCAP-ERRNO"), "0") << slow.body;
  }
  {
    // A client that goes away before its body is in leaves the slot free.
    webtest::Client c(server_->port());
    ASSERT_TRUE(c.Send("POST /import.wcap?id=" + first +
                       "&calid=alice&fmt-out=text%2Fxml HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "Content-Type: " +
                       MultipartType() + "\r\nContent-Length: 1000\r\nExpect: 100-continue\r\n\r\n"));
    ASSERT_EQ(c.Read(30000).status, 100);
  }
  // The slot comes free once the server has seen the connection end.
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] {
        int fd = open(slot.c_str(), O_RDWR | O_CLOEXEC);
        bool free_now = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0) close(fd);
        return free_now;
      },
      std::chrono::seconds(30)));
  Reply free_again = import(second, "after-busy");
  EXPECT_EQ(Value(free_again.body, "X-QDMB-WCAP-ERRNO"), "0") << free_again.body;
  Reply events = server_->Get("/fetchcomponents_by_range.wcap?id=" + first +
                              "&calid=alice&dtstart=20240301T000000Z&dtend=20240401T000000Z");
  EXPECT_EQ(events.body.find("while-busy"), std::string::npos) << events.body;
  EXPECT_EQ(events.body.find("written-while-busy"), std::string::npos) << events.body;
  EXPECT_EQ(events.body.find("while-a-body-comes"), std::string::npos) << events.body;
  EXPECT_NE(events.body.find("slow-body"), std::string::npos) << events.body;
  EXPECT_NE(events.body.find("after-busy"), std::string::npos) << events.body;
}

// An import answered before anything was imported (a body the server cannot read, an
// empty part) gives the user's slot back with its answer: the same import sent again as
// soon as that answer is read gets the same answer, not a refusal as a second import
// at a time. The race with the end of the answered request is run many times over.
TEST_F(WcapImportLimitsTest, AnImportAnsweredWithoutImportingLeavesTheSlotToTheNext) {
  std::string id = Login();
  ASSERT_FALSE(id.empty());
  struct Row {
    const char* name;
    std::string content_type;
    std::string body;
    const char* errno_text;
  };
  const Row rows[] = {
      {"no boundary in the Content-Type", "multipart/form-data",
       Multipart("one.ics", Calendar(Event("unread", 3))), "77"},
      {"content not followed by the boundary", MultipartType(),
       std::string("--") + kBoundary +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"one.ics\"\r\n\r\n" +
           Calendar(Event("unread", 3)),
       "77"},
      {"an empty part", MultipartType(), Multipart("one.ics", ""), "35"},
  };
  const std::string target = "/import.wcap?id=" + id + "&calid=alice&fmt-out=text%2Fxml";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (int round = 0; round < 300; round++) {
      Reply r = server_->PostRaw(target, row.content_type, row.body);
      ASSERT_EQ(r.body.find("service.wcap.import.peruser"), std::string::npos)
          << "round " << round << ": " << r.body;
      ASSERT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), row.errno_text) << r.body;
    }
  }
}

TEST_F(WcapImportLimitsTest, AnUploadOverItsLimitIsRefusedOnTheAnswerPage) {
  std::string id = Login();
  ASSERT_FALSE(id.empty());
  Reply page = Upload(id, CalendarOfSize(kImportMax + 1024));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(ScriptVar(page.body, "errno"), "35") << page.body;
  EXPECT_NE(ScriptVar(page.body, "errstr").find("service.wcap.upload.maxbytes"), std::string::npos)
      << page.body;
  EXPECT_EQ(ScriptVar(page.body, "uniquefilename"), "") << page.body;
  EXPECT_EQ(FilesIn(SessionDir(id)), 0u);
}

TEST_F(WcapImportLimitsTest, RacingUploadsOfOneSessionKeepAtMostItsBound) {
  std::string id = Login();
  ASSERT_FALSE(id.empty());
  const std::string content = Calendar(Event("race-1", 1));
  std::vector<std::future<Reply>> uploads;
  for (int i = 0; i < 8; i++)
    uploads.push_back(std::async(std::launch::async, [&] { return Upload(id, content); }));
  int stored = 0, refused = 0;
  for (auto& f : uploads) {
    Reply page = f.get();
    EXPECT_EQ(page.status, 200);
    std::string error = ScriptVar(page.body, "errno");
    if (error == "0") {
      stored++;
      EXPECT_EQ(ScriptVar(page.body, "uniquefilename").size(), 64u) << page.body;
    } else {
      refused++;
      EXPECT_EQ(error, "35") << page.body;
      EXPECT_NE(ScriptVar(page.body, "errstr").find("service.wcap.upload.maxfiles"),
                std::string::npos)
          << page.body;
    }
  }
  EXPECT_EQ(stored, kUploadFiles);
  EXPECT_EQ(refused, 8 - kUploadFiles);
  EXPECT_EQ(FilesIn(SessionDir(id)), static_cast<size_t>(kUploadFiles));
}

TEST_F(WcapImportLimitsTest, AnUploadedFileIsImportedByWriteFile) {
  std::string id = Login();
  ASSERT_FALSE(id.empty());
  Reply page = Upload(id, Calendar(Event("written-1", 3) + Event("written-2", 4)));
  std::string client = ScriptVar(page.body, "uniquefilename");
  ASSERT_EQ(client.size(), 64u) << page.body;
  struct Row {
    const char* name;
    bool post;
  } rows[] = {{"by POST", true}, {"by GET", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.post) {
      page = Upload(id, Calendar(Event("written-3", 5)));
      client = ScriptVar(page.body, "uniquefilename");
      ASSERT_EQ(client.size(), 64u) << page.body;
    }
    std::string args = "id=" + id + "&calid=alice&uniquefilename=" + UrlEncode(client) +
                       "&fmt-out=text%2Fxml";
    Reply r = row.post ? server_->Post("/write_file.wcap", args)
                       : server_->Get("/write_file.wcap?" + args);
    EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "0") << r.body;
  }
  Reply events = server_->Get("/fetchcomponents_by_range.wcap?id=" + id +
                              "&calid=alice&dtstart=20240301T000000Z&dtend=20240401T000000Z");
  for (const char* uid : {"written-1", "written-2", "written-3"})
    EXPECT_NE(events.body.find(uid), std::string::npos) << uid << events.body;
}

TEST_F(WcapImportLimitsTest, AFileReadInManyBatchesStoresEveryComponent) {
  std::string id = Login();
  ASSERT_FALSE(id.empty());
  // Batches of 50 components: singles, a series whose changed instances follow its
  // master, and events late in the file in a zone defined at its start.
  std::string body =
      "BEGIN:VTIMEZONE\r\nTZID:Test/Plus3\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
      "TZOFFSETFROM:+0300\r\nTZOFFSETTO:+0300\r\nTZNAME:P3\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 180; i++) {
    std::string uid = "batch-" + std::to_string(i);
    body += Event(uid, i);
  }
  for (int i = 0; i < 48; i++) body += Event("pad-" + std::to_string(i), i);
  body +=
      "BEGIN:VEVENT\r\nUID:series-1\r\nDTSTAMP:20240101T000000Z\r\n"
      "DTSTART:20240304T090000Z\r\nDURATION:PT30M\r\nSUMMARY:Weekly\r\n"
      "RRULE:FREQ=WEEKLY;COUNT=4\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:series-1\r\nRECURRENCE-ID:20240311T090000Z\r\n"
      "DTSTAMP:20240101T000000Z\r\nDTSTART:20240311T150000Z\r\nDURATION:PT30M\r\n"
      "SUMMARY:Weekly moved\r\nEND:VEVENT\r\n";
  for (int i = 0; i < 60; i++)
    body += "BEGIN:VEVENT\r\nUID:zoned-" + std::to_string(i) +
            "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;TZID=Test/Plus3:20240320T120000\r\n"
            "DURATION:PT1H\r\nSUMMARY:Zoned\r\nEND:VEVENT\r\n";
  Reply r = server_->PostRaw("/import.wcap?id=" + id + "&calid=alice:Big&fmt-out=text%2Fxml",
                             MultipartType(), Multipart("many.ics", Calendar(body)));
  ASSERT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "0") << r.body;

  Reply stored = server_->Get("/fetchcomponents_by_range.wcap?id=" + id +
                              "&calid=alice:Big&dtstart=20240201T000000Z&dtend=20240501T000000Z");
  std::map<std::string, std::string> starts = Starts(stored.body);
  for (int i = 0; i < 180; i++) EXPECT_TRUE(starts.count("batch-" + std::to_string(i))) << i;
  // Noon at +03:00 is 09:00 UTC.
  for (int i = 0; i < 60; i++)
    EXPECT_EQ(starts["zoned-" + std::to_string(i)], "1710925200") << i;
  int instances = 0;
  bool moved = false;
  for (const auto& [key, start] : starts) {
    if (key.rfind("series-1", 0) != 0) continue;
    instances++;
    // The changed instance starts at 15:00 UTC.
    if (start == "1710169200") moved = true;
  }
  EXPECT_EQ(instances, 4) << stored.body.substr(0, 2000);
  EXPECT_TRUE(moved);
}

// A file that cannot be read to its end (cut short inside a component, or a later
// batch that does not parse) keeps the whole batches before the fault, and the import
// answers a failure that tells how many components were stored, as the log does.
TEST_F(WcapImportLimitsTest, AFileNotReadToItsEndFailsAndTellsWhatWasStored) {
  std::string id = Login();
  ASSERT_FALSE(id.empty());
  auto events = [](const std::string& prefix, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += Event(prefix + std::to_string(i), i);
    return out;
  };
  // A content line longer than the parser takes (16 KiB), folded.
  std::string overlong = "DESCRIPTION:";
  for (int i = 0; i < 300; i++) overlong += std::string(70, 'd') + "\r\n ";
  overlong += "end\r\n";
  struct Row {
    const char* name;
    std::string prefix;
    std::string file;
  } rows[] = {
      {"cut short inside a component", "cut-",
       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//limits//EN\r\n" + events("cut-", 100) +
           "BEGIN:VEVENT\r\nUID:cut-last\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:2024030"},
      {"a later batch that does not parse", "bad-",
       Calendar(events("bad-", 100) +
                Event("bad-broken", 3, overlong.c_str()) + events("bad-after-", 30))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t log_before = server_->Log().size();
    Reply r = server_->PostRaw("/import.wcap?id=" + id + "&calid=alice&fmt-out=text%2Fxml",
                               MultipartType(), Multipart("broken.ics", row.file));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "35") << r.body;
    Reply stored = server_->Get("/fetchcomponents_by_range.wcap?id=" + id +
                                "&calid=alice&dtstart=20240201T000000Z&dtend=20240501T000000Z");
    std::map<std::string, std::string> starts = Starts(stored.body);
    size_t kept = 0;
    for (const auto& [uid, start] : starts)
      if (uid.rfind(row.prefix, 0) == 0) kept++;
    // Two whole batches of 50 came before the fault.
    EXPECT_EQ(kept, 100u);
    const std::string told = "100 components were stored";
    EXPECT_NE(r.body.find(told), std::string::npos) << r.body;
    EXPECT_NE(server_->Log().substr(log_before).find(told), std::string::npos)
        << server_->Log().substr(log_before);
  }
}

// write_file of an uploaded file cut short after whole batches answers the failure
// with the same text as import.
TEST_F(WcapImportLimitsTest, WriteFileOfAFileCutShortTellsWhatWasStored) {
  std::string id = Login();
  ASSERT_FALSE(id.empty());
  struct Row {
    const char* fmt;
    const char* prefix;
  } rows[] = {{"text%2Fxml", "wcut-xml-"}, {"text%2Fcalendar", "wcut-ics-"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fmt);
    std::string file = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//limits//EN\r\n";
    for (int i = 0; i < 100; i++) file += Event(row.prefix + std::to_string(i), i);
    file += "BEGIN:VEVENT\r\nUID:wcut-last\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:2024030";
    Reply page = Upload(id, file);
    std::string client = ScriptVar(page.body, "uniquefilename");
    ASSERT_EQ(client.size(), 64u) << page.body;
    Reply r = server_->Get("/write_file.wcap?id=" + id + "&calid=alice&uniquefilename=" +
                           UrlEncode(client) + "&fmt-out=" + row.fmt);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "35") << r.body;
    const std::string unfolded = std::regex_replace(r.body, std::regex("\r?\n "), "");
    EXPECT_NE(unfolded.find("100 components were stored"), std::string::npos) << r.body;
  }
}

// A text without a calendar to cut is parsed whole only up to the batch bound: a larger
// one fails with a log line naming the bound.
TEST_F(WcapImportLimitsTest, ATextWithoutACalendarTooLargeToParseWholeIsLogged) {
  std::string id = Login();
  ASSERT_FALSE(id.empty());
  std::string text;
  for (int i = 0; text.size() <= 65536; i++) text += Event("nocal-" + std::to_string(i), i);
  const size_t log_before = server_->Log().size();
  Reply r = server_->PostRaw("/import.wcap?id=" + id + "&calid=alice&fmt-out=text%2Fxml",
                             MultipartType(), Multipart("nocal.ics", text));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "35") << r.body;
  std::string log = server_->Log().substr(log_before);
  EXPECT_NE(log.find("holds no calendar and is larger than 65536 bytes "
                     "(calstore.import.batchbytes)"),
            std::string::npos)
      << log;
}

// Kills every process that runs the instance's programs with SIGKILL; their number.
int KillInstance(const std::string& instance) {
  int killed = 0;
  DIR* d = opendir("/proc");
  if (d == nullptr) return 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    char exe[4096];
    ssize_t n = readlink((std::string("/proc/") + e->d_name + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0) continue;
    exe[n] = '\0';
    if (std::string(exe).rfind(instance + "/", 0) != 0) continue;
    if (kill(atoi(e->d_name), SIGKILL) == 0) killed++;
  }
  closedir(d);
  return killed;
}

class WcapImportDurableTest : public wcaptest::Suite<WcapImportDurableTest> {
 protected:
  static void SetUpTestSuite() {
    wcaptest::Options opt;
    opt.name = "wcapdurable";
    opt.processes = 1;
    opt.threads = 4;
    StartServer("", opt, FillStore);
  }
};

// What the import answered as stored is in the store after a kill -9 of the server
// right after the answer.
TEST_F(WcapImportDurableTest, AnsweredImportSurvivesAKillOfTheServer) {
  std::string id = server_->SessionId("alice", "alicepw");
  ASSERT_FALSE(id.empty());
  constexpr int kEvents = 300;
  std::string body;
  for (int i = 0; i < kEvents; i++) body += Event("kept-" + std::to_string(i), i);
  Reply r = server_->PostRaw("/import.wcap?id=" + id + "&calid=alice&fmt-out=text%2Fxml",
                             MultipartType(), Multipart("kept.ics", Calendar(body)));
  ASSERT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "0") << r.body;
  ASSERT_GT(KillInstance(server_->path()), 0);
  server_->Stop();

  wcaptest::Store store(server_->path());
  ASSERT_TRUE(store.ok());
  CALDB_CALPROPS* cal = nullptr;
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "alice", &cal));
  int found = 0;
  for (int i = 0; i < kEvents; i++) {
    CALDB_COMPONENT* c = nullptr;
    if (caldb_ReadComponent(nullptr, cal, CALDB_COMP_EVENT, ("kept-" + std::to_string(i)).c_str(),
                            0, 0, &c) == 0 &&
        c != nullptr)
      found++;
    caldb_FreeComponent(&c);
  }
  caldb_FreeCalProps(&cal);
  EXPECT_EQ(found, kEvents);
}

class WcapImportsTogetherTest : public wcaptest::Suite<WcapImportsTogetherTest> {
 protected:
  static void SetUpTestSuite() {
    wcaptest::Options opt;
    opt.name = "wcaptogether";
    opt.processes = 2;
    opt.threads = 4;
    StartServer(
        "service.wcap.import.peruser = \"2\"\ncalstore.import.batchcomponents = \"50\"\n", opt,
        FillStore);
  }
};

// Two imports of one user into one calendar at the same time, with uids and series in
// common, while the calendar's description is changed again and again: both answer
// success, every event and instance of each file is stored, and the description is
// the last one set (the import that ends last does not put back the properties it
// began with).
TEST_F(WcapImportsTogetherTest, TwoImportsIntoOneCalendarKeepEveryComponentAndItsProperties) {
  const std::string ids[2] = {server_->SessionId("alice", "alicepw"),
                              server_->SessionId("alice", "alicepw")};
  ASSERT_FALSE(ids[0].empty());
  ASSERT_FALSE(ids[1].empty());
  auto series = [](const std::string& uid) {
    return "BEGIN:VEVENT\r\nUID:" + uid +
           "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240304T090000Z\r\nDURATION:PT30M\r\n"
           "SUMMARY:Weekly\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nEND:VEVENT\r\n"
           "BEGIN:VEVENT\r\nUID:" + uid +
           "\r\nRECURRENCE-ID:20240311T090000Z\r\nDTSTAMP:20240101T000000Z\r\n"
           "DTSTART:20240311T150000Z\r\nDURATION:PT30M\r\nSUMMARY:Weekly moved\r\nEND:VEVENT\r\n";
  };
  std::string files[2];
  std::set<std::string> singles, serieses;
  for (int f = 0; f < 2; f++) {
    const std::string own = f == 0 ? "first-" : "second-";
    // The second file is the larger: it goes on after the first is in.
    for (int i = 0; i < (f == 0 ? 300 : 1200); i++) {
      for (const std::string& uid : {"both-" + std::to_string(i), own + std::to_string(i)}) {
        files[f] += Event(uid, i);
        singles.insert(uid);
      }
      if (i % 30 == 0) {
        for (const std::string& uid :
             {"both-series-" + std::to_string(i), own + "series-" + std::to_string(i)}) {
          files[f] += series(uid);
          serieses.insert(uid);
        }
      }
    }
  }
  std::future<Reply> imports[2];
  for (int f = 0; f < 2; f++)
    imports[f] = std::async(std::launch::async, [&, f] {
      return server_->PostRaw(
          "/import.wcap?id=" + ids[f] + "&calid=alice:Big&fmt-out=text%2Fxml", MultipartType(),
          Multipart("together.ics", Calendar(files[f])));
    });
  auto running = [&](int f) {
    return imports[f].wait_for(std::chrono::milliseconds(0)) != std::future_status::ready;
  };
  // Changed while both run; the second import ends after the last change.
  std::string last;
  for (int n = 0; n < 3 || (running(0) && running(1)); n++) {
    last = "changed-" + std::to_string(n);
    Reply set = server_->Get("/set_calprops.wcap?id=" + ids[0] + "&calid=alice:Big&desc=" +
                             last + "&fmt-out=text%2Fxml");
    ASSERT_EQ(Value(set.body, "X-QDMB-WCAP-ERRNO"), "0") << set.body;
  }
  for (auto& f : imports) {
    Reply r = f.get();
    EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "0") << r.body;
  }

  Reply props =
      server_->Get("/get_calprops.wcap?id=" + ids[1] + "&calid=alice:Big&fmt-out=text%2Fxml");
  EXPECT_EQ(Value(props.body, "X-QDMB-CALPROPS-DESCRIPTION"), last) << props.body;
  Reply stored = server_->Get("/fetchcomponents_by_range.wcap?id=" + ids[1] +
                              "&calid=alice:Big&dtstart=20240201T000000Z&dtend=20240501T000000Z");
  std::map<std::string, std::string> starts = Starts(stored.body);
  for (const std::string& uid : singles) EXPECT_TRUE(starts.count(uid)) << uid;
  for (const std::string& uid : serieses) {
    int instances = 0;
    for (const auto& [key, start] : starts)
      instances += key == uid || key.rfind(uid + " ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(instances, 4) << uid;
    // The changed instance starts at 15:00 UTC.
    EXPECT_EQ(starts[uid + " 20240311T090000Z"], "1710169200") << uid;
  }
}

}  // namespace
