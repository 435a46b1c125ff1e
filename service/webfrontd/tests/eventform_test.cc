// The event form over a real webfrontd on 127.0.0.1: events created, changed, replied to
// and moved through the form commands, with the scheduling engine's worker running in the
// test process against the daemon's store and delivering mail to a real SMTP sink; the
// week and month pages show what was stored, and hostile field values stay text.
#include <functional>
#include <map>
#include <thread>

#include "engine_suite.h"

namespace {

using namespace enginetest;

// The tests share one server, store and mail sink, so what one test stores or sends is still there
// for the next. They therefore look events up by summary or UID and count mails from a baseline
// taken at their own start, never from zero.
class EventForm : public EngineSuite {
 protected:
  static void SetUpTestSuite() {
    wcaptest::Options opt;
    opt.ui_dir = OVK_UI_DIR;
    opt.plugins = {{"zricaltext.so", OVK_ZRICALTEXT}};
    // "alice:work" is the second calendar of alice that the move test needs as its target; bob's
    // calendar receives the invitations and is where his reply is sent from.
    Start("eventform", opt, {"alice", "alice:work", "bob"});
  }
  static void TearDownTestSuite() { Stop(); }
};

struct Field {
  std::string name, value;
};

// The form of the event dialog, sent as the browser sends it.
Reply Form(Server* server, const std::string& session, const std::vector<Field>& fields) {
  // The session id and its form token come first, then the caller's fields in the order given.
  // Only the values are encoded, so a field name must already be plain form text. Repeated names
  // would be sent repeatedly, since nothing here merges them.
  std::string body = "view=formstuff&id=" + session + "&formtoken=" + server->FormToken(session);
  for (const Field& f : fields) body += "&" + f.name + "=" + wcaptest::Enc(f.value);
  return server->Post("/command.shtml", body);
}

// The fields of a new timed event in Berlin on 10 March 2027.
std::vector<Field> NewEvent(const std::string& summary, const std::string& hour) {
  // There is no uid among the fields, so storing them makes a new event and a test has to look its
  // UID up afterwards. Berlin is one hour ahead of UTC on that day: hour "9" with minute 30 is
  // 09:30 local and is stored as 08:30Z, ending an hour later.
  return {{"type", "new_event"}, {"myaction", "store"}, {"i_tab", "1"},
          {"tzid", "Europe/Berlin"}, {"calid", "alice"}, {"summary", summary},
          {"e_allday", "0"}, {"ccyy", "2027"}, {"mm", "3"}, {"dd", "10"}, {"hr", hour},
          {"mn", "30"}, {"pm", "0"}, {"dhr", "1"}, {"dmn", "0"}};
}

// The UIDs of alice's events on 10 March 2027 with that summary.
std::vector<Event> OnTheDay(Server* server, const std::string& session, const char* calid,
                            const std::string& summary) {
  // The range runs from midnight to midnight UTC, which is 01:00 to 01:00 in Berlin; an event in
  // the first local hour of the day would be missed. The calendar id goes into the URL unencoded
  // and picks whose events are read, so the function also serves "alice:work".
  Reply r = server->Get("/fetchcomponents_by_range.wcap?id=" + session + "&calid=" +
                                    calid + "&dtstart=20270310T000000Z&dtend=20270311T000000Z");
  std::vector<Event> out;
  // The summary must match in full, because events of other tests lie on the same day in the
  // shared store.
  for (const Event& e : Events(r.body))
    if (e.summary == summary) out.push_back(e);
  return out;
}

}  // namespace

