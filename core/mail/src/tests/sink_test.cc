// Mail from the shipped templates through a real SMTP server (aiosmtpd on 127.0.0.1):
// a reminder arrives as written, and the calendar parts of iMIP messages are read
// back by libical with the values that went in.
#include <gtest/gtest.h>
#include <libical/ical.h>

#include <string>
#include <vector>

#include "mail_testutil.h"
#include "smtp.h"
#include "smtp_sink.h"

namespace {

using mailtest::S;
using mailtest::Strings;

// Fixture that runs the mailer against a live SMTP server. SetUp points smtp_* at the port of
// sink_; a test then sends with the smtp_* calls and reads the result back through Received and
// Body.
class MailSink : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body does not run, so a machine without the
    // Python module reports a skip and not a failure.
    if (!sink_.ok()) GTEST_SKIP() << "the SMTP sink (python3-aiosmtpd) cannot be started";
    // The sink is a Python process: on a loaded machine its replies may take a while.
    config_.Set("caldb.smtptimeout", "120");
    // The template files and their settings are in place before smtp_Init, because languages are
    // loaded from what is configured at that time.
    inst_.ShippedTemplates(config_, POSTMAN_TEMPLATE_DIR);
    smtp_Init();
    smtp_SetHost("127.0.0.1");
    smtp_SetPort(sink_.port());
  }
  // Fetches a message by its zero-based place in order of arrival, so index 2 waits for three
  // messages. A timeout is a non-fatal failure and yields an empty Message, which keeps the caller
  // from indexing past the end.
  ovktest::SmtpSink::Message Received(size_t index) {
    EXPECT_TRUE(sink_.WaitForMessages(index + 1, std::chrono::seconds(60)));
    std::vector<ovktest::SmtpSink::Message> all = sink_.Messages();
    return index < all.size() ? all[index] : ovktest::SmtpSink::Message{};
  }
  // The headers end at the first empty line; adding 4 steps over its two CRLF pairs. Data without
  // such a line gives an empty body.
  static std::string Body(const std::string& data) {
    size_t end = data.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : data.substr(end + 4);
  }

  ovktest::SmtpSink sink_;
  mailtest::Instance inst_;
  mailtest::Config config_;
};

// The calendar of a message body; NULL when libical cannot read it. Counts the errors
// libical marks in it.
icalcomponent* Calendar(const std::string& body, int* errors) {
  // The caller owns the returned component and releases it with icalcomponent_free. For unreadable
  // text the error count is -1, so a check for 0 errors cannot pass by accident.
  icalcomponent* cal = icalparser_parse_string(body.c_str());
  *errors = cal != nullptr ? icalcomponent_count_errors(cal) : -1;
  return cal;
}

TEST_F(MailSink, ReminderArrivesAsWritten) {
  CALDB_VEVENT event = mailtest::Event();
  // A line holding a single dot ends the data of an SMTP message, so the sender has to double
  // leading dots and the server removes them again. Both dotted lines must come back exactly as
  // given here.
  event.comp.description = S("Agenda:\n.\n..and more");
  Strings recipients{"Jane Doe <jane@example.com>", "bob@example.com"};
  CALDB_VALARM alarm{};
  alarm.description = S("in 15 minutes");
  alarm.recipients = recipients.get();
  ASSERT_EQ(smtp_SendEmailAlarm(&event, &alarm), 0);

  ovktest::SmtpSink::Message m = Received(0);
  EXPECT_EQ(m.mail_from, "alice@example.com");
  EXPECT_EQ(m.rcpt_to, (std::vector<std::string>{"jane@example.com", "bob@example.com"}));
  EXPECT_NE(m.data.find("\r\nSubject: EVENT REMINDER: Design review\r\n"), std::string::npos);
  EXPECT_EQ(Body(m.data),
            "Summary: Design review\r\n"
            "Start: Tue, 14 Nov 2023 10:13 PM\r\n"
            "End: Tue, 14 Nov 2023 11:13 PM\r\n"
            "Location: Room 4\r\n"
            "\r\n"
            "Reminder: in 15 minutes\r\n"
            "\r\n"
            "Description: Agenda:\r\n"
            ".\r\n"
            "..and more\r\n"
            "\r\n"
            "\r\n");
}

