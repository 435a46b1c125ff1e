// Scheduling over a real webfrontd on 127.0.0.1: meetings stored, replied to, deleted
// and rescheduled through WCAP, with the scheduling engine's worker running in the test
// process against the daemon's store (no daemon hosts the engine yet) and delivering
// mail to a real SMTP sink. Replies are read back over WCAP and parsed with libical, as
// is every mail the engine sends.
#include <algorithm>
#include <memory>
#include <thread>
#include <map>

#include "engine_suite.h"

namespace {

using namespace enginetest;

// The tests share one server, one store and one mail sink. Each therefore uses uids or calendars
// of its own and counts mails from a number taken just before the step it checks.
class WebfrontdSchedule : public EngineSuite {
 protected:
  static void SetUpTestSuite() {
    wcaptest::Options opt;
    opt.plugins = {{"zricaltext.so", OVK_ZRICALTEXT}};
    opt.timezones = "";
    Start("schedule", opt, {"alice", "bob"});
  }
  static void TearDownTestSuite() { Stop(); }

  // Imports the iCalendar text into calendar calid over WCAP.
  static Reply Import(const std::string& session, const std::string& calid,
                      const std::string& text) {
    // The multipart body opens with "--" and the boundary and closes with the same followed by
    // "--". The CRLF before the closing line belongs to the delimiter, so the calendar text
    // arrives unchanged. The reply is asked for as text/calendar so that Value can read the errno
    // from it.
    const std::string b = "----ImportBoundary";
    return server_->PostRaw("/import.wcap?id=" + session + "&calid=" + calid +
                                "&fmt-out=text%2Fcalendar",
                            "multipart/form-data; boundary=" + b,
                            "--" + b +
                                "\r\nContent-Disposition: form-data; name=\"file\"; "
                                "filename=\"c.ics\"\r\nContent-Type: text/calendar\r\n\r\n" +
                                text + "\r\n--" + b + "--\r\n");
  }

  // An open calendar id owned by alice.
  static bool MakeCalendar(const std::string& id) {
    // Writes the properties straight into the store instead of going through WCAP. Failure is
    // returned and not asserted, so callers wrap the call in ASSERT_TRUE. The result of the write
    // is kept in a local so that the properties are freed whether it worked or not.
    CALDB_CALPROPS* c = nullptr;
    if (caldb_NewCalProps(nullptr, id.c_str(), &c) != 0) return false;
    c->primaryowner = strdup("alice");
    acl_misc_reset_ACL(kOpenAcl, &c->acl);
    const bool written = caldb_WriteCalProps(nullptr, c, 0) == 0;
    caldb_FreeCalProps(&c);
    return written;
  }

  // The starts of the events of calendar calid in August and September 2024, in order.
  static std::vector<std::string> Starts(const std::string& session, const std::string& calid) {
    // The window is fixed, so a series checked with this helper must lie wholly inside it, or its
    // outer dates go unnoticed. The starts are UTC texts of equal length, for which sorting as
    // text is sorting by time. Duplicates are kept, so an event stored twice makes the comparison
    // fail.
    Reply r = server_->Get("/fetchcomponents_by_range.wcap?id=" + session + "&calid=" + calid +
                           "&dtstart=20240801T000000Z&dtend=20241001T000000Z");
    std::vector<std::string> out;
    for (const Event& e : Events(r.body)) out.push_back(e.start);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(WebfrontdSchedule, ReplyStoredOverWcapReachesTheOrganizersCopy) {
  LogCapture log;
  const std::string alice = Login("alice");
  const std::string bob = Login("bob");
  const std::string uid = "wcap-reply";
  // The attendee value decodes to ROLE=REQ-PARTICIPANT^RSVP=TRUE^bob: the parameters come first,
  // separated by "^", and the calendar id comes last. Alice stores with method=2 to invite; bob
  // answers below with method=4.
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + uid +
                       "&dtstart=20240506T090000Z&dtend=20240506T100000Z&summary=Budget"
                       "&attendees=ROLE%3DREQ-PARTICIPANT%5ERSVP%3DTRUE%5Ebob&method=2"));
  // The engine delivers after the store request has been answered, so the queue has to be drained
  // before another calendar is read. The same wait follows the other changes in these tests.
  ASSERT_TRUE(Drained());
  ASSERT_EQ(1u, Fetch(bob, "bob", uid).size()) << "the invitation reached bob's calendar";