TEST_F(EventForm, AnEventFromTheFormInvitesBobAndMailsTheOutsideAddressOnce) {
  LogCapture log;
  const std::string alice = Login("alice");
  const std::string bob = Login("bob");
  // The sink keeps the mails of earlier tests, so this count marks where the new ones begin.
  size_t mails = sink_->Messages().size();
  std::vector<Field> fields = NewEvent("Planning", "9");
  // bob is named by his calendar id and the outside guest by a mailto address with a parameter
  // behind it. That gives one guest who is reached in his calendar and one who can be reached by
  // mail alone. The reminder adds a recipient of its own, 15 minutes before the start.
  fields.insert(fields.end(),
                {{"e_attendee_0", "bob"},
                 {"e_attendee_1", std::string("mailto:") + kOutside + ";RSVP=1"},
                 {"Remind", "on"}, {"triggertype", "relative"}, {"dur_time", "15"},
                 {"before", "mns"}, {"Others", "alice@orvalen.test"}});
  Reply r = Form(server_, alice, fields);
  ASSERT_EQ(200, r.status) << r.head;
  // The status is no proof that the event was stored, since a refused date is answered with 200 as
  // well. The call that closes the dialog is what the tests take as the sign of success.
  EXPECT_NE(std::string::npos, r.body.find("parent.close_all()")) << r.body << server_->Log();
  std::vector<Event> stored = OnTheDay(server_, alice, "alice", "Planning");
  ASSERT_EQ(1u, stored.size()) << server_->Log();
  // Two attendees are expected, bob and the guest; alice as organizer is not listed among them.
  // The counts are asserted, not just expected, because the elements are indexed right after.
  ASSERT_EQ(2u, stored[0].attendees.size());
  const std::string uid = stored[0].uid;

  EXPECT_EQ("20270310T083000Z", stored[0].start) << "09:30 in Berlin";
  Reply ical = server_->Get("/fetchevents_by_id.wcap?id=" + alice + "&calid=alice&uid=" + uid);
  EXPECT_NE(std::string::npos, ical.body.find("BEGIN:VALARM")) << ical.body;
  EXPECT_NE(std::string::npos, ical.body.find("alice@orvalen.test")) << ical.body;

  // Delivery is done by the worker and not by the request, so bob's calendar and the sink are
  // looked at only once the engine has drained.
  ASSERT_TRUE(Drained());
  EXPECT_EQ(1u, Fetch(bob, "bob", uid).size()) << "the invitation reached bob's calendar";
  ASSERT_TRUE(sink_->WaitForMessages(mails + 1, 10s)) << log.Text();
  auto sent = MailsSince(mails);
  // The wait ends when at least one new mail is there; this count then makes sure there is no
  // second one, such as a mail to bob, who already has the invitation in his calendar.
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(ICAL_METHOD_REQUEST, sent[0].first);
  EXPECT_EQ(uid, sent[0].second.uid);
  EXPECT_NE(nullptr, Find(sent[0].second, std::string("mailto:") + kOutside));

  // The week and the month page of that day show it.
  for (const char* view : {"weekview", "monthview"}) {
    SCOPED_TRACE(view);
    Reply page = server_->Get(std::string("/command.shtml?view=") + view + "&id=" + alice +
                              "&date=20270310T000000&tzid=Europe%2FBerlin");
    EXPECT_EQ(200, page.status);
    EXPECT_NE(std::string::npos, page.body.find("Planning")) << page.body;
  }
}

TEST_F(EventForm, OneInstanceOfASeriesChangesThroughTheForm) {
  // The series runs daily from 1 to 5 March at 08:00Z, which is 09:00 in Berlin. The form changes
  // the third instance.
  const std::string alice = Login("alice");
  const std::string uid = "form-series";
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + uid +
                       "&dtstart=20270301T080000Z&dtend=20270301T090000Z&summary=Standup"
                       "&rrules=FREQ%3DDAILY%3BCOUNT%3D5&method=1"));
  // The form names the instance by its original start in epoch seconds: 1804060800 is 3 March
  // 2027, 08:00Z. The date and hour fields carry the new time, 11:00 in Berlin or 10:00Z, so the
  // two must not be mixed up.
  Reply r = Form(server_, alice, {{"type", "new_event"}, {"myaction", "store"}, {"i_tab", "1"},
                         {"tzid", "Europe/Berlin"}, {"calid", "alice"}, {"uid", uid},
                         {"rid", "1804060800"}, {"summary", "Standup moved"},
                         {"e_allday", "0"}, {"ccyy", "2027"}, {"mm", "3"}, {"dd", "3"},
                         {"hr", "11"}, {"mn", "0"}, {"pm", "0"}, {"dhr", "1"}, {"dmn", "0"}});
  ASSERT_EQ(200, r.status);
  EXPECT_NE(std::string::npos, r.body.find("parent.close_all()")) << r.body << server_->Log();
  Reply all = server_->Get("/fetchevents_by_id.wcap?id=" + alice + "&calid=alice&uid=" + uid +
                           "&mod=4");
  std::vector<Event> events = Events(all.body);
  // Five components must remain: a changed instance takes the place of the old one and does not
  // become a sixth, nor may the rest of the series vanish.
  ASSERT_EQ(5u, events.size()) << all.body;
  std::vector<std::string> changed;
  for (const Event& e : events)
    if (e.summary == "Standup moved") changed.push_back(e.rid + " " + e.start);
  // The recurrence id keeps the old start, 08:00Z, while the start itself is 10:00Z. Comparing the
  // whole list also fails when a second instance has taken the new summary.
  EXPECT_EQ(changed, std::vector<std::string>{"20270303T080000Z 20270303T100000Z"})
      << "only the instance of 3 March changed, to 11:00 in Berlin\n" << all.body;
}

