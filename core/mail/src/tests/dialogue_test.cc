// The SMTP dialogue against a scripted relay on 127.0.0.1: exact transcripts, every
// reply that ends a session with its code, the time limit, the choice of template by
// sender and method, header values from calendar data and the transparency rule.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "mail_testutil.h"
#include "smtp.h"
#include "smtp_session.h"

namespace {

using mailtest::Config;
using mailtest::Instance;
using mailtest::S;
using mailtest::ScriptedRelay;
using mailtest::Strings;

// Each test gets a fresh instance and configuration and a mailer aimed at the loopback address.
// The one-second time limit keeps the tests with silent relays short. A test then picks the port,
// mostly by calling Use with its own relay before it sends.
class MailDialogue : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.Set("caldb.smtptimeout", "1");
    config_.Set("caldb.calmaster", "calmaster@example.com");
    // A configured file that is not there: every language falls back to the built-in
    // templates.
    config_.Set("calmail.eventreminder.fname", "absent.fmt");
    // smtp_Init clears the host, so smtp_SetHost has to come after it.
    smtp_Init();
    smtp_SetHost("127.0.0.1");
  }
  // Points the mailer at relay and starts it.
  void Use(ScriptedRelay& relay) {
    // The relay knows its port before it starts, so the mailer can be set first. A test with
    // several relays calls Use for each, which moves the mailer on to the newest.
    smtp_SetPort(relay.port());
    relay.Start();
  }
  // The header block of the message data.
  static std::string Headers(const std::string& data) {
    // Adding 2 keeps the CR LF of the last header, so a search for a header between two line
    // breaks also matches there. Without an empty line in data, npos + 2 wraps to 1 and just the
    // first character comes back.
    return data.substr(0, data.find("\r\n\r\n") + 2);
  }

  Instance inst_;
  Config config_;
};

// Builds an alarm that is mailed: action 0 passes, while action 1 ends in SMTP_E_ALARMACTION in a
// test below. The recipients array is merely pointed to, so the caller's Strings must live until
// the send is over.
CALDB_VALARM Alarm(array_t* recipients) {
  CALDB_VALARM a{};
  a.action = 0;
  a.kind = CALDB_COMP_ALARM_EVENT;
  a.description = S("in 15 minutes");
  a.recipients = recipients;
  return a;
}

TEST_F(MailDialogue, ReminderTranscriptIsExact) {
  ScriptedRelay relay;
  Use(relay);
  CALDB_VEVENT event = mailtest::Event();
  // The blank entry gets no RCPT TO of its own but still appears in the To header below, where the
  // first recipient is shown by name alone.
  Strings recipients{"Jane Doe <jane@example.com>", "   ", "mailto:bob@example.com"};
  CALDB_VALARM alarm = Alarm(recipients.get());

  EXPECT_EQ(smtp_SendEmailAlarm(&event, &alarm), 0);
  EXPECT_EQ(smtp_GetLastResponseCode(), 221);

  std::vector<std::string> t = relay.Transcript();
  // HELO, MAIL, two RCPT, DATA, the message and QUIT make seven entries; the message data counts
  // as one. ASSERT stops the test here because the lines below index the list.
  ASSERT_EQ(t.size(), 7u);
  EXPECT_EQ(t[0], "HELO " + mailtest::HeloName() + "\r\n");
  EXPECT_EQ(t[1], "MAIL FROM:<alice@example.com>\r\n");
  EXPECT_EQ(t[2], "RCPT TO:<jane@example.com>\r\n");
  EXPECT_EQ(t[3], "RCPT TO:<bob@example.com>\r\n");
  EXPECT_EQ(t[4], "DATA\r\n");
  // The date is checked in full here, since Masked replaces it with "*" in the next comparison.
  EXPECT_TRUE(std::regex_search(
      t[5],
      std::regex(R"(^Date: [A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d \+0000\r\n)")))
      << t[5];
  EXPECT_EQ(mailtest::Masked(t[5]),
            "Date: * +0000\r\n"
            "Message-ID: <*>\r\n"
            "From: <alice@example.com>\r\n"
            "To: Jane,    , mailto:bob@example.com\r\n"
            "Subject: EVENT REMINDER: Design review\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=us-ascii\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n"
            "Summary: Design review\r\n"
            "Start: Tue, 14 Nov 2023 10:13 PM\r\n"
            "End: Tue, 14 Nov 2023 11:13 PM\r\n"
            "Location: Room 4\r\n"
            "\r\n"
            "Reminder: in 15 minutes\r\n"
            "\r\n"
            "Description: Bring the slides\r\n"
            "\r\n"
            "\r\n.\r\n");
  EXPECT_EQ(t[6], "QUIT\r\n");
}