  struct Row {
    const char* name;
    const char* partstat;
  };
  // The order matters: the second answer has to replace one already recorded in both calendars,
  // not just fill in a first one.
  const Row rows[] = {{"accepted", "ACCEPTED"}, {"declined after accepting", "DECLINED"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Bob's reply sends PARTSTAT and nothing else about himself. The role and RSVP checked below
    // must therefore survive from the invitation, both in his copy and in alice's.
    EXPECT_EQ("0", Errno("/storeevents.wcap?id=" + bob + "&calid=bob&uid=" + uid +
                         "&method=4&attendees=PARTSTAT%3D" + row.partstat + "%5Ebob"));
    ASSERT_TRUE(Drained());
    for (const char* cal : {"bob", "alice"}) {
      SCOPED_TRACE(cal);
      // The conversion to std::string makes this a comparison of text and not of pointers. Each
      // calendar is read with its owner's session.
      std::vector<Event> events = Fetch(cal == std::string("bob") ? bob : alice, cal, uid);
      ASSERT_EQ(1u, events.size());
      ASSERT_EQ(1u, events[0].attendees.size());
      // The size check above has to come first: it proves that the reply updated bob's entry
      // instead of adding a second attendee, and that index 0 exists.
      const Attendee& a = events[0].attendees[0];
      EXPECT_EQ(row.partstat, a.partstat);
      EXPECT_EQ("REQ-PARTICIPANT", a.role);
      EXPECT_EQ("TRUE", a.rsvp);
    }
  }
  EXPECT_EQ(std::string::npos, log.Text().find("don't handle")) << log.Text();
}

TEST_F(WebfrontdSchedule, DeletedInstanceStaysDeletedWhenTheRuleChanges) {
  LogCapture log;
  const std::string alice = Login("alice");
  const std::string bob = Login("bob");
  const std::string uid = "wcap-series";
  // The sink still holds the mails of earlier tests, so this count marks where this test's own
  // begin.
  size_t mails = sink_->Messages().size();
  // Weekly with COUNT=4 from 3 June gives 3, 10, 17 and 24 June. Two attendees are joined by %3B,
  // the encoded ";": bob, who has a calendar here, and an outside address reached by mail.
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + uid +
                       "&dtstart=20240603T090000Z&dtend=20240603T100000Z&summary=Series"
                       "&rrules=FREQ%3DWEEKLY%3BCOUNT%3D4&method=2"
                       "&attendees=RSVP%3DTRUE%5Ebob%3BRSVP%3DTRUE%5Emailto%3A" +
                       kOutside));
  ASSERT_TRUE(Drained());
  Reply deleted = server_->Get("/deleteevents_by_id.wcap?id=" + alice + "&calid=alice&uid=" +
                               uid + "&rid=20240610T090000Z&mod=1");
  EXPECT_EQ(200, deleted.status);
  // The HTTP status alone would not show a refused deletion, so the body must also be free of
  // RSTATUS.
  EXPECT_EQ(std::string::npos, deleted.body.find("RSTATUS")) << deleted.body;
  ASSERT_TRUE(Drained());
  // COUNT=5 alone would give 3, 10, 17 and 24 June and 1 July. Taking out 10 June, deleted before
  // the change, leaves the four dates in kept: the new rule may add 1 July but must not bring the
  // deleted date back.
  EXPECT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + uid +
                       "&rchange=1&mod=4&rrules=FREQ%3DWEEKLY%3BCOUNT%3D5&method=2"));
  ASSERT_TRUE(Drained());

  const std::vector<std::string> kept = {"20240603T090000Z", "20240617T090000Z",
                                         "20240624T090000Z", "20240701T090000Z"};
  for (const char* cal : {"alice", "bob"}) {
    SCOPED_TRACE(cal);
    std::vector<std::string> rids;
    // The ids are compared in the order Fetch returns them, without sorting.
    for (const Event& e : Fetch(cal == std::string("bob") ? bob : alice, cal, uid))
      rids.push_back(e.rid);
    EXPECT_EQ(kept, rids) << "the series is kept without the deleted instance";
  }

  // The outside attendee was invited, told of the deletion and invited anew; every
  // mail is a well-formed iMIP message.
  ASSERT_TRUE(sink_->WaitForMessages(mails + 3, 10s))
      << sink_->Messages().size() - mails << " mails\n" << log.Text();
  // The flag is needed because the loop skips whatever is not the cancellation of 10 June; without
  // it the test would pass when no such mail was sent.
  bool cancelled = false;
  for (const auto& [method, event] : MailsSince(mails)) {
    if (method != ICAL_METHOD_CANCEL || event.rid != "20240610T090000Z") continue;
    cancelled = true;
    EXPECT_NE(nullptr, Find(event, std::string("mailto:") + kOutside));
  }
  EXPECT_TRUE(cancelled) << "the deleted instance is cancelled by mail";
}