TEST_F(EventForm, HostileFieldValuesStayTextAndNobodySendsAsAnother) {
  LogCapture log;
  const std::string alice = Login("alice");
  size_t mails = sink_->Messages().size();
  // The value mixes characters that end a context in different places: tags for HTML, quotes and a
  // semicolon for script strings, and a line break for iCalendar and mail headers.
  const std::string hostile = "<script>alert(1)</script>\"';\r\nX";
  std::vector<Field> fields = NewEvent("Hostile", "10");
  fields.insert(fields.end(),
                {{"location", hostile}, {"description", hostile},
                 {"e_OrganizerEmail", "bob@orvalen.test"}, {"e_Organizer", "bob"},
                 {"e_attendee_0", std::string("mailto:") + kOutside},
                 {"Remind", "on"}, {"triggertype", "relative"}, {"dur_time", "5"},
                 {"Others", "x@evil.example\r\nBcc: y@evil.example;eve@evil.example"},
                 {"group", hostile}, {"prevView", "weekview"}});
  Reply r = Form(server_, alice, fields);
  ASSERT_EQ(200, r.status);
  EXPECT_EQ(std::string::npos, r.body.find("<script>alert")) << r.body;
  // The quotes and semicolon must not come back in sequence as they were sent, or the value could
  // end a string in the page's script.
  EXPECT_EQ(std::string::npos, r.body.find("\"';")) << r.body;
  std::vector<Event> stored = OnTheDay(server_, alice, "alice", "Hostile");
  ASSERT_EQ(1u, stored.size()) << server_->Log();
  EXPECT_EQ(std::string::npos, stored[0].organizer.find("bob")) << stored[0].organizer;
  Reply ical =
      server_->Get("/fetchevents_by_id.wcap?id=" + alice + "&calid=alice&uid=" + stored[0].uid);
  // The reminder keeps the address given; the text with a header in it is no address.
  EXPECT_NE(std::string::npos, ical.body.find("eve@evil.example")) << ical.body;
  EXPECT_EQ(std::string::npos, ical.body.find("Bcc")) << ical.body;
  EXPECT_EQ(std::string::npos, ical.body.find("y@evil.example")) << ical.body;
  EXPECT_EQ(std::string::npos, ical.body.find("x@evil.example")) << ical.body;

  // A change of the stored event cannot name another organizer either.
  Reply change = Form(server_, alice,
                      {{"type", "new_event"}, {"myaction", "store"}, {"i_tab", "3"},
                       {"tzid", "Europe/Berlin"}, {"calid", "alice"}, {"uid", stored[0].uid},
                       {"e_Organizer", "bob"}, {"e_OrganizerEmail", "bob@orvalen.test"}});
  ASSERT_EQ(200, change.status);
  std::vector<Event> changed = Fetch(alice, "alice", stored[0].uid);
  ASSERT_EQ(1u, changed.size());
  EXPECT_EQ(std::string::npos, changed[0].organizer.find("bob")) << changed[0].organizer;
  // The raw calendar text is searched too, so that bob's address is noticed in whatever property
  // it might have ended up, not just in the parsed organizer.
  Reply changed_ical =
      server_->Get("/fetchevents_by_id.wcap?id=" + alice + "&calid=alice&uid=" + stored[0].uid);
  EXPECT_EQ(std::string::npos, changed_ical.body.find("bob@orvalen.test")) << changed_ical.body;

  ASSERT_TRUE(Drained());
  // Without this wait the loop below could run before the invitation has arrived and pass without
  // having looked at it.
  ASSERT_TRUE(sink_->WaitForMessages(mails + 1, 10s)) << log.Text();
  // The loop covers the whole sink, mails of earlier tests included. This works as long as no
  // other test in this suite puts the searched address or a sender named bob into a mail.
  for (const auto& m : sink_->Messages()) {
    EXPECT_EQ(std::string::npos, m.data.find("evil.example")) << m.data;
    EXPECT_EQ(std::string::npos, m.data.find("From: bob")) << m.data;
  }
  Reply page = server_->Get("/command.shtml?view=weekview&id=" + alice +
                            "&date=20270310T000000&tzid=Europe%2FBerlin");
  EXPECT_EQ(std::string::npos, page.body.find("<script>alert")) << page.body;
}

