// The README's WCAP examples over a real webfrontd on 127.0.0.1, with the scheduling
// engine's worker running in the test process (its own binary: a process starts the
// engine once).
#include <map>
#include <regex>
#include <sstream>

#include "engine_suite.h"

namespace {

using namespace enginetest;

// The README's WCAP examples, run as they are written (PORT, ID and BOBID put in) against
// a real webfrontd, in their order: each is answered 200 with errno 0, and the
// invitations list, the export and the free/busy answer what the README says.
class ReadmeExamples : public EngineSuite {
 protected:
  static void SetUpTestSuite() {
    wcaptest::Options opt;
    opt.timezones = "";
    Start("readme", opt, {"alice", "bob"});
  }
  static void TearDownTestSuite() { Stop(); }
};

TEST_F(ReadmeExamples, EveryCurlExampleWorks) {
  const std::string readme = ovktest::ReadFile(OVK_README);
  ASSERT_FALSE(readme.empty());
  const std::map<std::string, std::string> sessions = {{"BOBID", Login("bob")},
                                                       {"ID", Login("alice")}};
  const std::string ics =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//readme//EN\r\nBEGIN:VEVENT\r\n"
      "UID:demo-import\r\nDTSTAMP:20270101T000000Z\r\nDTSTART:20270108T090000Z\r\n"
      "DTEND:20270108T100000Z\r\nSUMMARY:Imported\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  std::istringstream lines(readme);
  int run = 0;
  bool invitations = false, exported = false, freebusy = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("    curl ", 0) != 0) continue;
    SCOPED_TRACE(line);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, std::regex("'http://127\\.0\\.0\\.1:PORT(/[^']*)'")));
    std::string target = m[1].str();
    for (const auto& [name, id] : sessions) {
      const std::string key = "id=" + name + "&";
      size_t at = target.find("?" + key);
      if (at == std::string::npos) at = target.find("&" + key);
      if (at != std::string::npos) target.replace(at + 4, name.size(), id);
    }
    Reply r;
    if (line.find(" -F 'file=@demo.ics;type=text/calendar' ") != std::string::npos) {
      const std::string b = "----ReadmeBoundary";
      r = server_->PostRaw(target, "multipart/form-data; boundary=" + b,
                           "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; "
                           "filename=\"demo.ics\"\r\nContent-Type: text/calendar\r\n\r\n" + ics +
                           "\r\n--" + b + "--\r\n");
    } else {
      ASSERT_EQ(line.find(" -"), std::string::npos) << "an option the test does not know";
      r = server_->Get(target);
    }
    run++;
    EXPECT_EQ(r.status, 200) << r.head << r.body;
    const std::string errno_text = Value(r.body, "X-QDMB-WCAP-ERRNO");
    EXPECT_TRUE(errno_text == "0" || errno_text == "<none>") << r.body;
    if (target.find("compstate=REQUEST-NEEDS-ACTION") != std::string::npos) {
      invitations = true;
      EXPECT_NE(r.body.find("UID:demo-meeting"), std::string::npos) << r.body;
    }
    if (target.rfind("/export.wcap", 0) == 0) {
      exported = true;
      EXPECT_NE(r.body.find("UID:demo-import"), std::string::npos) << r.body;
    }
    if (target.rfind("/get_freebusy.wcap", 0) == 0) {
      freebusy = true;
      EXPECT_NE(r.body.find("FREEBUSY"), std::string::npos) << r.body;
    }
    ASSERT_TRUE(Drained());
  }
  EXPECT_GE(run, 9);
  EXPECT_TRUE(invitations && exported && freebusy);
  // The reply reached alice's copy.
  std::vector<Event> copy = Fetch(sessions.at("ID"), "alice", "demo-meeting");
  ASSERT_EQ(1u, copy.size());
  ASSERT_EQ(1u, copy[0].attendees.size());
  EXPECT_EQ("ACCEPTED", copy[0].attendees[0].partstat);
}

}  // namespace