// A weekly meeting without its last date moved an hour later as a whole: the series
// is made anew at the new time, and the deleted date stays deleted, in alice's calendar
// and in bob's.
TEST_F(WebfrontdSchedule, DeletedInstanceStaysDeletedWhenTheSeriesMoves) {
  const std::string alice = Login("alice");
  const std::string bob = Login("bob");
  // Covers "all" from a middle date and from the first one, and "this and future" from the first
  // date, where it spans the whole series. The new start is on the same day as the date named, so
  // what is asked for is a shift of one hour.
  struct Row {
    const char* uid;
    const char* mod;
    const char* from;  // the date the change is made from
  } const rows[] = {
      {"wcap-deleted-all-third", "4", "20240916"},
      {"wcap-deleted-all-first", "4", "20240902"},
      {"wcap-deleted-future-first", "2", "20240902"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.uid);
    // The series falls on 2, 9, 16 and 23 September; the deletion below takes the last of these.
    ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + row.uid +
                         "&dtstart=20240902T090000Z&dtend=20240902T100000Z&summary=Sync"
                         "&rrules=FREQ%3DWEEKLY%3BCOUNT%3D4&method=2&attendees=RSVP%3DTRUE%5Ebob"));
    ASSERT_TRUE(Drained());
    EXPECT_EQ(200, server_->Get("/deleteevents_by_id.wcap?id=" + alice + "&calid=alice&uid=" +
                                row.uid + "&rid=20240923T090000Z&mod=1")
                       .status);
    ASSERT_TRUE(Drained());
    // For the first row this names the instance 20240916T090000Z and gives it the start
    // 20240916T100000Z. The rid must be the old start, since that is how the instance is known
    // before the move.
    ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + row.uid +
                         "&rid=" + row.from + "T090000Z&mod=" + row.mod + "&method=2&dtstart=" +
                         row.from + "T100000Z&dtend=" + row.from + "T110000Z"));
    ASSERT_TRUE(Drained());
    // A series made anew with COUNT=4 from 2 September at 10:00 would include 23 September again.
    // Its absence shows that the deletion, recorded at 09:00, was carried over to the new time.
    const std::vector<std::string> expected = {"20240902T100000Z", "20240909T100000Z",
                                               "20240916T100000Z"};
    // Bob's calendar is read with his own session and held to the same list, so a deletion kept
    // only on the organizer's side is noticed.
    for (const auto& [session, cal] : {std::pair{alice, "alice"}, std::pair{bob, "bob"}}) {
      std::vector<std::string> starts;
      for (const Event& e : Fetch(session, cal, row.uid)) starts.push_back(e.start);
      std::sort(starts.begin(), starts.end());
      EXPECT_EQ(expected, starts) << cal;
    }
  }
}