TEST_F(EventForm, AReplyFromTheFormCarriesTheAnswerAsItsStateAndAMoveDeletesTheOldCopy) {
  const std::string alice = Login("alice");
  const std::string bob = Login("bob");
  // The lambda is called on the spot to add bob to the usual fields. He starts with PARTSTAT=1, so
  // the answer sent later with PARTSTAT=2 is a visible change of state.
  Reply made = Form(server_, alice, [] {
    std::vector<Field> f = NewEvent("Review", "14");
    f.push_back({"e_attendee_0", "bob;PARTSTAT=1;RSVP=1"});
    return f;
  }());
  ASSERT_EQ(200, made.status);
  std::vector<Event> stored = OnTheDay(server_, alice, "alice", "Review");
  ASSERT_EQ(1u, stored.size()) << server_->Log();
  const std::string uid = stored[0].uid;
  ASSERT_TRUE(Drained());
  // bob can answer only what has reached his calendar, so his copy is checked before the reply is
  // posted.
  ASSERT_EQ(1u, Fetch(bob, "bob", uid).size());

  // The reply is made in bob's session on his own calendar, with the UID that both copies share.
  // It reaches alice's copy through the worker, hence the second drain before her event is read.
  Reply reply = Form(server_, bob, {{"type", "reply_event"}, {"myaction", "store"}, {"i_tab", "3"},
                           {"tzid", "Europe/Berlin"}, {"calid", "bob"}, {"uid", uid},
                           {"e_attendee_0", "bob;PARTSTAT=2;RSVP=1"}});
  ASSERT_EQ(200, reply.status);
  EXPECT_NE(std::string::npos, reply.body.find("parent.close_all()")) << reply.body << server_->Log();
  ASSERT_TRUE(Drained());
  std::vector<Event> organizer = Fetch(alice, "alice", uid);
  ASSERT_EQ(1u, organizer.size());
  // bob is addressed with his directory address.
  const Attendee* b = Find(organizer[0], "mailto:bob@orvalen.test");
  // Collects the addresses and states for the failure text, since a failed lookup by itself would
  // not tell which attendees were there.
  std::string seen;
  for (const Attendee& a : organizer[0].attendees) seen += a.address + "=" + a.partstat + " ";
  // This has to be an assertion, as the pointer is dereferenced in the next check.
  ASSERT_NE(nullptr, b) << seen;
  EXPECT_EQ("ACCEPTED", b->partstat);

  // The fields name alice's calendar as the present one and "alice:work" as the new one. No date
  // is sent, so the event keeps its day and both calendars can be searched with the same range and
  // summary.
  Reply move = Form(server_, alice, {{"type", "new_event"}, {"myaction", "store"}, {"i_tab", "3"},
                            {"tzid", "Europe/Berlin"}, {"calid", "alice"}, {"uid", uid},
                            {"e_Calid", "alice"}, {"e_org_Calid", "alice"},
                            {"new_calid", "alice:work"}});
  ASSERT_EQ(200, move.status);
  EXPECT_NE(std::string::npos, move.body.find("parent.close_all()")) << move.body;
  EXPECT_TRUE(OnTheDay(server_, alice, "alice", "Review").empty()) << "the old copy is deleted";
  EXPECT_EQ(1u, OnTheDay(server_, alice, "alice:work", "Review").size()) << server_->Log();
}