TEST_F(MailSink, RequestsAreCalendarsThatLibicalReads) {
  CALDB_VEVENT event = mailtest::Event();
  // Semicolon, comma and line feed are characters that iCalendar text escapes. Comparing the
  // parsed summary with this string proves that escaping and reading back cancel out.
  event.comp.summary = S("Budget; Q4, final\nround");
  CALDB_ORGANIZER organizer{};
  // Unquoted, the comma would split the CN parameter into two values.
  organizer.cn = S("Doe, Alice");
  event.comp.organizer = &organizer;
  mailtest::InvitedBob bob;
  event.comp.attendees = bob.list();
  Strings recipients{"mailto:bob@example.com"};
  // 200 characters are more than the 75 octets iCalendar recommends for a line, so a folded
  // description has to come out joined again.
  std::string description(200, 'd');
  event.comp.description = S(description.c_str());
  // The three sends happen in sequence before anything is read, which is why the blocks below can
  // rely on indexes 0, 1 and 2.
  ASSERT_EQ(smtp_IMIP_RequestEvent(&event, recipients.get()), 0);

  CALDB_VTODO todo = mailtest::Todo();
  todo.comp.flags.startdate = 1;
  // 1699920000 is midnight UTC on 14 November 2023. With the startdate flag it must be written as
  // a date without a time.
  todo.comp.start = 1699920000;
  todo.comp.attendees = bob.list();
  ASSERT_EQ(smtp_IMIP_RequestToDo(&todo, recipients.get()), 0);

  CALDB_VEVENT allday = mailtest::Event();
  allday.comp.start = 1699920000;
  // One day after the start (1699920000 + 86400), so midnight on the 15th. The end of an all-day
  // event is exclusive, hence the check for day 15 below.
  allday.end = 1700006400;
  allday.comp.flags.startdate = 1;
  allday.comp.flags2 = CALDB_FLAGS2_ENDDATE;
  // The method is packed into the state; smtp_IMIP_Method must turn it into the CANCEL that the
  // third message is checked for.
  allday.comp.state = CALDB_COMPSTATE(CALDB_METHOD_CANCEL, CALDB_STATE_NEEDSACTION);
  ASSERT_EQ(smtp_IMIP_Method(&allday.comp, recipients.get()), 0);

  {
    ovktest::SmtpSink::Message m = Received(0);
    EXPECT_NE(m.data.find("\r\nContent-Type: text/calendar; method=REQUEST; component=vevent; "
                          "charset=UTF-8\r\n"),
              std::string::npos);
    int errors = 0;
    icalcomponent* cal = Calendar(Body(m.data), &errors);
    ASSERT_NE(cal, nullptr) << m.data;
    EXPECT_EQ(errors, 0) << icalcomponent_as_ical_string(cal);
    EXPECT_EQ(icalcomponent_get_method(cal), ICAL_METHOD_REQUEST);
    icalcomponent* ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
    ASSERT_NE(ev, nullptr);
    EXPECT_STREQ(icalcomponent_get_summary(ev), "Budget; Q4, final\nround");
    EXPECT_STREQ(icalcomponent_get_uid(ev), "uid-42@example.com");
    EXPECT_STREQ(icalcomponent_get_description(ev), description.c_str());
    EXPECT_STREQ(icalcomponent_get_location(ev), "Room 4");
    EXPECT_EQ(icaltime_as_timet(icalcomponent_get_dtstart(ev)), mailtest::kStart);
    EXPECT_EQ(icaltime_as_timet(icalcomponent_get_dtend(ev)), mailtest::kStart + 3600);
    EXPECT_EQ(icalcomponent_count_properties(ev, ICAL_ORGANIZER_PROPERTY), 1);
    icalproperty* org = icalcomponent_get_first_property(ev, ICAL_ORGANIZER_PROPERTY);
    // The organizer struct above sets just a cn, so the address must be filled in from elsewhere.
    EXPECT_STREQ(icalproperty_get_organizer(org), "mailto:alice@example.com");
    icalparameter* cn = icalproperty_get_first_parameter(org, ICAL_CN_PARAMETER);
    ASSERT_NE(cn, nullptr);
    EXPECT_STREQ(icalparameter_get_cn(cn), "Doe, Alice");
    icalproperty* att = icalcomponent_get_first_property(ev, ICAL_ATTENDEE_PROPERTY);
    ASSERT_NE(att, nullptr);
    EXPECT_STREQ(icalproperty_get_attendee(att), "mailto:bob@example.com");
    // The strings and subcomponents read above belong to cal, so it is released after the last
    // check.
    icalcomponent_free(cal);
  }
  {
    ovktest::SmtpSink::Message m = Received(1);
    int errors = 0;
    icalcomponent* cal = Calendar(Body(m.data), &errors);
    ASSERT_NE(cal, nullptr) << m.data;
    EXPECT_EQ(errors, 0) << icalcomponent_as_ical_string(cal);
    icalcomponent* td = icalcomponent_get_first_component(cal, ICAL_VTODO_COMPONENT);
    ASSERT_NE(td, nullptr);
    struct icaltimetype start = icalcomponent_get_dtstart(td);
    EXPECT_EQ(start.is_date, 1);
    // Packs the date into one number: 2023 * 10000 + 11 * 100 + 14 = 20231114.
    EXPECT_EQ(start.year * 10000 + start.month * 100 + start.day, 20231114);
    EXPECT_EQ(icaltime_as_timet(icalcomponent_get_due(td)), mailtest::kStart + 86400);
    EXPECT_EQ(icalcomponent_count_properties(td, ICAL_ORGANIZER_PROPERTY), 1);
    icalcomponent_free(cal);
  }
  {
    ovktest::SmtpSink::Message m = Received(2);
    int errors = 0;
    icalcomponent* cal = Calendar(Body(m.data), &errors);
    ASSERT_NE(cal, nullptr) << m.data;
    EXPECT_EQ(errors, 0) << icalcomponent_as_ical_string(cal);
    EXPECT_EQ(icalcomponent_get_method(cal), ICAL_METHOD_CANCEL);
    icalcomponent* ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(icalcomponent_get_dtstart(ev).is_date, 1);
    EXPECT_EQ(icalcomponent_get_dtend(ev).is_date, 1);
    EXPECT_EQ(icalcomponent_get_dtend(ev).day, 15);
    icalcomponent_free(cal);
  }
}

}  // namespace