// A weekly meeting changed from its third date on, then changed back to what its
// series gives, with mod=2 as a client sends "this and future": each change reaches the
// outside attendee as a REQUEST with the instances' new SEQUENCE, and what the
// attendee's calendar makes of the mails (a master with its rule gives every date, a
// component with a RECURRENCE-ID replaces its date) is what alice and bob hold.
TEST_F(WebfrontdSchedule, ThisAndFutureChangesReachTheAttendeesEachTime) {
  LogCapture log;
  const std::string alice = Login("alice");
  const std::string bob = Login("bob");
  const std::string uid = "wcap-future";
  const std::vector<std::string> dates = {"20240902T090000Z", "20240909T090000Z",
                                          "20240916T090000Z", "20240923T090000Z"};
  // Taken before the store so that the invitation itself is counted among the new mails.
  size_t mails = sink_->Messages().size();
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + uid +
                       "&dtstart=20240902T090000Z&dtend=20240902T100000Z&summary=Sync"
                       "&location=Room%20A&rrules=FREQ%3DWEEKLY%3BCOUNT%3D4&method=2"
                       "&attendees=RSVP%3DTRUE%5Ebob%3BRSVP%3DTRUE%5Emailto%3A" +
                       kOutside));
  ASSERT_TRUE(Drained());
  ASSERT_TRUE(sink_->WaitForMessages(mails + 1, 10s)) << log.Text();

  // What a calendar shows of each date, by RECURRENCE-ID.
  auto shown = [](const Event& e, const std::string& start) {
    // Puts the event's length onto the given start, so that a master can stand for any of its
    // dates. With a master from 09:00 to 10:00 in Room A and start 20240916T090000Z, the result is
    // "20240916T090000Z to 20240916T100000Z in Room A".
    icaltimetype s = icaltime_from_string(e.start.c_str());
    icaltimetype to = icaltime_from_string(e.end.c_str());
    const time_t length = icaltime_as_timet(to) - icaltime_as_timet(s);
    icaltimetype end = icaltime_from_timet_with_zone(
        icaltime_as_timet(icaltime_from_string(start.c_str())) + length, 0,
        icaltimezone_get_utc_timezone());
    return start + " to " + Utc(end) + " in " + e.location;
  };
  // The outside attendee's calendar as built from mails alone. It lives across all steps, as a
  // real one would, so a change that is never mailed leaves an old entry behind and shows up as a
  // difference.
  std::map<std::string, std::string> guest;
  auto take = [&](size_t since) {
    // Later components overwrite earlier ones, in the order MailsSince gives them. A master sets
    // every date, so an instance meant to differ from it has to come after it.
    for (const auto& [method, e] : MailsSince(since)) {
      EXPECT_EQ(ICAL_METHOD_REQUEST, method);
      if (!e.rid.empty()) {
        guest[e.rid] = shown(e, e.start);
        continue;
      }
      EXPECT_TRUE(e.has_rrule) << "a component without RECURRENCE-ID or rule";
      // The fixed list of dates can replace an expansion of the rule, because no step of this test
      // changes the rule or the start.
      for (const std::string& d : dates) guest[d] = shown(e, d);
    }
  };
  // The dates of uid in calendar cal, and how many instances have each sequence.
  auto held = [&](const std::string& session, const char* cal, std::map<int, int>* sequences) {
    std::map<std::string, std::string> out;
    // Keyed by RECURRENCE-ID, like guest, so the two maps can be compared directly. The sequences
    // are counted only when the caller passes a map for them.
    for (const Event& e : Fetch(session, cal, uid)) {
      out[e.rid] = shown(e, e.start);
      if (sequences != nullptr) (*sequences)[e.sequence]++;
    }
    return out;
  };
  take(mails);
  // Serves as the base for each step's expectation, and the mails must already agree with it;
  // otherwise a later difference could not be blamed on a step.
  const std::map<std::string, std::string> invited = held(alice, "alice", nullptr);
  ASSERT_EQ(invited, guest) << "the invitation";

  // The steps build on each other: the first and third move away from the series' values, the
  // second and fourth return to them. The returns are the delicate cases, since the instances then
  // look like the series again but the attendee still has to be told.
  struct Step {
    const char* name;
    const char* change;
    const char* end;   // of the third and later dates afterwards
    const char* room;  // of them
  } const steps[] = {
      {"longer", "&dtend=20240916T103000Z", "T103000Z", "Room A"},
      {"back to the series' length", "&dtend=20240916T100000Z", "T100000Z", "Room A"},
      {"in another room", "&location=Room%20B", "T100000Z", "Room B"},
      {"back to the series' room", "&location=Room%20A", "T100000Z", "Room A"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    mails = sink_->Messages().size();
    // Only the changed property is sent, on the third date with mod=2, so the change covers 16 and
    // 23 September and whatever is not sent must keep its value.
    ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + uid +
                         "&rid=" + dates[2] + "&mod=2&method=2" + step.change));
    ASSERT_TRUE(Drained());
    std::map<std::string, std::string> expected = invited;
    // Starts from the invitation and rewrites the third and fourth dates. In the step "longer" the
    // entry for 16 September becomes "20240916T090000Z to 20240916T103000Z in Room A"; 2 and 9
    // September stay as invited.
    for (size_t i = 2; i < dates.size(); i++) {
      const std::string& d = dates[i];
      expected[d] = d + " to " + d.substr(0, 8) + step.end + " in " + step.room;
    }
    std::map<int, int> sequences;
    const std::map<std::string, std::string> organizer = held(alice, "alice", &sequences);
    EXPECT_EQ(expected, organizer);
    EXPECT_EQ(organizer, held(bob, "bob", nullptr)) << "the local attendee's copy";
    // One key in the map means that all the instances share one SEQUENCE, the two dates before the
    // change included.
    ASSERT_EQ(1u, sequences.size()) << "every instance took the change's sequence";
    const int sequence = sequences.begin()->first;

    // The wait is for at least one new mail; the comparison after it then rules out a second one
    // for the same change.
    ASSERT_TRUE(sink_->WaitForMessages(mails + 1, 10s)) << "the change is mailed\n" << log.Text();
    EXPECT_EQ(mails + 1, sink_->Messages().size()) << "one mail for one change";
    // Components without a RECURRENCE-ID are let through here, as the shared sequence was read
    // from the instances.
    for (const auto& [method, e] : MailsSince(mails))
      EXPECT_TRUE(e.rid.empty() || e.sequence == sequence) << "the instances' new SEQUENCE";
    // Applies just this step's mails to what the guest already holds. A date left out of the mail
    // keeps its old text and fails the comparison that follows.
    take(mails);
    EXPECT_EQ(organizer, guest) << "the outside attendee's calendar is the organizer's";
  }
}