TEST_F(EventForm, AlarmRecipientsStoredOverWcapStayWhenTheFormChangesTheEvent) {
  const std::string alice = Login("alice");
  const std::string uid = "form-alarm";
  // The event starts out with a mail reminder for an address that is not an attendee; in fact it
  // has no attendees. A form change that rebuilt the recipients from the guest list would lose it.
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + uid +
                       "&dtstart=20270310T150000Z&dtend=20270310T160000Z&summary=Review"
                       "&alarmStart=-PT15M&alarmEmails=helper%40outside.example"));
  // 16:00 in Berlin is the 15:00Z the event already has, so the time does not move. What changes
  // is the summary and the recipient list, which repeats the old address and adds one.
  Reply r = Form(server_, alice, {{"type", "new_event"}, {"myaction", "store"}, {"i_tab", "1"},
                         {"tzid", "Europe/Berlin"}, {"calid", "alice"}, {"uid", uid},
                         {"summary", "Review again"}, {"e_allday", "0"}, {"ccyy", "2027"},
                         {"mm", "3"}, {"dd", "10"}, {"hr", "16"}, {"mn", "0"}, {"pm", "0"},
                         {"dhr", "1"}, {"dmn", "0"},
                         {"e_alarm_emails", "helper@outside.example;new@elsewhere.example"},
                         {"e_alarm_offset", "15"}, {"e_alarm_units", "1"}});
  ASSERT_EQ(200, r.status);
  EXPECT_NE(std::string::npos, r.body.find("parent.close_all()")) << r.body << server_->Log();
  Reply ical = server_->Get("/fetchevents_by_id.wcap?id=" + alice + "&calid=alice&uid=" + uid);
  // The new summary shows that the change was really stored. Without this check the old recipient
  // would also be found if the event had been left untouched.
  EXPECT_EQ("Review again", Value(ical.body, "SUMMARY")) << ical.body;
  EXPECT_NE(std::string::npos, ical.body.find("helper@outside.example"))
      << "the recipient the event had stays\n" << ical.body;
  EXPECT_NE(std::string::npos, ical.body.find("new@elsewhere.example"))
      << "a new recipient is kept, attendee or not\n" << ical.body;
}

TEST_F(EventForm, AnOutsideGuestGetsOneInvitationMailForAMeetingWithOrWithoutARule) {
  struct Case {
    const char* name;
    const char* rule;  // the rule the recurrence dialog hands back, or none
  } const cases[] = {
      {"once", ""},
      {"weekly", "FREQ=WEEKLY;COUNT=3"},
      {"daily", "FREQ=DAILY;INTERVAL=2;COUNT=4"},
  };
  const std::string alice = Login("alice");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const size_t mails = sink_->Messages().size();
    const std::string summary = std::string("Guest ") + c.name;
    std::vector<Field> fields = NewEvent(summary, "14");
    fields.insert(fields.end(), {{"e_attendee_0", "bob"},
                                 {"e_attendee_1", std::string("mailto:") + kOutside + ";RSVP=1"}});
    // An empty rule stands for a single meeting, and then neither rule field is sent.
    if (c.rule[0] != '\0')
      fields.insert(fields.end(), {{"e_existingRRule", c.rule}, {"e_rruleChanged", "true"}});
    Reply r = Form(server_, alice, fields);
    ASSERT_EQ(200, r.status) << r.head;
    // One hit is right for a series as well, because the range covers a single day: the daily rule
    // with interval 2 gives 10, 12, 14 and 16 March, and only the first lies within it.
    ASSERT_EQ(1u, OnTheDay(server_, alice, "alice", summary).size()) << server_->Log();
    ASSERT_TRUE(Drained());
    ASSERT_TRUE(sink_->WaitForMessages(mails + 1, 10s)) << log.Text();
    // Mails are picked by summary, which differs from case to case, so those of other cases and
    // tests do not enter the count.
    std::vector<ovktest::SmtpSink::Message> sent;
    for (const auto& m : sink_->Messages())
      if (m.data.find(summary) != std::string::npos) sent.push_back(m);
    ASSERT_EQ(1u, sent.size()) << "one invitation, however many instances\n"
                               << (sent.size() > 1 ? sent[0].data + "\n=====\n" + sent[1].data : std::string());
    // The guest is the sole recipient of the mail; bob gets his invitation in his calendar.
    EXPECT_EQ(std::vector<std::string>{kOutside}, sent[0].rcpt_to);
    icalproperty_method method = ICAL_METHOD_NONE;
    std::vector<Event> events = Events(CalendarPart(sent[0].data), &method);
    EXPECT_EQ(ICAL_METHOD_REQUEST, method);
    ASSERT_EQ(1u, events.size()) << "the series is its master alone\n" << sent[0].data;
    EXPECT_EQ("", events[0].rid);
    // Both sides are truth values: the rule must be in the mail exactly when the case has one. For
    // the single meeting the search text shrinks to "RRULE:", so any rule at all in that mail
    // fails the check.
    EXPECT_EQ(c.rule[0] != '\0', sent[0].data.find(std::string("RRULE:") + c.rule) !=
                                     std::string::npos)
        << sent[0].data;
  }
}