// Every message carries a Date and a Message-ID of its own (RFC 5322 3.6).
TEST_F(MailDialogue, EachMessageHasADateAndItsOwnMessageId) {
  std::vector<std::string> ids;
  for (int i = 0; i < 2; i++) {
    ScriptedRelay relay;
    Use(relay);
    CALDB_VEVENT event = mailtest::Event();
    Strings recipients{"bob@example.com"};
    CALDB_VALARM alarm = Alarm(recipients.get());
    // The first message is a reminder and the second a calendar message, so both ways of sending
    // are covered.
    if (i == 0)
      EXPECT_EQ(smtp_SendEmailAlarm(&event, &alarm), 0);
    else
      EXPECT_EQ(smtp_IMIP_PublishEvent(&event, recipients.get()), 0);
    const std::string data = relay.Data();
    const std::string head = data.substr(0, data.find("\r\n\r\n") + 2);
    EXPECT_TRUE(std::regex_search(
        head, std::regex(R"((^|\r\n)Date: [A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d \+0000\r\n)")))
        << head;
    std::smatch m;
    // The pattern wants a single "@" between angle brackets and no blanks. A failed match ends the
    // test, as m[1] would have nothing to give.
    ASSERT_TRUE(std::regex_search(head, m, std::regex(R"(\r\nMessage-ID: (<[^<>@\s]+@[A-Za-z0-9.-]+>)\r\n)")))
        << head;
    ids.push_back(m[1].str());
  }
  EXPECT_NE(ids[0], ids[1]);
}

TEST_F(MailDialogue, RequestTranscriptIsValidCalendar) {
  ScriptedRelay relay;
  Use(relay);
  CALDB_VEVENT event = mailtest::Event();
  CALDB_ORGANIZER organizer{};
  // The organizer record adds the CN parameter; the address in the ORGANIZER line still comes from
  // the component's orgemail.
  organizer.cn = S("Alice");
  event.comp.organizer = &organizer;
  mailtest::InvitedBob bob;
  event.comp.attendees = bob.list();
  Strings recipients{"mailto:bob@example.com"};

  EXPECT_EQ(smtp_IMIP_RequestEvent(&event, recipients.get()), 0);

  // A calendar message declares UTF-8 even when its text is plain ASCII, unlike the reminder
  // above, while the transfer encoding still follows the text and stays 7bit.
  EXPECT_EQ(
      mailtest::Masked(relay.Data()),
      "Date: * +0000\r\n"
      "Message-ID: <*>\r\n"
      "From: <alice@example.com>\r\n"
      "To: mailto:bob@example.com\r\n"
      "Subject: EVENT REQUEST\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: text/calendar; method=REQUEST; component=vevent; charset=UTF-8\r\n"
      "Content-Transfer-Encoding: 7bit\r\n"
      "\r\n"
      "BEGIN:VCALENDAR\r\n"
      "PRODID:-//Vorn/Almanor//EN\r\n"
      "METHOD:REQUEST\r\n"
      "VERSION:2.0\r\n"
      "BEGIN:VEVENT\r\n"
      "ORGANIZER;CN=Alice:mailto:alice@example.com\r\n"
      "ATTENDEE;RSVP=TRUE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION:mailto:bob@example.com\r\n"
      "DTSTAMP:*\r\n"
      "DTSTART:20231114T221320Z\r\n"
      "DTEND:20231114T231320Z\r\n"
      "SUMMARY:Design review\r\n"
      "UID:uid-42@example.com\r\n"
      "SEQUENCE:2\r\n"
      "LOCATION:Room 4\r\n"
      "DESCRIPTION:Bring the slides\r\n"
      "STATUS:CONFIRMED\r\n"
      "END:VEVENT\r\n"
      "END:VCALENDAR\r\n"
      "\r\n.\r\n");
}