// A weekly meeting moved an hour later from one of its dates, in alice's calendar, in
// bob's and in what the mails tell the outside attendee. With mod=2 ("this and future")
// that date and the later ones move, the earlier ones stay as they were; a move from
// the first date moves every date; a changed rule still makes the series anew from the
// changed date. With mod=4 ("all") every date moves, from whichever date.
TEST_F(WebfrontdSchedule, AStartMoveFromOneDateKeepsTheSeriesDates) {
  LogCapture log;
  const std::string alice = Login("alice");
  const std::string bob = Login("bob");
  // Reaches past the four dates of the stored series, because a new rule with COUNT=3 from the
  // third date runs to 30 September.
  const std::vector<std::string> days = {"20240902", "20240909", "20240916",
                                         "20240923", "20240930", "20241007"};
  auto times = [](const std::string& start, const std::string& end) {
    return start + " to " + end;
  };
  // The times of uid's dates in calendar cal, in order.
  auto held = [&](const std::string& session, const char* cal, const std::string& uid) {
    // Compares start and end times rather than RECURRENCE-IDs, so the result does not depend on
    // whether a moved date keeps its old id or gets a new one.
    std::vector<std::string> out;
    for (const Event& e : Fetch(session, cal, uid)) out.push_back(times(e.start, e.end));
    std::sort(out.begin(), out.end());
    return out;
  };
  // What a calendar that takes only the mails holds, by RECURRENCE-ID: a series mailed
  // with its rule gives the rule's dates, a mailed instance replaces its date.
  std::map<std::string, std::string> guest;
  auto take = [&](size_t since) {
    for (const auto& [method, e] : MailsSince(since)) {
      EXPECT_EQ(ICAL_METHOD_REQUEST, method);
      // An instance is filed under its RECURRENCE-ID but with its new times, so a moved date
      // replaces the entry for the old time instead of standing beside it.
      if (!e.rid.empty()) {
        guest[e.rid] = times(e.start, e.end);
        continue;
      }
      // A failed assertion leaves only this lambda; the comparison after the call still runs, on
      // what guest holds by then.
      ASSERT_TRUE(e.has_rrule) << "a component without RECURRENCE-ID or rule";
      // A mailed rule replaces the whole series. Without the clearing, dates that the new rule no
      // longer gives would stay behind next to the moved ones.
      guest.clear();
      const icaltimetype start = icaltime_from_string(e.start.c_str());
      const icaldurationtype length =
          icaltime_subtract(icaltime_from_string(e.end.c_str()), start);
      // Expands the mailed rule from the mailed start: COUNT=3 weekly from 20240916T100000Z gives
      // 16, 23 and 30 September at 10:00, each with the master's length.
      icalrecur_iterator* it =
          icalrecur_iterator_new(icalrecurrencetype_from_string(e.rrule.c_str()), start);
      ASSERT_NE(nullptr, it) << e.rrule;
      // The iterator reports its end with a null time, so the loop ends only for a rule with an
      // end; the rules stored here carry a COUNT.
      for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t);
           t = icalrecur_iterator_next(it))
        guest[Utc(t)] = times(Utc(t), Utc(icaltime_add(t, length)));
      icalrecur_iterator_free(it);
    }
  };
  // Drops the ids and sorts the times, giving the same form as held, so one expected list serves
  // the calendars and the mails.
  auto guest_times = [&] {
    std::vector<std::string> out;
    for (const auto& [rid, t] : guest) out.push_back(t);
    std::sort(out.begin(), out.end());
    return out;
  };

  // A row describes the outcome as two runs of days: kept dates from the start of the list still
  // at 09:00, then moved dates from index moved_from at 10:00. "From the third date" is 2, 2, 2: 2
  // and 9 September stay, 16 and 23 September move. "With a new rule from the third date" is 0, 3,
  // 2: the earlier dates are gone and 16, 23 and 30 September remain. The same rule with mod=4
  // starts at index 0 instead and gives 2, 9 and 16 September.
  struct Row {
    const char* name;
    const char* uid;
    const char* mod;
    size_t from;         // the changed date
    const char* rule;    // the changed rule, or none
    size_t kept, moved;  // afterwards: the first dates unchanged, then the dates moved
    size_t moved_from;   // the first of the dates moved
  } const rows[] = {
      {"from the third date", "wcap-move-third", "2", 2, "", 2, 2, 2},
      {"from the last date", "wcap-move-last", "2", 3, "", 3, 1, 3},
      {"from the first date", "wcap-move-first", "2", 0, "", 0, 4, 0},
      {"with a new rule from the third date", "wcap-move-rule", "2", 2,
       "&rrules=FREQ%3DWEEKLY%3BCOUNT%3D3", 0, 3, 2},
      {"all from the third date", "wcap-move-all-third", "4", 2, "", 0, 4, 0},
      {"all from the last date", "wcap-move-all-last", "4", 3, "", 0, 4, 0},
      {"all from the first date", "wcap-move-all-first", "4", 0, "", 0, 4, 0},
      {"all with a new rule from the third date", "wcap-move-all-rule", "4", 2,
       "&rrules=FREQ%3DWEEKLY%3BCOUNT%3D3", 0, 3, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    size_t mails = sink_->Messages().size();
    ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + row.uid +
                         "&dtstart=20240902T090000Z&dtend=20240902T100000Z&summary=Sync"
                         "&rrules=FREQ%3DWEEKLY%3BCOUNT%3D4&method=2"
                         "&attendees=RSVP%3DTRUE%5Ebob%3BRSVP%3DTRUE%5Emailto%3A" +
                         kOutside));
    ASSERT_TRUE(Drained());
    ASSERT_TRUE(sink_->WaitForMessages(mails + 1, 10s)) << log.Text();
    // Entries in guest carry no uid, so what the previous row left has to go before this row's
    // invitation is taken in.
    guest.clear();
    // The invitation has to be applied before the move: a mail with single instances makes sense
    // only on top of the dates it does not mention.
    take(mails);

    // Counted again so that the wait below can't be satisfied by the invitation.
    mails = sink_->Messages().size();
    const std::string& day = days[row.from];
    // For index 2 this sends the rid 20240916T090000Z with a start of 20240916T100000Z and an end
    // of 20240916T110000Z. row.rule is either empty or begins with "&", so it can be appended as
    // it is.
    ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + row.uid +
                         "&rid=" + day + "T090000Z&mod=" + row.mod + "&method=2&dtstart=" + day +
                         "T100000Z&dtend=" + day + "T110000Z" + row.rule));
    ASSERT_TRUE(Drained());
    std::vector<std::string> expected;
    // The kept dates are listed first. In the rows used here they are also the earlier ones, so
    // the list is in the sorted order that held and guest_times return.
    for (size_t i = 0; i < row.kept; i++)
      expected.push_back(times(days[i] + "T090000Z", days[i] + "T100000Z"));
    for (size_t i = row.moved_from; i < row.moved_from + row.moved; i++)
      expected.push_back(times(days[i] + "T100000Z", days[i] + "T110000Z"));
    EXPECT_EQ(expected, held(alice, "alice", row.uid));
    EXPECT_EQ(expected, held(bob, "bob", row.uid)) << "the local attendee's copy";
    ASSERT_TRUE(sink_->WaitForMessages(mails + 1, 10s)) << "the change is mailed\n" << log.Text();
    take(mails);
    EXPECT_EQ(expected, guest_times()) << "what the mails tell the outside attendee";
  }
}

