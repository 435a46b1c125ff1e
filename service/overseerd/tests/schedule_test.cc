// Scheduling and alarm mail in a running instance: webfrontd takes the WCAP commands,
// overseerd's scheduling engine delivers invitations and replies and its alarm thread
// mails reminders, to a real SMTP sink. Replies and mail are parsed with libical.
#include <libical/ical.h>
#include <strings.h>
#include <time.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instance.h"
#include "smtp_sink.h"

namespace {

using namespace std::chrono_literals;
using overseertest::Instance;

constexpr const char* kOutside = "out@outside.example";

std::string Value(const std::string& body, const std::string& name) {
  std::smatch m;
  if (std::regex_search(body, m, std::regex("(^|\n)" + name + ":([^\r\n]*)"))) return m[2].str();
  return "<none>";
}

struct Attendee {
  std::string address;
  std::string partstat;
};

// The VEVENTs of an iCalendar text and its METHOD.
struct Parsed {
  icalproperty_method method = ICAL_METHOD_NONE;
  std::vector<std::vector<Attendee>> events;
};

Parsed Parse(const std::string& text) {
  Parsed out;
  icalcomponent* cal = icalparser_parse_string(text.c_str());
  if (cal == nullptr) return out;
  out.method = icalcomponent_get_method(cal);
  for (icalcomponent* e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
       e != nullptr; e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
    std::vector<Attendee> attendees;
    for (icalproperty* a = icalcomponent_get_first_property(e, ICAL_ATTENDEE_PROPERTY);
         a != nullptr; a = icalcomponent_get_next_property(e, ICAL_ATTENDEE_PROPERTY)) {
      icalparameter* p = icalproperty_get_first_parameter(a, ICAL_PARTSTAT_PARAMETER);
      attendees.push_back({icalproperty_get_attendee(a),
                           p != nullptr ? icalparameter_enum_to_string(
                                              static_cast<int>(icalparameter_get_partstat(p)))
                                        : ""});
    }
    out.events.push_back(attendees);
  }
  icalcomponent_free(cal);
  return out;
}

// The text/calendar part of a mail.
std::string CalendarPart(const std::string& data) {
  size_t part = data.find("text/calendar");
  size_t begin = part == std::string::npos ? part : data.find("BEGIN:VCALENDAR", part);
  size_t end = begin == std::string::npos ? begin : data.find("END:VCALENDAR", begin);
  return end == std::string::npos ? std::string() : data.substr(begin, end + 13 - begin);
}

std::string Stamp(time_t t) {
  char buf[32];
  struct tm tm;
  gmtime_r(&t, &tm);
  strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

class OverseerdSchedule : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(slapd_.ok()) << slapd_.error();
    ASSERT_TRUE(sink_.ok());
    inst_ = std::make_unique<Instance>(slapd_, sink_.port(),
                                       "service.admin.alarm = \"yes\"\n"
                                       "caldb.serveralarms = \"yes\"\n");
    inst_->StartWebfrontd();
    inst_->StartOverseerd();
  }

  std::string Login(const char* user) {
    webtest::Reply r =
        inst_->Get(std::string("/login.wcap?user=") + user + "&password=" + user + "pw");
    std::string id = Value(r.body, "X-QDMB-WCAP-SESSION-ID");
    EXPECT_EQ(32u, id.size()) << r.body;
    return id;
  }
  std::string Errno(const std::string& target) {
    webtest::Reply r = inst_->Get(target);
    EXPECT_EQ(200, r.status) << target;
    return Value(r.body, "X-QDMB-WCAP-ERRNO");
  }
  Parsed Fetch(const std::string& session, const char* calid, const std::string& uid) {
    return Parse(inst_->Get("/fetchevents_by_id.wcap?id=" + session + "&calid=" + calid +
                            "&uid=" + uid + "&fmt-out=text/calendar")
                     .body);
  }
  // The mails since count addressed to who.
  std::vector<ovktest::SmtpSink::Message> MailsTo(const std::string& who, size_t count = 0) {
    std::vector<ovktest::SmtpSink::Message> out;
    auto all = sink_.Messages();
    for (size_t i = count; i < all.size(); i++)
      for (const std::string& r : all[i].rcpt_to)
        if (strcasecmp(r.c_str(), who.c_str()) == 0) out.push_back(all[i]);
    return out;
  }

  ovktest::Slapd slapd_;
  ovktest::SmtpSink sink_;
  std::unique_ptr<Instance> inst_;
};