TEST_F(MailDialogue, DateValuesAndOrganizerLinesAreValid) {
  struct Row {
    const char* name;
    bool todo;
    bool organizer;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // The absent texts stand for malformed output: the property name printed twice, a date in
  // display form, an empty line before the calendar's end, and a CN or GEO for which the event has
  // no value.
  const Row rows[] = {
      {"all-day event",
       false,
       true,
       {"\r\nORGANIZER:mailto:alice@example.com\r\n",
        "\r\nDTSTART;VALUE=DATE:20231114\r\nDTEND;VALUE=DATE:20231115\r\n"},
       {"ORGANIZER:ORGANIZER", "Nov 14, 2023", "\r\n\r\nEND:VCALENDAR", "CN=", "GEO:"}},
      {"event without organizer", false, false, {"\r\nBEGIN:VEVENT\r\nDTSTAMP:"}, {"ORGANIZER"}},
      {"todo",
       true,
       true,
       {"\r\nORGANIZER:mailto:alice@example.com\r\n",
        "\r\nDTSTART;VALUE=DATE:20231114\r\nDUE:20231115T221320Z\r\nSUMMARY:"},
       {"Nov 14, 2023"}},
      {"todo without organizer", true, false, {"\r\nBEGIN:VTODO\r\nDTSTAMP:"}, {"ORGANIZER"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedRelay relay;
    Use(relay);
    Strings recipients{"bob@example.com"};
    CALDB_VEVENT event = mailtest::Event();
    CALDB_VTODO todo = mailtest::Todo();
    // Dates are stored as midnight UTC.
    event.comp.start = todo.comp.start = 1699920000;
    // 1700006400 is one day after the start, midnight of 15 November, and must come out as
    // DTEND;VALUE=DATE:20231115.
    event.end = 1700006400;
    event.comp.flags.startdate = todo.comp.flags.startdate = 1;
    event.comp.flags2 = CALDB_FLAGS2_ENDDATE;
    if (!row.organizer) event.comp.orgemail = todo.comp.orgemail = nullptr;
    int rc = row.todo ? smtp_IMIP_PublishToDo(&todo, recipients.get())
                      : smtp_IMIP_PublishEvent(&event, recipients.get());
    EXPECT_EQ(rc, 0);
    std::string data = relay.Data();
    // Starting 2 characters into the break keeps the separating empty line's own CR LF at the head
    // of body, so a second empty line right after it would be found too.
    std::string body = data.substr(data.find("\r\n\r\n") + 2);
    for (const std::string& s : row.present)
      EXPECT_NE(data.find(s), std::string::npos) << s << data;
    for (const std::string& s : row.absent) EXPECT_EQ(data.find(s), std::string::npos) << s << data;
    // No empty line inside the calendar object.
    EXPECT_EQ(body.find("\r\n\r\n"), body.size() - 7) << body;
  }
}

TEST_F(MailDialogue, RepliesThatEndTheSession) {
  // One row scripts the relay's reply to one verb. An empty reply means that the relay stays
  // silent. NULL in last_command means that nothing was sent, and NULL in log that the log is not
  // looked at.
  struct Row {
    const char* name;
    const char* verb;
    std::string reply;
    int expected;
    const char* last_command;  // the last transcript entry begins with this
    const char* log;           // a line the log holds
  };
  const std::string stray = "220 relay.test again\r\n";
  std::string ten_strays;
  // One stray 220 is skipped with a retry, as the next test shows; ten in a row are more than
  // smtp_WriteExpect puts up with.
  for (int i = 0; i < 10; ++i) ten_strays += stray;
  // For the "." rows the reply follows the message data, so the last transcript entry is the
  // message itself and begins with "Date: "; no QUIT comes after it.
  const Row rows[] = {
      {"greeting 421", "GREETING", "421 4.3.2 Service not available\r\n", SMTP_E_GREETING, nullptr,
       "greeting was 421, not 220"},
      {"silent relay", "GREETING", "", SMTP_E_GREETING, nullptr, "no reply within 1 seconds"},
      {"HELO refused", "HELO", "502 5.5.1 No\r\n", SMTP_E_HELO, "HELO",
       "caldb: smtp_AddressMsg: HELO negotiation failed"},
      {"ten stray 220 replies", "HELO", ten_strays, SMTP_E_HELO, "HELO",
       "smtp_WriteExpect: expecting 250, got 220\n"},
      {"MAIL FROM refused", "MAIL", "553 5.7.1 Sender rejected\r\n", SMTP_E_MAILFROM, "MAIL",
       "smtp_AddressMsg: MAIL FROM negotiation failed"},
      {"every RCPT TO refused", "RCPT", "550 5.1.1 User unknown\r\n", SMTP_E_NORECIPIENT, "RCPT",
       "smtp_AddressMsg: no valid RCPT TO address accepted by server"},
      {"DATA refused", "DATA", "554 5.5.1 No valid recipients\r\n", SMTP_E_DATA, "DATA", nullptr},
      {"data not accepted", ".", "552 5.3.4 Message too big\r\n", SMTP_E_DATA,
       "Date: ", "smtp_WriteExpect: expecting 250, got 552"},
      {"no answer to the data", ".", "", SMTP_E_DATA, "Date: ", "no reply within 1 seconds"},
      {"QUIT not answered 221", "QUIT", "250 2.0.0 Ok\r\n", SMTP_E_QUIT, "QUIT", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedRelay relay;
    relay.Reply(row.verb, row.reply);
    Use(relay);
    CALDB_VEVENT event = mailtest::Event();
    // With two recipients the RCPT row has both refused, and the session ends for lack of an
    // accepted address.
    Strings recipients{"jane@example.com", "bob@example.com"};
    CALDB_VALARM alarm = Alarm(recipients.get());
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(smtp_SendEmailAlarm(&event, &alarm), row.expected);
    // The time limit is 1 second per reply: a silent relay costs about that.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    std::vector<std::string> t = relay.Transcript();
    if (row.last_command == nullptr) {
      EXPECT_TRUE(t.empty());
    } else {
      ASSERT_FALSE(t.empty());
      EXPECT_EQ(t.back().rfind(row.last_command, 0), 0u) << t.back();
    }
    // These failures come before the message, so DATA must not have been sent.
    if (row.expected == SMTP_E_GREETING || row.expected == SMTP_E_HELO ||
        row.expected == SMTP_E_MAILFROM || row.expected == SMTP_E_NORECIPIENT) {
      for (const std::string& s : t) EXPECT_NE(s, "DATA\r\n");
    }
    if (row.log != nullptr) {
      EXPECT_NE(inst_.Log().find(row.log), std::string::npos) << row.log;
    }
  }
}

TEST_F(MailDialogue, RepliesThatTheSessionGoesPast) {
  struct Row {
    const char* name;
    const char* verb;
    std::string reply;
    const char* log;
  };
  // The literals are split after "\x01" because a hex escape takes in the hex digits that follow:
  // "\x01250" would be read as one character.
  const Row rows[] = {
      // "\x01" makes the relay pause: the reply arrives in pieces.
      {"a second 220 before the HELO answer", "HELO",
       "220 relay.test again\r\n\x01"
       "250 relay.test\r\n",
       "smtp_WriteExpect: expecting 250, got 220, retry 1"},
      {"multi-line reply in pieces", "HELO",
       "250-relay.test\r\n\x01"
       "250-PIPELINING\r\n\x01"
       "250 8BITMIME\r\n",
       nullptr},
      {"multi-line greeting", "GREETING",
       "220-relay.test\r\n\x01"
       "220 ESMTP ready\r\n",
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedRelay relay;
    relay.Reply(row.verb, row.reply);
    Use(relay);
    CALDB_VEVENT event = mailtest::Event();
    Strings recipients{"jane@example.com"};
    CALDB_VALARM alarm = Alarm(recipients.get());
    EXPECT_EQ(smtp_SendEmailAlarm(&event, &alarm), 0);
    std::vector<std::string> t = relay.Transcript();
    // One recipient gives six entries. If a multi-line reply were taken as ended too early, the
    // mailer would be one answer off for the commands that follow.
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[1], "MAIL FROM:<alice@example.com>\r\n");
    EXPECT_EQ(t[5], "QUIT\r\n");
    if (row.log != nullptr) {
      EXPECT_NE(inst_.Log().find(row.log), std::string::npos) << row.log;
    }
  }
}

TEST_F(MailDialogue, RefusedRecipientIsSkippedAndStillListed) {
  ScriptedRelay relay;
  // The replies are used in order: the first address is refused, the second accepted. One accepted
  // address is enough for the message to go out.
  relay.RcptReplies({"550 5.1.1 User unknown\r\n", "250 2.1.5 Ok\r\n"});
  Use(relay);
  CALDB_VEVENT event = mailtest::Event();
  Strings recipients{"gone@example.com", "bob@example.com"};
  CALDB_VALARM alarm = Alarm(recipients.get());
  EXPECT_EQ(smtp_SendEmailAlarm(&event, &alarm), 0);
  std::string data = relay.Data();
  EXPECT_NE(data.find("\r\nTo: gone@example.com, bob@example.com\r\n"), std::string::npos);
  EXPECT_NE(inst_.Log().find("RCPT TO negotiation failed for pAddr=gone@example.com"),
            std::string::npos);
}

TEST_F(MailDialogue, NothingToSendOrNowhereToSend) {
  ScriptedRelay relay;
  Use(relay);
  CALDB_VEVENT event = mailtest::Event();
  Strings none{};
  Strings blanks{"   ", "mailto:"};
  Strings one{"jane@example.com"};
  CALDB_VALARM alarm = Alarm(one.get());
  CALDB_VALARM audio = Alarm(one.get());
  audio.action = 1;
  CALDB_VALARM no_recipients = Alarm(none.get());
  CALDB_VALARM null_recipients = Alarm(nullptr);

  EXPECT_EQ(smtp_SendEmailAlarm(&event, nullptr), SMTP_E_NOALARM);
  // This call has neither alarm nor component, which shows that the missing alarm is reported
  // first.
  EXPECT_EQ(smtp_SendEmailToDoAlarm(nullptr, nullptr), SMTP_E_NOALARM);
  EXPECT_EQ(smtp_SendEmailAlarm(&event, &audio), SMTP_E_ALARMACTION);
  EXPECT_EQ(smtp_SendEmailAlarm(nullptr, &alarm), SMTP_E_NOCOMPONENT);
  EXPECT_EQ(smtp_SendEmailAlarm(&event, &no_recipients), SMTP_E_NORECIPIENT);
  EXPECT_EQ(smtp_SendEmailAlarm(&event, &null_recipients), SMTP_E_NORECIPIENT);
  EXPECT_EQ(smtp_IMIP_Method(nullptr, one.get()), SMTP_E_NOCOMPONENT);
  // The calls so far fail before the mailer connects.
  EXPECT_EQ(relay.connections(), 0);

  // Recipients that filter to nothing are not sent; the relay then has none.
  ScriptedRelay relay2;
  Use(relay2);
  CALDB_VALARM blank = Alarm(blanks.get());
  // This list is neither NULL nor empty, so the mailer connects and gets as far as MAIL FROM
  // before it finds that there is no address to name.
  EXPECT_EQ(smtp_SendEmailAlarm(&event, &blank), SMTP_E_NORECIPIENT);
  std::vector<std::string> t = relay2.Transcript();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1], "MAIL FROM:<alice@example.com>\r\n");

  // NULL is answered with -1 and still clears the host, so the next send has nowhere to go and the
  // host must be set again after it.
  EXPECT_EQ(smtp_SetHost(nullptr), -1);
  EXPECT_EQ(smtp_GetHost(), nullptr);
  EXPECT_EQ(smtp_SendEmailAlarm(&event, &alarm), SMTP_E_NOHOST);

  smtp_SetHost("127.0.0.1");
  smtp_SetPort(ovktest::FreeLoopbackPort());
  EXPECT_EQ(smtp_SendEmailAlarm(&event, &alarm), SMTP_E_CONNECT);
  EXPECT_NE(inst_.Log().find("PR_Connect failed connecting to 127.0.0.1 port "), std::string::npos);
}

TEST_F(MailDialogue, ConnectingToAFullRelayTimesOut) {
  // A listener that accepts nothing, with its queue taken: connecting stalls.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port lets the system choose a free one at bind; getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  int filler = socket(AF_INET, SOCK_STREAM, 0);
  // With a backlog of 0 this one connection, left open and unaccepted, takes up the queue, so the
  // mailer's own connect hangs until its time limit. The filler has to stay open until the send
  // returns.
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  smtp_SetPort(ntohs(addr.sin_port));

  CALDB_VEVENT event = mailtest::Event();
  Strings recipients{"bob@example.com"};
  CALDB_VALARM alarm = Alarm(recipients.get());
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(smtp_SendEmailAlarm(&event, &alarm), SMTP_E_CONNECT);
  // The system's own connect timeout is normally far longer, so returning within five seconds
  // shows that the mailer's limit covers connecting too.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  EXPECT_NE(inst_.Log().find("PR_Connect failed connecting to 127.0.0.1 port "), std::string::npos);
  close(filler);
  close(listener);
}

TEST_F(MailDialogue, SenderAndMethodChooseTheMessage) {
  // Names the entry point a row goes through: smtp_IMIP_Method takes the method from the
  // component's state, while the two alarm calls send reminders whatever the state says.
  enum Call { kMethod, kEventAlarm, kTodoAlarm };
  struct Row {
    const char* name;
    Call call;
    int type;
    uint32_t method;
    uint16_t flags2;
    int expected;
    const char* subject;
    const char* content_type;  // the Content-Type line's value
  };
  // Recurring types give the same message as plain ones, and REMOVE is mailed as CANCEL. Bit
  // 0x8000 of flags2 turns an event request into a plain-text notification. REFRESH and a state
  // without a method are not mailed.
  const Row rows[] = {
      {"event publish", kMethod, CALDB_COMP_EVENT, CALDB_METHOD_PUBLISH, 0, 0, "EVENT PUBLICATION",
       "text/calendar; method=PUBLISH; component=vevent; charset=UTF-8"},
      {"event request", kMethod, CALDB_COMP_EVENT, CALDB_METHOD_REQUEST, 0, 0, "EVENT REQUEST",
       "text/calendar; method=REQUEST; component=vevent; charset=UTF-8"},
      {"recurring event request", kMethod, CALDB_COMP_RECURRING_EVENT, CALDB_METHOD_REQUEST, 0, 0,
       "EVENT REQUEST", "text/calendar; method=REQUEST; component=vevent; charset=UTF-8"},
      {"event request with the notification bit", kMethod, CALDB_COMP_EVENT, CALDB_METHOD_REQUEST,
       0x8000, 0, "EVENT NOTIFICATION: Design review", "text/plain; charset=us-ascii"},
      {"event reply", kMethod, CALDB_COMP_EVENT, CALDB_METHOD_REPLY, 0, 0, "EVENT REPLY",
       "text/calendar; method=REPLY; component=vevent; charset=UTF-8"},
      {"event cancel", kMethod, CALDB_COMP_EVENT, CALDB_METHOD_CANCEL, 0, 0, "EVENT CANCELLATION",
       "text/calendar; method=CANCEL; component=vevent; charset=UTF-8"},
      {"event remove is a cancel", kMethod, CALDB_COMP_EVENT, CALDB_METHOD_REMOVE, 0, 0,
       "EVENT CANCELLATION", "text/calendar; method=CANCEL; component=vevent; charset=UTF-8"},
      {"event refresh is not mailed", kMethod, CALDB_COMP_EVENT, CALDB_METHOD_REFRESH, 0,
       SMTP_E_NOTMAILED, nullptr, nullptr},
      {"no method is not mailed", kMethod, CALDB_COMP_EVENT, 0, 0, SMTP_E_NOTMAILED, nullptr,
       nullptr},
      {"todo publish", kMethod, CALDB_COMP_TODO, CALDB_METHOD_PUBLISH, 0, 0, "TASK PUBLICATION",
       "text/calendar; method=PUBLISH; component=vtodo; charset=UTF-8"},
      {"todo request", kMethod, CALDB_COMP_TODO, CALDB_METHOD_REQUEST, 0, 0, "TASK REQUEST",
       "text/calendar; method=REQUEST; component=vtodo; charset=UTF-8"},
      {"recurring todo reply", kMethod, CALDB_COMP_RECURRING_TODO, CALDB_METHOD_REPLY, 0, 0,
       "TASK REPLY", "text/calendar; method=REPLY; component=vtodo; charset=UTF-8"},
      {"todo remove is a cancel", kMethod, CALDB_COMP_TODO, CALDB_METHOD_REMOVE, 0, 0,
       "TASK CANCELLATION", "text/calendar; method=CANCEL; component=vtodo; charset=UTF-8"},
      {"event reminder", kEventAlarm, CALDB_COMP_EVENT, 0, 0, 0, "EVENT REMINDER: Design review",
       "text/plain; charset=us-ascii"},
      {"todo reminder", kTodoAlarm, CALDB_COMP_TODO, 0, 0, 0, "TASK REMINDER: File the report",
       "text/plain; charset=us-ascii"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedRelay relay;
    Use(relay);
    Strings recipients{"bob@example.com"};
    CALDB_VALARM alarm = Alarm(recipients.get());
    CALDB_VEVENT event = mailtest::Event();
    CALDB_VTODO todo = mailtest::Todo();
    const bool is_todo = row.type == CALDB_COMP_TODO || row.type == CALDB_COMP_RECURRING_TODO;
    CALDB_COMPONENT* head = is_todo ? &todo.comp : &event.comp;
    head->type = row.type;
    head->state = CALDB_COMPSTATE(row.method, CALDB_STATE_NEEDSACTION);
    head->flags2 = row.flags2;
    int rc = row.call == kMethod       ? smtp_IMIP_Method(head, recipients.get())
             : row.call == kEventAlarm ? smtp_SendEmailAlarm(&event, &alarm)
                                       : smtp_SendEmailToDoAlarm(&todo, &alarm);
    EXPECT_EQ(rc, row.expected);
    std::string data = relay.Data();
    if (row.subject == nullptr) {
      // An unmailed method must not even open a connection.
      EXPECT_EQ(relay.connections(), 0);
      continue;
    }
    // The line breaks on both sides make this match the whole subject, so "EVENT REQUEST" cannot
    // pass for a longer one.
    EXPECT_NE(data.find(std::string("\r\nSubject: ") + row.subject + "\r\n"), std::string::npos)
        << data;
    EXPECT_NE(data.find(std::string("\r\nContent-Type: ") + row.content_type + "\r\n"),
              std::string::npos)
        << data;
  }
}

TEST_F(MailDialogue, SenderComesFromSentByOrganizerOrMaster) {
  struct Row {
    const char* name;
    const char* sentby;
    const char* orgemail;
    const char* sender;
  };
  // A stored address may carry "mailto:"; it has to be gone from both the envelope and the From
  // header.
  const Row rows[] = {
      {"sent-by first", "mailto:assistant@example.com", "alice@example.com",
       "assistant@example.com"},
      {"organizer", nullptr, "mailto:alice@example.com", "alice@example.com"},
      {"master address", nullptr, nullptr, "calmaster@example.com"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedRelay relay;
    Use(relay);
    CALDB_VEVENT event = mailtest::Event();
    CALDB_ORGANIZER organizer{};
    organizer.sentby = S(row.sentby);
    // The organizer record is present in all three rows; with a NULL sentby the choice moves on to
    // orgemail and then to the calmaster option.
    event.comp.organizer = &organizer;
    event.comp.orgemail = S(row.orgemail);
    Strings recipients{"bob@example.com"};
    EXPECT_EQ(smtp_IMIP_PublishEvent(&event, recipients.get()), 0);
    std::vector<std::string> t = relay.Transcript();
    ASSERT_GE(t.size(), 6u);
    EXPECT_EQ(t[1], std::string("MAIL FROM:<") + row.sender + ">\r\n");
    EXPECT_NE(t[4].find(std::string("\r\nFrom: <") + row.sender + ">\r\n"), std::string::npos);
  }
}

TEST_F(MailDialogue, HeaderValuesFromCalendarDataCannotAddHeaders) {
  ScriptedRelay relay;
  Use(relay);
  CALDB_VEVENT event = mailtest::Event();
  event.comp.orgemail = S("alice@example.com\r\nBcc: eve@evil.test");
  event.comp.summary = S("Hello\r\nX-Evil: 1");
  // One recipient breaks the line with CR LF and the other with a bare LF, as both forms have to
  // be caught.
  Strings recipients{"bob@example.com\r\nX-Injected: 1", "carol@example.com\nCc: eve@evil.test"};
  CALDB_VALARM alarm = Alarm(recipients.get());
  EXPECT_EQ(smtp_SendEmailAlarm(&event, &alarm), 0);
  std::vector<std::string> t = relay.Transcript();
  ASSERT_EQ(t.size(), 7u);
  // An address ends at its first line break and the rest is dropped.
  EXPECT_EQ(t[1], "MAIL FROM:<alice@example.com>\r\n");
  EXPECT_EQ(t[2], "RCPT TO:<bob@example.com>\r\n");
  EXPECT_EQ(t[3], "RCPT TO:<carol@example.com>\r\n");
  std::string headers = Headers(t[5]);
  EXPECT_NE(headers.find("\r\nFrom: <alice@example.com>\r\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("\r\nTo: bob@example.com, carol@example.com\r\n"), std::string::npos)
      << headers;
  // The subject keeps its text: CR and LF each become a blank, which gives the two blanks after
  // "Hello".
  EXPECT_NE(headers.find("\r\nSubject: EVENT REMINDER: Hello  X-Evil: 1\r\n"), std::string::npos)
      << headers;
  // The searches begin with a line feed, since "X-Evil:" is still present inside the subject line,
  // where it starts no header.
  for (const char* injected : {"\nBcc:", "\nX-Evil:", "\nX-Injected:", "\nCc:"}) {
    EXPECT_EQ(headers.find(injected), std::string::npos) << injected;
  }
}

TEST_F(MailDialogue, CalendarTextsCannotAddLines) {
  ScriptedRelay relay;
  Use(relay);
  CALDB_VEVENT event = mailtest::Event();
  event.comp.summary = S("Lunch, then\r\nATTENDEE:mailto:eve@evil.test");
  event.comp.location = S("Room; 4\\5");
  event.comp.orgemail = S("alice@example.com\r\nATTENDEE:mailto:mallory@evil.test");
  CALDB_ORGANIZER organizer{};
  organizer.cn = S("Doe, Alice \"A\"");
  event.comp.organizer = &organizer;
  Strings recipients{"bob@example.com"};
  EXPECT_EQ(smtp_IMIP_PublishEvent(&event, recipients.get()), 0);
  std::string data = relay.Data();
  // In calendar text a comma, semicolon or backslash gets a backslash in front, and the CR LF
  // becomes a backslash and an "n", so the value stays on one line.
  EXPECT_NE(data.find("\r\nSUMMARY:Lunch\\, then\\nATTENDEE:mailto:eve@evil.test\r\n"),
            std::string::npos)
      << data;
  EXPECT_NE(data.find("\r\nLOCATION:Room\\; 4\\\\5\r\n"), std::string::npos) << data;
  // The address is not escaped: its line break is dropped and the two pieces run together. The CN
  // is quoted because of its comma and loses its own quotes, which cannot stand inside a quoted
  // parameter.
  EXPECT_NE(data.find("\r\nORGANIZER;CN=\"Doe, Alice A\":mailto:alice@example.comATTENDEE:mailto:"
                      "mallory@evil.test\r\n"),
            std::string::npos)
      << data;
  // The event has no attendees, so a line beginning with ATTENDEE could come just from one of the
  // texts.
  EXPECT_EQ(data.find("\nATTENDEE"), std::string::npos) << data;
  // The subject is for people and keeps the text as written.
  EXPECT_NE(data.find("\r\nSubject: EVENT PUBLICATION\r\n"), std::string::npos);
}

TEST_F(MailDialogue, DataLinesBeginningWithADotAreDoubled) {
  ScriptedRelay relay;
  Use(relay);
  CALDB_VEVENT event = mailtest::Event();
  // A line holding a single "." would end the data early, so a dot at a line start is sent twice:
  // "." goes out as ".." and ".second" as "..second".
  event.comp.description = S("first\n.\n.second\nlast");
  // The percent signs show that event text is not taken for format codes when it is put into a
  // template.
  event.comp.summary = S("100% done with %s");
  Strings recipients{"bob@example.com"};
  CALDB_VALARM alarm = Alarm(recipients.get());
  alarm.description = S(".");
  EXPECT_EQ(smtp_SendEmailAlarm(&event, &alarm), 0);
  std::vector<std::string> t = relay.Transcript();
  // Had the lone dot ended the data, the rest of the description would have reached the relay as
  // commands and made the list longer.
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[5], "QUIT\r\n");
  const std::string& data = t[4];
  EXPECT_NE(data.find("\r\nReminder: .\r\n"), std::string::npos) << data;  // not at a line start
  EXPECT_NE(data.find("\r\nDescription: first\r\n..\r\n..second\r\nlast\r\n"), std::string::npos)
      << data;
  EXPECT_NE(data.find("\r\nSummary: 100% done with %s\r\n"), std::string::npos) << data;
  EXPECT_NE(data.find("\r\nSubject: EVENT REMINDER: 100% done with %s\r\n"), std::string::npos);
}

TEST_F(MailDialogue, CharacterSetOfReminderAndCalendar) {
  struct Row {
    const char* name;
    bool imip;
    const char* summary;
    const char* content_type;
    const char* encoding;
  };
  // The bytes C3 A9 are one accented letter in UTF-8. A reminder changes both character set and
  // transfer encoding with its text, a calendar message just the encoding.
  const Row rows[] = {
      {"reminder in ASCII", false, "Design review", "text/plain; charset=us-ascii", "7bit"},
      {"reminder with accents", false, "Caf\xc3\xa9 review", "text/plain; charset=UTF-8", "8bit"},
      {"calendar in ASCII", true, "Design review",
       "text/calendar; method=PUBLISH; component=vevent; charset=UTF-8", "7bit"},
      {"calendar with accents", true, "Caf\xc3\xa9 review",
       "text/calendar; method=PUBLISH; component=vevent; charset=UTF-8", "8bit"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedRelay relay;
    Use(relay);
    CALDB_VEVENT event = mailtest::Event();
    // A Japanese language tag does not bring in another character set here.
    event.comp.language = S("ja");
    event.comp.summary = S(row.summary);
    Strings recipients{"bob@example.com"};
    CALDB_VALARM alarm = Alarm(recipients.get());
    EXPECT_EQ(row.imip ? smtp_IMIP_PublishEvent(&event, recipients.get())
                       : smtp_SendEmailAlarm(&event, &alarm),
              0);
    std::string headers = Headers(relay.Data());
    EXPECT_NE(headers.find(std::string("\r\nContent-Type: ") + row.content_type + "\r\n"),
              std::string::npos)
        << headers;
    EXPECT_NE(headers.find(std::string("\r\nContent-Transfer-Encoding: ") + row.encoding + "\r\n"),
              std::string::npos)
        << headers;
    // A calendar message's subject does not contain the summary, so just the accented reminder has
    // an encoded subject to check.
    if (!row.imip && std::string(row.summary) != "Design review") {
      EXPECT_NE(headers.find("\r\nSubject: =?UTF-8?B?"), std::string::npos) << headers;
    }
  }
}

TEST_F(MailDialogue, DebugModePrintsInsteadOfSending) {
  ScriptedRelay relay;
  Use(relay);
  // The setting is kept as a flag: 7 reads back as 1.
  EXPECT_EQ(smtp_SetDebug(7), 0);
  EXPECT_EQ(smtp_GetDebug(), 1);
  CALDB_VEVENT event = mailtest::Event();
  Strings recipients{"bob@example.com"};
  CALDB_VALARM alarm = Alarm(recipients.get());

  std::string out_path = inst_.path("stdout");
  // Debug output goes to stdout, so descriptor 1 is pointed at a file for the one call. Flushing
  // first keeps earlier buffered output out of that file.
  fflush(stdout);
  int saved = dup(1);
  int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  close(fd);
  int rc = smtp_SendEmailAlarm(&event, &alarm);
  // This flush has to come before descriptor 1 is restored, or buffered lines would go to the old
  // stdout and be missing from the file.
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  smtp_SetDebug(0);

  EXPECT_EQ(rc, 0);
  // The code reads as if a relay had answered QUIT, though none was contacted.
  EXPECT_EQ(smtp_GetLastResponseCode(), 221);
  std::string out = ovktest::ReadFile(out_path);
  EXPECT_EQ(out.rfind("HELO localhost.localdomain\r\nMAIL FROM:<alice@example.com>\r\n"
                      "RCPT TO:<bob@example.com>\r\nDATA\r\nDate: ",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("\r\nSubject: EVENT REMINDER: Design review\r\n"), std::string::npos);
  EXPECT_NE(out.find("\r\n\r\n.\r\nQUIT\r\n"), std::string::npos);
  EXPECT_EQ(relay.connections(), 0);
}

TEST_F(MailDialogue, TestServerControlLines) {
  ScriptedRelay relay;
  Use(relay);
  // The script name is cut at the line break, so the "QUIT" after it does not become a command of
  // its own.
  EXPECT_EQ(smtp_SetTServScript("alarms.js\r\nQUIT"), 0);
  EXPECT_EQ(smtp_CloseTServ(), 0);
  std::vector<std::string> t = relay.Transcript();
  // No HELO comes before the control lines, though the greeting is still checked, as the busy
  // relay below shows.
  EXPECT_EQ(t, (std::vector<std::string>{"@@IMPORT@@alarms.js\r\n", "@@SHUTDOWN@@\r\n"}));

  ScriptedRelay busy;
  busy.Reply("GREETING", "421 busy\r\n");
  Use(busy);
  EXPECT_EQ(smtp_SetTServScript("alarms.js"), SMTP_E_GREETING);
  smtp_SetPort(ovktest::FreeLoopbackPort());
  EXPECT_EQ(smtp_CloseTServ(), SMTP_E_CONNECT);
}


// The VEVENT lines of a message's calendar, one text per component.
std::vector<std::string> Components(const std::string& data) {
  std::vector<std::string> out;
  for (size_t at = data.find("BEGIN:VEVENT\r\n"); at != std::string::npos;
       at = data.find("BEGIN:VEVENT\r\n", at + 1)) {
    // A component runs up to its END line, which is left out; without one it takes the rest of the
    // data.
    size_t end = data.find("END:VEVENT\r\n", at);
    out.push_back(data.substr(at, end == std::string::npos ? end : end - at));
  }
  return out;
}

TEST_F(MailDialogue, SeriesRulesAndInstancesArePrinted) {
  // A master prints its rules and dates; a cancellation of instances names each
  // instance by its RECURRENCE-ID in one message.
  Strings rrules{"FREQ=WEEKLY;COUNT=4"};
  Strings exdates{"20231128T221320Z"};
  CALDB_VEVENT master = mailtest::Event();
  master.comp.rrules = rrules.get();
  master.comp.exdates = exdates.get();
  CALDB_VEVENT cancel = mailtest::Event();
  cancel.comp.state = CALDB_COMPSTATE(CALDB_METHOD_CANCEL, CALDB_STATE_NEEDSACTION);
  // The copies are made after the state is set, so both are cancellations, and they share the
  // texts and the UID of the original.
  CALDB_VEVENT one = cancel;
  // 14 days after 14 November is 28 November, and 21 days after is 5 December: the dates expected
  // in RECURRENCE-ID and DTSTART below, with the time of day unchanged.
  one.comp.rid = one.comp.start = mailtest::kStart + 14 * 86400;
  one.end = one.comp.start + 3600;
  CALDB_VEVENT two = cancel;
  two.comp.rid = two.comp.start = mailtest::kStart + 21 * 86400;
  two.end = two.comp.start + 3600;
  array_t* both = array_new();
  array_append(both, &one.comp);
  array_append(both, &two.comp);
  struct Row {
    const char* name;
    const CALDB_VEVENT* event;
    const array_t* instances;
    std::vector<std::vector<std::string>> lines;  // each component holds these
  } rows[] = {
      {"master", &master, nullptr,
       {{"RRULE:FREQ=WEEKLY;COUNT=4\r\n", "EXDATE:20231128T221320Z\r\n"}}},
      {"instances", &cancel, both,
       {{"RECURRENCE-ID:20231128T221320Z\r\n", "DTSTART:20231128T221320Z\r\n"},
        {"RECURRENCE-ID:20231205T221320Z\r\n", "DTSTART:20231205T221320Z\r\n"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedRelay relay;
    Use(relay);
    Strings recipients{"mailto:bob@example.com"};
    // Without instances the event itself is printed; with them the instances take its place, so
    // that row expects two components and not three.
    EXPECT_EQ(smtp_IMIP_MethodInstances(&row.event->comp, row.instances, recipients.get()), 0);
    std::string data = relay.Data();
    std::vector<std::string> comps = Components(data);
    ASSERT_EQ(row.lines.size(), comps.size()) << data;
    for (size_t i = 0; i < comps.size(); i++) {
      for (const std::string& line : row.lines[i])
        EXPECT_NE(comps[i].find(line), std::string::npos) << line << " in\n" << comps[i];
      EXPECT_NE(comps[i].find("UID:uid-42@example.com\r\n"), std::string::npos);
    }
    // The first and the last match being the same shows that METHOD is not repeated.
    EXPECT_EQ(data.find("METHOD:"), data.rfind("METHOD:")) << "one calendar per message";
  }
  array_delete(both);
}

}  // namespace