TEST_F(WebfrontdSchedule, AnInvitationToAUserWithoutACalendarYetGoesByMail) {
  LogCapture log;
  const std::string alice = Login("alice");
  // carol is in the directory but never logged in: her calendar is made at her first login.
  struct Row {
    const char* name;
    const char* uid;
    const char* attendee;
  } const rows[] = {
      {"by calendar id", "no-cal-id", "carol"},
      {"by mail address", "no-cal-mail", "mailto%3Acarol%40orvalen.test"},
  };
  // Both ways of naming carol must lead to the same mailbox, and neither may create a calendar for
  // her, or the second row would be delivered locally.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    size_t mails = sink_->Messages().size();
    ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + row.uid +
                         "&dtstart=20240805T090000Z&dtend=20240805T100000Z&summary=Welcome"
                         "&method=2&attendees=" + row.attendee));
    ASSERT_TRUE(Drained());
    ASSERT_TRUE(sink_->WaitForMessages(mails + 1, 10s)) << log.Text();
    auto sent = MailsSince(mails);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(ICAL_METHOD_REQUEST, sent[0].first);
    EXPECT_NE(nullptr, Find(sent[0].second, "mailto:carol@orvalen.test"));
    // The envelope is checked apart from the message text: index mails is the first message after
    // the count, and carol must be its sole recipient.
    EXPECT_EQ(sink_->Messages()[mails].rcpt_to, std::vector<std::string>{"carol@orvalen.test"});

    // Going by mail is a regular delivery, so the event must not turn up among those with attendee
    // errors.
    Reply r = server_->Get("/fetchcomponents_by_attendee_error.wcap?id=" + alice +
                           "&calid=alice&fmt-out=text%2Fcalendar");
    EXPECT_EQ(std::string::npos, r.body.find(row.uid)) << "no delivery failed\n" << r.body;

    // A fresh count, so that the invitation is not taken for the cancellation.
    mails = sink_->Messages().size();
    // The event does not recur, so the rid is given as 0 instead of a date.
    Reply deleted = server_->Get("/deleteevents_by_id.wcap?id=" + alice + "&calid=alice&uid=" +
                                 row.uid + "&rid=0&mod=1");
    EXPECT_EQ(200, deleted.status);
    ASSERT_TRUE(Drained());
    ASSERT_TRUE(sink_->WaitForMessages(mails + 1, 10s)) << "the cancellation goes by mail too";
    // Uses at() so that an empty list raises an exception, which the test reports, instead of
    // reading past the end.
    EXPECT_EQ(ICAL_METHOD_CANCEL, MailsSince(mails).at(0).first);
  }

  // Once carol has logged in her calendar exists: the next invitation is written there and
  // nothing is mailed.
  const std::string carol = Login("carol");
  // Taken after the login and before the store; the final comparison with it proves that no mail
  // was sent. No wait can show that, so the check relies on the queue being drained first.
  const size_t mails = sink_->Messages().size();
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=after-login"
                       "&dtstart=20240806T090000Z&dtend=20240806T100000Z&summary=Welcome"
                       "&method=2&attendees=carol"));
  ASSERT_TRUE(Drained());
  EXPECT_EQ(1u, Fetch(carol, "carol", "after-login").size());
  EXPECT_EQ(mails, sink_->Messages().size());
}