TEST_F(OverseerdSchedule, InvitationReachesBobAndTheOutsideAddressAndTheReplyAlice) {
  const std::string alice = Login("alice");
  const std::string bob = Login("bob");
  const std::string uid = "overseer-invite";
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + uid +
                       "&dtstart=20300506T090000Z&dtend=20300506T100000Z&summary=Budget"
                       "&attendees=RSVP%3DTRUE%5Ebob%3BRSVP%3DTRUE%5Emailto%3A" +
                       kOutside + "&method=2"));
  ASSERT_TRUE(ovktest::WaitUntil([&] { return Fetch(bob, "bob", uid).events.size() == 1; }, 30s))
      << "the engine did not deliver the invitation to bob\n" << inst_->Log();
  ASSERT_TRUE(sink_.WaitForMessages(1, 30s)) << inst_->Log();
  ASSERT_TRUE(ovktest::WaitUntil([&] { return !MailsTo(kOutside).empty(); }, 30s));
  auto mails = MailsTo(kOutside);
  ASSERT_EQ(1u, mails.size());
  Parsed imip = Parse(CalendarPart(mails[0].data));
  EXPECT_EQ(ICAL_METHOD_REQUEST, imip.method) << mails[0].data;
  ASSERT_EQ(1u, imip.events.size());

  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + bob + "&calid=bob&uid=" + uid +
                       "&method=4&attendees=PARTSTAT%3DACCEPTED%5Ebob"));
  auto partstat = [&] {
    Parsed p = Fetch(alice, "alice", uid);
    if (p.events.size() != 1) return std::string();
    for (const Attendee& a : p.events[0])
      if (a.address.find("bob") != std::string::npos) return a.partstat;
    return std::string();
  };
  EXPECT_TRUE(ovktest::WaitUntil([&] { return partstat() == "ACCEPTED"; }, 30s))
      << "bob's reply did not reach alice's copy: " << partstat() << "\n" << inst_->Log();
  EXPECT_EQ(1u, MailsTo(kOutside).size()) << "one request for the outside address";
}

// An invitation to a directory user who has not signed in yet waits in the calendar the
// engine makes for him; at his first sign-in it is in his invitations list.
TEST_F(OverseerdSchedule, InvitationToAUserWhoHasNotSignedInIsInHisListAtFirstSignIn) {
  const std::string alice = Login("alice");
  const std::string uid = "overseer-before-first-login";
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + uid +
                       "&dtstart=20300507T090000Z&dtend=20300507T100000Z&summary=Welcome"
                       "&attendees=RSVP%3DTRUE%5Ecarol&method=2"));
  // The engine has taken the job: carol's calendar is made, or (without it) she is mailed.
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] {
        return !MailsTo("carol@orvalen.test").empty() ||
               ovktest::ReadFile(inst_->file("logs/admin.log")).find("calendar carol made") !=
                   std::string::npos;
      },
      30s))
      << inst_->Log();
  const std::string carol = Login("carol");
  webtest::Reply list = inst_->Get("/fetchcomponents_by_range.wcap?id=" + carol +
                                   "&calid=carol&compstate=REQUEST-NEEDS-ACTION"
                                   "&dtstart=20300501T000000Z&dtend=20300601T000000Z"
                                   "&fmt-out=text/calendar");
  EXPECT_NE(list.body.find("UID:" + uid), std::string::npos) << list.body << inst_->Log();
  EXPECT_TRUE(MailsTo("carol@orvalen.test").empty()) << "she is no outside attendee";
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] {
        Parsed p = Fetch(alice, "alice", uid);
        return p.events.size() == 1 && p.events[0].size() == 1 &&
               p.events[0][0].partstat == "NEEDS-ACTION";
      },
      30s))
      << "alice's copy records the delivery\n" << inst_->Get("/fetchevents_by_id.wcap?id=" + alice +
                                                   "&calid=alice&uid=" + uid).body;
}

TEST_F(OverseerdSchedule, EmailAlarmDueInSecondsSendsOneReminder) {
  const std::string alice = Login("alice");
  const char* to = "reminder@outside.example";
  time_t now = time(nullptr);
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=overseer-alarm" +
                       "&dtstart=" + Stamp(now + 3600) + "&dtend=" + Stamp(now + 7200) +
                       "&summary=Reminder&alarmStart=" + Stamp(now + 3) +
                       "&alarmEmails=" + to));
  ASSERT_TRUE(ovktest::WaitUntil([&] { return !MailsTo(to).empty(); }, 60s))
      << "no reminder mail\n" << inst_->Log();
  // The alarm is gone from the queue once delivered: no second reminder comes.
  size_t total = sink_.Messages().size();
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] { return ovktest::ReadFile(inst_->file("logs/admin.log")).find(
                       "removing alarm from queue after delivery") != std::string::npos; },
      30s))
      << inst_->Log();
  auto reminders = MailsTo(to);
  ASSERT_EQ(1u, reminders.size());
  EXPECT_NE(std::string::npos, reminders[0].data.find("Reminder")) << reminders[0].data;
  EXPECT_EQ(total, sink_.Messages().size());
}

}  // namespace