// A daily meeting with an outside guest changed in one instance from the form, in another
// over WCAP with its RECURRENCE-ID, then as a whole from the form: each change is one
// mail to the guest, and what it says of each date is what alice's calendar holds (an
// instance by its RECURRENCE-ID, the series by its master with the rule).
TEST_F(EventForm, EachChangeOfARepeatingMeetingIsOneMailCarryingTheChange) {
  const std::string alice = Login("alice");
  LogCapture log;
  size_t mails = sink_->Messages().size();
  std::vector<Field> fields = NewEvent("Daily sync", "14");
  fields.insert(fields.end(), {{"e_attendee_0", std::string("mailto:") + kOutside + ";RSVP=1"},
                               {"e_existingRRule", "FREQ=DAILY;COUNT=3"},
                               {"e_rruleChanged", "true"}});
  ASSERT_EQ(200, Form(server_, alice, fields).status);
  std::vector<Event> stored = OnTheDay(server_, alice, "alice", "Daily sync");
  ASSERT_EQ(1u, stored.size()) << server_->Log();
  const std::string uid = stored[0].uid;
  ASSERT_TRUE(Drained());
  ASSERT_TRUE(sink_->WaitForMessages(mails + 1, 10s)) << log.Text();
  // The first invitation has to be out and counted before any change is made, or it would be taken
  // for the mail of the first change.
  ASSERT_EQ(1u, MailsSince(mails).size());

  // Turns a UTC time such as 20270311T133000Z into the epoch seconds that the form expects as rid;
  // the WCAP command takes the text itself.
  auto epoch = [](const std::string& utc) {
    icaltimetype t = icaltime_from_string(utc.c_str());
    return std::to_string(icaltime_as_timet(t));
  };
  struct Change {
    const char* name;
    const char* rid;  // the instance changed, none for the series
    std::function<Reply(const std::string& summary)> send;
    const char* summary;
  };
  // The rows build on each other and must run in this order: the second meets a series with one
  // changed instance, and the third one with two. The meeting is at 14:30 in Berlin, 13:30Z, on
  // 10, 11 and 12 March.
  const Change changes[] = {
      {"one instance from the form", "20270311T133000Z",
       [&](const std::string& summary) {
         // Moves the instance of 11 March to 16:30 in Berlin, 15:30Z. The rid still names the old
         // start, and the day has to be set to 11 because the common fields say 10.
         std::vector<Field> f = NewEvent(summary, "16");
         f.insert(f.end(), {{"uid", uid}, {"rid", epoch("20270311T133000Z")},
                            {"e_attendee_0", std::string("mailto:") + kOutside + ";RSVP=1"}});
         for (Field& x : f)
           if (x.name == "dd") x.value = "11";
         return Form(server_, alice, f);
       },
       "Daily sync moved"},
      {"one instance over WCAP", "20270312T133000Z",
       [&](const std::string& summary) {
         // Only the summary is sent here, so the instance stays at 13:30Z and the mail must show
         // the new text at the old time.
         return server_->Get("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + uid +
                             "&rid=20270312T133000Z&mod=1&method=2&summary=" +
                             wcaptest::Enc(summary));
       },
       "Daily sync renamed"},
      {"the series from the form", nullptr,
       [&](const std::string& summary) {
         // The series is changed from its first date and no rule is sent along, yet the mail is
         // still expected to carry the rule of three days.
         std::vector<Field> f = NewEvent(summary, "14");
         f.insert(f.end(), {{"uid", uid}, {"rid", epoch("20270310T133000Z")},
                            {"e_repeatModifier", "THISANDALL"},
                            {"e_attendee_0", std::string("mailto:") + kOutside + ";RSVP=1"}});
         return Form(server_, alice, f);
       },
       "Daily sync for all"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    mails = sink_->Messages().size();
    Reply r = c.send(c.summary);
    ASSERT_EQ(200, r.status) << r.head << r.body;
    std::map<std::string, std::string> held;  // rid -> summary and start in alice's calendar
    for (const Event& e : Fetch(alice, "alice", uid)) held[e.rid] = e.summary + " at " + e.start;
    // Three entries are the three dates of the rule. The map is keyed by recurrence id, so a lost
    // date or two components with the same id both show as a smaller count.
    ASSERT_EQ(3u, held.size()) << server_->Log();
    // A search that may only match at position 0 is a test for a prefix: the entry must begin with
    // the new summary. A missing instance yields an empty string here and fails.
    if (c.rid != nullptr) ASSERT_EQ(0u, held[c.rid].rfind(c.summary, 0)) << held[c.rid];
    ASSERT_TRUE(Drained());
    ASSERT_TRUE(sink_->WaitForMessages(mails + 1, 10s)) << log.Text();
    // One copy of the list is used for the whole loop, so the bound and the elements belong
    // together even if another mail arrives meanwhile.
    const auto all = sink_->Messages();
    std::vector<ovktest::SmtpSink::Message> sent;
    for (size_t i = mails; i < all.size(); i++)
      if (all[i].data.find(uid) != std::string::npos) sent.push_back(all[i]);
    std::string text;
    for (const auto& m : sent) text += m.data + "\n=====\n";
    ASSERT_EQ(1u, sent.size()) << "one mail for one change\n" << text;
    EXPECT_EQ(std::vector<std::string>{kOutside}, sent[0].rcpt_to);
    icalproperty_method method = ICAL_METHOD_NONE;
    std::vector<Event> said = Events(CalendarPart(sent[0].data), &method);
    EXPECT_EQ(ICAL_METHOD_REQUEST, method) << text;
    bool master = false, named = false;
    for (const Event& e : said) {
      if (e.rid.empty()) {
        // The master: every date the rule gives that no component of its own names.
        master = true;
        EXPECT_NE(std::string::npos, sent[0].data.find("RRULE:FREQ=DAILY;COUNT=3")) << text;
        // Dates with a component of their own are skipped. The rest must match the master's
        // summary at the rule's own time, which is the recurrence id. After the first change, for
        // example, a master in the mail would have to fit 10 and 12 March, but not 11 March, if
        // that instance is sent beside it.
        for (const auto& h : held) {
          bool own = false;
          for (const Event& o : said) own = own || o.rid == h.first;
          if (!own) EXPECT_EQ(e.summary + " at " + h.first, h.second) << text;
        }
        continue;
      }
      if (c.rid != nullptr && e.rid == c.rid) named = true;
      // An instance the mail names but the calendar lacks gives an empty entry and fails as well.
      EXPECT_EQ(held[e.rid], e.summary + " at " + e.start) << text;
    }
    if (c.rid != nullptr)
      EXPECT_TRUE(named) << "the changed instance by its RECURRENCE-ID\n" << text;
    else
      EXPECT_TRUE(master) << "a change of the series sends its master\n" << text;
  }
}

// A weekly meeting edited at one of its dates in the form and moved an hour later with
// "all occurrences": every date moves, none is lost, in alice's calendar, in bob's and in
// the mail to the outside guest.
TEST_F(EventForm, AllOccurrencesMovedFromOneDateKeepTheSeriesDates) {
  const std::string alice = Login("alice");
  const std::string bob = Login("bob");
  LogCapture log;
  const std::vector<std::string> days = {"20270203", "20270210", "20270217", "20270224"};
  auto epoch = [](const std::string& utc) {
    return std::to_string(icaltime_as_timet(icaltime_from_string(utc.c_str())));
  };
  struct Row {
    const char* uid;
    // An index into the list of days: 2 edits the series at 17 February, 0 at 3 February. From a
    // later date, taking the form's date as the new start would lose the two weeks before it.
    size_t from;  // the date edited
  } const rows[] = {{"form-all-third", 2}, {"form-all-first", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.uid);
    ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + row.uid +
                         "&dtstart=20270203T133000Z&dtend=20270203T143000Z&summary=Weekly"
                         "&rrules=FREQ%3DWEEKLY%3BCOUNT%3D4&method=2"
                         "&attendees=RSVP%3DTRUE%5Ebob%3BRSVP%3DTRUE%5Emailto%3A" +
                         kOutside));
    // The first invitation is drained before mails are counted, because its mail still carries the
    // old start and would fail the checks further down.
    ASSERT_TRUE(Drained());
    size_t mails = sink_->Messages().size();
    const std::string& day = days[row.from];
    std::vector<Field> f = NewEvent("Weekly", "15");  // 14:30 in Berlin before, 15:30 now
    for (Field& x : f) {
      if (x.name == "mm") x.value = "2";
      // The day is cut from the date text and passed through a number to drop a leading zero:
      // "20270203" gives "3", as the form sends it.
      if (x.name == "dd") x.value = std::to_string(std::stoi(day.substr(6)));
    }
    // The rid is the old start, 13:30Z, while the hour field already says 15:30 in Berlin. The
    // difference between the two is the hour by which the whole series has to move.
    f.insert(f.end(), {{"uid", row.uid}, {"rid", epoch(day + "T133000Z")},
                       {"e_repeatModifier", "THISANDALL"}, {"e_attendee_0", "bob"},
                       {"e_attendee_1", std::string("mailto:") + kOutside + ";RSVP=1"}});
    Reply r = Form(server_, alice, f);
    ASSERT_EQ(200, r.status) << r.head;
    EXPECT_NE(std::string::npos, r.body.find("parent.close_all()")) << r.body << server_->Log();
    ASSERT_TRUE(Drained());
    std::vector<std::string> expected;
    for (const std::string& d : days) expected.push_back(d + "T143000Z");
    for (const auto& [session, cal] : {std::pair{alice, "alice"}, std::pair{bob, "bob"}}) {
      std::vector<std::string> starts;
      for (const Event& e : Fetch(session, cal, row.uid)) starts.push_back(e.start);
      // The order in which instances are fetched does not matter; UTC times in this fixed form
      // sort by date as plain text.
      std::sort(starts.begin(), starts.end());
      EXPECT_EQ(expected, starts) << cal;
    }
    ASSERT_TRUE(sink_->WaitForMessages(mails + 1, 10s)) << log.Text();
    bool series = false;
    // More than one mail is allowed here, but what is sent must agree with the moved series. The
    // master starts on 3 February at 14:30Z, whichever date was edited, and an instance sent by
    // itself must have its recurrence id at the new time too.
    for (const auto& [method, e] : MailsSince(mails)) {
      if (e.uid != row.uid) continue;
      EXPECT_EQ(ICAL_METHOD_REQUEST, method);
      if (e.rid.empty()) {
        series = true;
        EXPECT_EQ(expected[0], e.start) << "the series starts at its first date";
        EXPECT_EQ("FREQ=WEEKLY;COUNT=4", e.rrule);
      } else {
        EXPECT_EQ(e.rid, e.start) << "an instance at a date of the series";
      }
    }
    // Without this check the loop would also pass if no mail about the series had been sent.
    EXPECT_TRUE(series) << "the guest is sent the series";
  }
}

// A date of the form that lies past the 32-bit times the store holds is refused as an
// invalid one: an event of 2110 was stored in 1974, one of 2050 in 1914.
TEST_F(EventForm, ADateTheStoreCannotHoldIsRefusedNotWrapped) {
  const std::string alice = Login("alice");
  // The years lie on both sides of what signed 32-bit seconds can hold, which is roughly 1901 to
  // January 2038.
  for (const char* year : {"2110", "2050", "1800"}) {
    SCOPED_TRACE(year);
    const std::string summary = std::string("Far ") + year;
    std::vector<Field> fields = NewEvent(summary, "10");
    for (Field& f : fields)
      if (f.name == "ccyy") f.value = year;
    ASSERT_EQ(200, Form(server_, alice, fields).status);
    // The whole calendar is exported instead of one day, because an event stored with a wrapped
    // time would lie in some other year and a range query would miss it.
    Reply all = server_->Get("/export.wcap?id=" + alice +
                             "&calid=alice&content-out=text%2Fcalendar");
    ASSERT_EQ(200, all.status);
    EXPECT_EQ(std::string::npos, all.body.find("SUMMARY:" + summary)) << all.body;
  }
}