TEST_F(WebfrontdSchedule, AnAttendeeMailAddressNeedsItsMailtoScheme) {
  LogCapture log;
  const std::string alice = Login("alice");
  const std::string bob = Login("bob");
  // Without "mailto:" the value is a calendar id, and no calendar has that id.
  struct Row {
    const char* name;
    const char* uid;
    const char* attendee;
    const char* errnum;
  } const rows[] = {
      {"with mailto", "mailto-attendee", "RSVP%3DTRUE%5Emailto%3Abob%40orvalen.test", "0"},
      {"without mailto", "bare-attendee", "RSVP%3DTRUE%5Ebob%40orvalen.test", "60"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const bool invited = strcmp(row.errnum, "0") == 0;
    size_t mails = sink_->Messages().size();
    // The bare address is refused as a whole with errno 60, and the checks below confirm that the
    // refusal left nothing behind in bob's calendar.
    ASSERT_EQ(row.errnum, Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + row.uid +
                                "&dtstart=20240812T090000Z&dtend=20240812T100000Z&summary=Review"
                                "&method=2&attendees=" + row.attendee));
    ASSERT_TRUE(Drained());
    // The invitation given by mail address has to be matched to bob's calendar here. That is why
    // it shows up in a fetch and why the mail count stays unchanged.
    EXPECT_EQ(invited ? 1u : 0u, Fetch(bob, "bob", row.uid).size()) << log.Text();
    EXPECT_EQ(mails, sink_->Messages().size()) << "nothing went by mail";
    // A refused invitation leaves bob with no event to answer.
    if (!invited) continue;

    // Bob was invited by mail address but answers under his calendar id. The two must be
    // recognised as the same attendee, or alice's copy would gain a second entry and fail the size
    // check.
    EXPECT_EQ("0", Errno("/storeevents.wcap?id=" + bob + "&calid=bob&uid=" + row.uid +
                         "&method=4&attendees=PARTSTAT%3DACCEPTED%5Ebob"));
    ASSERT_TRUE(Drained());
    std::vector<Event> organizers = Fetch(alice, "alice", row.uid);
    ASSERT_EQ(1u, organizers.size());
    ASSERT_EQ(1u, organizers[0].attendees.size());
    EXPECT_EQ("ACCEPTED", organizers[0].attendees[0].partstat) << "bob's reply came back";
  }
}

TEST_F(WebfrontdSchedule, ARangedExportImportedAgainGivesTheSameSeries) {
  const std::string alice = Login("alice");
  // Matches what the other row stores over WCAP: six daily hours from 2 to 7 September, under a
  // different uid.
  const std::string series =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\n"
      "UID:ranged-imported\r\nDTSTART:20240902T090000Z\r\nDTEND:20240902T100000Z\r\n"
      "SUMMARY:Daily\r\nRRULE:FREQ=DAILY;COUNT=6\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  struct Row {
    const char* name;
    const char* uid;
    bool imported;  // else stored over WCAP
  } const rows[] = {
      {"a series stored with its master", "ranged-stored", false},
      {"a series imported as instances", "ranged-imported", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The export is read from one calendar and imported into another, empty one, so nothing found
    // there can stem from the original series.
    const std::string from = std::string("alice:") + row.uid, to = from + "-copy";
    for (const std::string& id : {from, to}) {
      CALDB_CALPROPS* c = nullptr;
      ASSERT_EQ(0, caldb_NewCalProps(nullptr, id.c_str(), &c));
      c->primaryowner = strdup("alice");
      acl_misc_reset_ACL(kOpenAcl, &c->acl);
      ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
      caldb_FreeCalProps(&c);
    }
    if (row.imported) {
      ASSERT_EQ("0", Value(Import(alice, from, series).body, "X-QDMB-WCAP-ERRNO"));
    } else {
      ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=" + from + "&uid=" + row.uid +
                           "&dtstart=20240902T090000Z&dtend=20240902T100000Z&summary=Daily"
                           "&rrules=FREQ%3DDAILY%3BCOUNT%3D6"));
    }
    ASSERT_TRUE(Drained());
    // One occurrence deleted inside the range, one after it.
    for (const char* rid : {"20240904T090000Z", "20240907T090000Z"}) {
      EXPECT_EQ(200, server_->Get("/deleteevents_by_id.wcap?id=" + alice + "&calid=" + from +
                                  "&uid=" + row.uid + "&rid=" + rid + "&mod=1")
                         .status);
      ASSERT_TRUE(Drained());
    }
    // Of 2 to 7 September, the 4th and the 7th were deleted. Checking the source first makes sure
    // that a wrong copy is the fault of the export or the import.
    const std::vector<std::string> kept = {"20240902T090000Z", "20240903T090000Z",
                                           "20240905T090000Z", "20240906T090000Z"};
    ASSERT_EQ(kept, Starts(alice, from));

    // The range from 3 to 6 September at midnight holds the 3rd and the 5th of the kept dates; the
    // 2nd and the 6th lie outside it.
    Reply exported = server_->Post("/export.wcap", "id=" + alice + "&calid=" + from +
                                                       "&content-out=text%2Fcalendar"
                                                       "&dtstart=20240903T000000Z"
                                                       "&dtend=20240906T000000Z");
    ASSERT_EQ(200, exported.status);
    ASSERT_EQ("0", Value(Import(alice, to, exported.body).body, "X-QDMB-WCAP-ERRNO"));
    // The copy must have the dates outside the range too, so the export has to describe the whole
    // series, together with both deletions. If it left out the deletion of the 7th, which lies
    // after the range, that date would come back on import.
    EXPECT_EQ(kept, Starts(alice, to)) << exported.body;
  }
}

TEST_F(WebfrontdSchedule, OneUidInTwoCalendarsIsExportedAsTwoSeries) {
  const std::string alice = Login("alice");
  struct Calendar {
    std::string id;
    const char* start;
    int count;
    const char* deleted;
    std::vector<std::string> kept;
  };
  // The two series differ in start, time of day, length and deleted date, so a mix-up of any of
  // these shows. The second gives 3, 4, 5 and 6 September at 14:00, less the 5th.
  const Calendar calendars[] = {
      {"alice:twin-a", "20240902T090000Z", 5, "20240904T090000Z",
       {"20240902T090000Z", "20240903T090000Z", "20240905T090000Z", "20240906T090000Z"}},
      {"alice:twin-b", "20240903T140000Z", 4, "20240905T140000Z",
       {"20240903T140000Z", "20240904T140000Z", "20240906T140000Z"}},
  };
  // One uid for both calendars is the point of the test: the export cannot tell the two series
  // apart by uid.
  const char* const uid = "twin-series";
  for (const Calendar& cal : calendars) {
    SCOPED_TRACE(cal.id);
    ASSERT_TRUE(MakeCalendar(cal.id));
    const std::string series = std::string(
                                   "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
                                   "BEGIN:VEVENT\r\nUID:") +
                               uid + "\r\nDTSTART:" + cal.start + "\r\nDURATION:PT1H\r\n" +
                               "SUMMARY:Twin\r\nRRULE:FREQ=DAILY;COUNT=" +
                               std::to_string(cal.count) + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    ASSERT_EQ("0", Value(Import(alice, cal.id, series).body, "X-QDMB-WCAP-ERRNO"));
    ASSERT_TRUE(Drained());
    EXPECT_EQ(200, server_->Get("/deleteevents_by_id.wcap?id=" + alice + "&calid=" + cal.id +
                                "&uid=" + uid + "&rid=" + cal.deleted + "&mod=1")
                       .status);
    ASSERT_TRUE(Drained());
    // Makes sure that both sources are right before exporting, including that the second import
    // and deletion did what they should under the shared uid.
    ASSERT_EQ(cal.kept, Starts(alice, cal.id));
  }

  struct Row {
    const char* name;
    const char* range;
  } const rows[] = {
      {"whole calendars", ""},
      {"a range", "&dtstart=20240903T000000Z&dtend=20240906T000000Z"},
  };
  // Goes into the names of the copies, such as "alice:twin-a-copy0" and "alice:twin-a-copy1", so
  // the second export is imported into a new calendar and can't pass on what the first one left.
  int round = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The encoded ";" joins the two calendar ids into one calid value, so both series arrive in a
    // single reply.
    Reply exported = server_->Post("/export.wcap", "id=" + alice + "&calid=" + calendars[0].id +
                                                       "%3B" + calendars[1].id +
                                                       "&content-out=text%2Fcalendar" +
                                                       row.range);
    ASSERT_EQ(200, exported.status);
    // Each calendar's part of the export, by the calendar id its components carry.
    std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> all(
        icalparser_parse_string(exported.body.c_str()), icalcomponent_free);
    ASSERT_NE(nullptr, all) << exported.body;
    for (const Calendar& cal : calendars) {
      SCOPED_TRACE(cal.id);
      // A calendar of its own is put together for each source from the components that carry its
      // id; importing the reply as it stands would put both series into one calendar.
      std::string part = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n";
      int masters = 0;
      // libical keeps the position of this loop inside the parent component, so nothing in the
      // body may start another walk over the components of all.
      for (icalcomponent* e = icalcomponent_get_first_component(all.get(), ICAL_VEVENT_COMPONENT);
           e != nullptr; e = icalcomponent_get_next_component(all.get(), ICAL_VEVENT_COMPONENT)) {
        bool mine = false;
        for (icalproperty* x = icalcomponent_get_first_property(e, ICAL_X_PROPERTY); x != nullptr;
             x = icalcomponent_get_next_property(e, ICAL_X_PROPERTY))
          mine = mine || (strcmp(icalproperty_get_x_name(x), "X-V9RX-CALID") == 0 &&
                          cal.id == icalproperty_get_x(x));
        if (!mine) continue;
        // Without a RECURRENCE-ID the component is the master, which must bring the rule and its
        // own calendar's start. In the ranged export this holds for the first calendar too,
        // although its start on 2 September lies before the range.
        if (icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY) == nullptr) {
          masters++;
          EXPECT_NE(nullptr, icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY));
          EXPECT_EQ(cal.start, Utc(icalcomponent_get_dtstart(e)));
        }
        // The text belongs to libical's own buffers: it is copied at once and must not be freed
        // here.
        part += icalcomponent_as_ical_string(e);
      }
      part += "END:VCALENDAR\r\n";
      EXPECT_EQ(1, masters) << "one series of its own\n" << exported.body;

      const std::string copy = cal.id + "-copy" + std::to_string(round);
      ASSERT_TRUE(MakeCalendar(copy));
      ASSERT_EQ("0", Value(Import(alice, copy, part).body, "X-QDMB-WCAP-ERRNO"));
      ASSERT_TRUE(Drained());
      // Exact equality catches a deleted date that came back, a date lost to the range, and a date
      // taken from the other calendar.
      EXPECT_EQ(cal.kept, Starts(alice, copy)) << part;
    }
    round++;
  }
}

}  // namespace
