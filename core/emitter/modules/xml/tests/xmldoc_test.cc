// The XML document at each detail level, its frames and store replies.
#include "xml_fixture.h"

namespace {

using namespace xmltest;

::testing::Environment* const kPlugins = ::testing::AddGlobalTestEnvironment(
    new vfbtest::PluginsLoaded({{ZRLEDGER_MODULE, "zrledger.so"}, {ZRMARKUP_MODULE, "zrmarkup.so"}}));

// Makes the properties record that a calendar needs before its events are listed: an ordinary
// listing skips an event whose calid has no such record. The test hands the result to a
// cal_comparray.
CALDB_CALPROPS* Props(const char* calid) {
  CALDB_CALPROPS* p = nullptr;
  cal_comparray_CreateCalProps(calid, nullptr, &p);
  p->name = strdup("Work");
  p->lastmod = kStart;
  p->created = kStart;
  return p;
}

// Builds a one-hour event with enough fields set for the detail levels to differ. Its times are
// offsets from kStart, 09:00 on 2005-01-01: created one day earlier gives 20041231T090000Z,
// lastmod one hour earlier gives 20050101T080000Z. Strings are strdup copies, so that a test can
// free and replace one.
CALDB_VEVENT* SampleEvent(const char* calid) {
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup("u1");
  e->comp.summary = strdup("Review");
  e->comp.location = strdup("Room 1");
  e->comp.description = strdup("Agenda");
  e->comp.calid = strdup(calid);
  e->comp.start = kStart;
  e->end = kStart + 3600;
  e->comp.created = kStart - 86400;
  e->comp.lastmod = kStart - 3600;
  e->comp.sequence = 2;
  e->comp.flags.priority = 5;
  // Method and state are combined into one number, which detail 2 prints as 131080 with
  // REQUEST-NEEDSACTION in an attribute beside it.
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_NEEDSACTION);
  e->comp.orgemail = strdup("boss@example.com");
  e->comp.rrules = strarray_new();
  strarray_append(e->comp.rrules, "FREQ=DAILY;COUNT=2");
  e->comp.attendees = array_new();
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  a->caladdress = strdup("jdoe@example.com");
  a->calid = strdup("jdoe");
  a->partstat = CALDB_PARTSTAT_ACCEPTED;
  array_append(e->comp.attendees, a);
  e->comp.alarms = array_new();
  CALDB_VALARM* al = caldb_NewAlarm();
  // Action 0 is written as EMAIL, and the recipient below becomes the alarm's ATTENDEE.
  al->action = 0;
  // 900 seconds before the start: 20050101T084500Z when written as an absolute time.
  al->trigger = kStart - 900;
  al->recipients = strarray_new();
  strarray_append(al->recipients, "jdoe@example.com");
  array_append(e->comp.alarms, al);
  return e;
}

// The opening of a document that holds a single iCal element. The comparisons of whole replies put
// it before the expected body and kTail after it, so a stray line anywhere fails them.
const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<iCalendar>\n"
    "<iCal version=\"2.0\" prodid=\"-//Vorn/Almanor//EN\" METHOD=\"PUBLISH\">\n";

const char kTail[] = "</iCal>\n</iCalendar>\n";

// Pins the exact text of one event at four detail levels. The numbers are not a scale of growing
// output: 1 adds class, rule and alarm to 0, 2 adds stamps, people and state as well, while 3
// writes just the end and the transparency, without even a UID.
TEST(XmlDocument, DetailLevels) {
  struct Row {
    int detail;
    // The lines between kHead and kTail, with the DTSTAMP content already replaced by an asterisk
    // as MaskStamp does it.
    const char* body;
  };
  const Row rows[] = {
      {0,
       "<EVENT>\n<UID>u1</UID>\n<SUMMARY>Review</SUMMARY>\n<START>20050101T090000Z</START>\n"
       "<END>20050101T100000Z</END>\n<LOCATION>Room 1</LOCATION>\n<TRANSP>OPAQUE</TRANSP>\n"
       "</EVENT>\n"},
      {1,
       "<EVENT>\n<UID>u1</UID>\n<SUMMARY>Review</SUMMARY>\n<START>20050101T090000Z</START>\n"
       "<END>20050101T100000Z</END>\n<CLASS>PUBLIC</CLASS>\n<LOCATION>Room 1</LOCATION>\n"
       "<TRANSP>OPAQUE</TRANSP>\n<RRULE>FREQ=DAILY;COUNT=2</RRULE>\n<ALARM>\n"
       "<ACTION>EMAIL</ACTION>\n<TRIGGER VALUE=\"DATE-TIME\">20050101T084500Z</TRIGGER>\n"
       "<ATTENDEE>MAILTO:jdoe@example.com</ATTENDEE>\n</ALARM>\n</EVENT>\n"},
      {2,
       "<EVENT>\n<UID>u1</UID>\n<DTSTAMP>*</DTSTAMP>\n<SUMMARY>Review</SUMMARY>\n"
       "<START>20050101T090000Z</START>\n<END>20050101T100000Z</END>\n"
       "<CREATED>20041231T090000Z</CREATED>\n<LAST-MOD>20050101T080000Z</LAST-MOD>\n"
       "<PRIORITY>5</PRIORITY>\n<SEQUENCE>2</SEQUENCE>\n<DESC>Agenda</DESC>\n"
       "<CLASS>PUBLIC</CLASS>\n<LOCATION>Room 1</LOCATION>\n"
       "<ORGANIZER>mailto:boss@example.com</ORGANIZER>\n<STATUS>CONFIRMED</STATUS>\n"
       "<TRANSP>OPAQUE</TRANSP>\n<RRULE>FREQ=DAILY;COUNT=2</RRULE>\n"
       "<ATTENDEE ROLE=\"REQ-PARTICIPANT\" CUTYPE=\"INDIVIDUAL\" PARTSTAT=\"ACCEPTED\" "
       "RSVP=\"FALSE\" X-QDMB-ATTENDEE-GSE-STATUS=\"0\" X-V9RX-EMAIL=\"jdoe@example.com\">jdoe"
       "</ATTENDEE>\n<ALARM>\n<ACTION>EMAIL</ACTION>\n"
       "<TRIGGER VALUE=\"DATE-TIME\">20050101T084500Z</TRIGGER>\n"
       "<ATTENDEE>MAILTO:jdoe@example.com</ATTENDEE>\n</ALARM>\n"
       "<X-QDMB-TOMBSTONE>0</X-QDMB-TOMBSTONE>\n<X-QDMB-ONGOING>0</X-QDMB-ONGOING>\n"
       "<X-QDMB-ORGANIZER-EMAIL>boss@example.com</X-QDMB-ORGANIZER-EMAIL>\n"
       "<X-QDMB-GSE-COMPONENT-STATE X-QDMB-GSE-COMMENT=\"REQUEST-NEEDSACTION\">131080"
       "</X-QDMB-GSE-COMPONENT-STATE>\n</EVENT>\n"},
      {3, "<EVENT>\n<END>20050101T100000Z</END>\n<TRANSP>OPAQUE</TRANSP>\n</EVENT>\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.detail);
    cal_comparray* c = cal_comparray_new();
    // The record is inserted even though nocalprops keeps it out of the text, because without it
    // the event would be dropped and the body would be empty.
    cal_comparray_insertCalProps(c, Props("jdoe"));
    cal_comparray_insertEvent(c, SampleEvent("jdoe"));
    cal_compfmt f = Format(row.detail);
    f.nocalprops = 1;
    // The masking matters for detail 2, the one level here that writes a DTSTAMP; the other texts
    // pass through it unchanged.
    std::string out = MaskStamp(Render(c, &f));
    EXPECT_EQ(out, std::string(kHead) + row.body + kTail);
    EXPECT_TRUE(Parsed(out).ok());
    cal_comparray_free_and_destroy(&c);
  }
}

// Renders the same list twice with one format, first with the plain flag and then with a property
// mask, to show that both narrow what detail 2 writes.
TEST(XmlDocument, PlainAndMask) {
  cal_comparray* c = cal_comparray_new();
  cal_comparray_insertCalProps(c, Props("jdoe"));
  cal_comparray_insertEvent(c, SampleEvent("jdoe"));
  cal_compfmt f = Format(2);
  f.nocalprops = 1;
  f.plain = 1;
  std::string out = Render(c, &f);
  // These are elements that detail 2 writes for the same event in DetailLevels. The last one lacks
  // its closing bracket because the element carries an attribute.
  for (const char* left : {"<CREATED>", "<SEQUENCE>", "<PRIORITY>", "<STATUS>", "<CLASS>", "<TRANSP>",
                           "<X-QDMB-TOMBSTONE>", "<X-QDMB-GSE-COMPONENT-STATE"}) {
    EXPECT_EQ(out.find(left), std::string::npos) << left;
  }
  EXPECT_NE(out.find("<DESC>Agenda</DESC>"), std::string::npos);
  // Cleared so that the second rendering is shaped by the mask and not by the plain flag.
  f.plain = 0;
  // A mask sends Render through cal_emit_TranslatePropFmt. Here %U gives the UID element with its
  // line end, the hyphen is copied as it stands, %S gives the SUMMARY element, and the lone
  // percent sign at the end adds nothing.
  out = Render(c, &f, nullptr, nullptr, nullptr, "%U-%S%");
  EXPECT_NE(out.find("<EVENT>\n<UID>u1</UID>\n-<SUMMARY>Review</SUMMARY>\n</EVENT>\n"), std::string::npos)
      << out;
  cal_comparray_free_and_destroy(&c);
}

// Covers how a listing is divided: one iCal element per calendar that has properties, inside a
// single iCalendar, each with its own events and error number and a copy of the time zone.
TEST(XmlDocument, CalendarsWrappersAndTimeZones) {
  cal_comparray* c = cal_comparray_new();
  // Inserted as b, then a, yet the first name read back is a: the calendars come out ordered by id
  // and not by insertion.
  cal_comparray_insertCalProps(c, Props("b"));
  cal_comparray_insertCalProps(c, Props("a"));
  cal_comparray_insertEvent(c, SampleEvent("b"));
  cal_comparray_insertEvent(c, SampleEvent("a"));
  // No properties are inserted for this calendar id, so three events go in and two come out.
  cal_comparray_insertEvent(c, SampleEvent("0-no-calendar"));
  CAL_VTIMEZONE* z = CAL_VTIMEZONE_NEW();
  z->data->tzid = strdup("Test/Zone");
  z->standard = CAL_VZONE_NEW();
  // Offsets are in minutes and come out as hours and minutes: 60 becomes +0100, and -330, five and
  // a half hours, becomes -0530.
  z->standard->data->offsetfrom = 60;
  z->standard->data->offsetto = -330;
  // The start of the zone rule is given as separate local fields and written without a trailing Z:
  // 19701025T030000.
  z->standard->year = 1970;
  z->standard->mon = 10;
  z->standard->day = 25;
  z->standard->hour = 3;
  cal_comparray_insertCalTimeZone(c, z);
  array_t* errors = array_new();
  // An error is matched to its calendar by id. Since a is written first, the 29 of b is the second
  // number in the document.
  array_append(errors, ac_err_new_with_calid("a", 0));
  array_append(errors, ac_err_new_with_calid("b", 29));
  cal_compfmt f = Format(0);
  std::string out = Render(c, &f, errors);
  Parsed doc(out);
  ASSERT_TRUE(doc.ok()) << out;
  EXPECT_EQ(doc.All("iCal").size(), 2u);
  EXPECT_EQ(doc.All("iCalendar").size(), 1u);
  EXPECT_EQ(doc.All("TIMEZONE").size(), 2u) << "every zone in each calendar";
  EXPECT_EQ(doc.All("EVENT").size(), 2u) << "an event of a calendar without properties is left out";
  auto names = doc.All("X-QDMB-CALPROPS-RELATIVE-CALID");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(Parsed::Content(names[0]), "a");
  auto errnos = doc.All("X-QDMB-WCAP-ERRNO");
  ASSERT_EQ(errnos.size(), 2u);
  EXPECT_EQ(Parsed::Content(errnos[1]), "29");
  EXPECT_NE(out.find("<STANDARD>\n<START>19701025T030000</START>\n<TZOFFSETFROM>+0100</TZOFFSETFROM>\n"
                     "<TZOFFSETTO>-0530</TZOFFSETTO>\n</STANDARD>\n"),
            std::string::npos) << out;
  ac_err_FreeList(&errors);
  cal_comparray_free_and_destroy(&c);
  // The list does not take over the zone: the test releases it itself, after the list that refers
  // to it is gone.
  CAL_VTIMEZONE_FREE(&z);
}

// The events of a calendar come out by start whatever order they were read in, the
// same when that order is already theirs.
TEST(XmlDocument, EventsComeOutByStart) {
  // Already sorted, reversed, the last pair swapped, the first pair swapped, and mixed throughout,
  // so that a shortcut for sorted input is tried along with near misses at both ends.
  const std::vector<std::vector<int>> kReadOrders = {
      {0, 1, 2, 3}, {3, 2, 1, 0}, {0, 1, 3, 2}, {1, 0, 2, 3}, {2, 0, 3, 1}};
  for (const std::vector<int>& order : kReadOrders) {
    SCOPED_TRACE(::testing::PrintToString(order));
    cal_comparray* c = cal_comparray_new();
    cal_comparray_insertCalProps(c, Props("a"));
    for (int i : order) {
      CALDB_VEVENT* e = SampleEvent("a");
      // The uid made by SampleEvent has to be freed before it is replaced, or it would leak.
      free(e->comp.uid);
      e->comp.uid = strdup(("u" + std::to_string(i)).c_str());
      // The number sets both name and start: 2 gives u2 at 11:00, ending at 11:30. Starts are an
      // hour apart, so no two tie and the expected order is unique. The start is set before
      // insertion, so the test holds whether sorting happens on insertion or on rendering.
      e->comp.start = kStart + i * 3600;
      e->end = e->comp.start + 1800;
      cal_comparray_insertEvent(c, e);
    }
    cal_compfmt f = Format(0);
    std::string out = Render(c, &f);
    Parsed doc(out);
    ASSERT_TRUE(doc.ok()) << out;
    std::vector<std::string> uids;
    for (xmlNode* n : doc.All("UID")) uids.push_back(Parsed::Content(n));
    EXPECT_EQ(uids, (std::vector<std::string>{"u0", "u1", "u2", "u3"}));
    cal_comparray_free_and_destroy(&c);
  }
}

// Walks through the replies that are not ordinary listings. The steps share c, f and listerr, so
// their order counts: a flag set on f stays in force until f is assigned from Format again.
TEST(XmlDocument, FramesAndReplies) {
  // No calendar properties: head, wrapper and tails, no components.
  cal_comparray* c = cal_comparray_new();
  // This event stays in c for the steps below, which rely on its calendar having no properties.
  cal_comparray_insertEvent(c, SampleEvent("jdoe"));
  cal_compfmt f = Format(2);
  EXPECT_EQ(Render(c, &f), std::string(kHead) + kTail);

  // Store reply: short components with the request status of the first earlier error.
  array_t* earlier = array_new();
  array_append(earlier, ac_err_new("jdoe", 0, 1, 1, 0, 0, 0, 0, 0, nullptr));
  // With components at 0 the event is written although its calendar has no properties, and it
  // shrinks to RSTATUS and UID in spite of detail 2. Code 0 in the earlier error gives the 2.0
  // status.
  f = Format(2, 0);
  f.earliererrors = 0;
  EXPECT_EQ(Render(c, &f, nullptr, earlier),
            std::string(kHead) + "<EVENT>\n<RSTATUS>2.0;Success.  Store successful.</RSTATUS>\n"
                                 "<UID>u1</UID>\n</EVENT>\n" + kTail);
  cal_comparray* empty = cal_comparray_new();
  // The status is written as part of a component, so the same error with an empty list leaves
  // nothing between head and tail.
  EXPECT_EQ(Render(empty, &f, nullptr, earlier), std::string(kHead) + kTail);

  // Login failure.
  f.loginfailed = 1;
  EXPECT_EQ(Render(c, &f), std::string(kHead) + "<X-QDMB-WCAP-ERRNO>1</X-QDMB-WCAP-ERRNO>\n" + kTail);

  // Calendar lists and the earlier-error list of a list reply.
  cal_miscinfo* misc = cal_miscinfo_new();
  // The last argument chooses the element: 0 lists the calendar as owned, 1 as subscribed.
  cal_miscinfo_insertCalendar(misc, "jdoe", 0);
  cal_miscinfo_insertCalendar(misc, "other", 1);
  // A fresh format drops the login flag and the components setting of 0, which would otherwise
  // carry over into the list replies.
  f = Format(2);
  array_t* listerr = array_new();
  array_append(listerr, ac_err_new("jdoe", 0, 1, 0, 0, 6, 0, 0, 0, nullptr));
  // The component list may be null here. The calendar lists come first, then the number from the
  // error record.
  EXPECT_EQ(Render(nullptr, &f, nullptr, listerr, misc),
            std::string(kHead) +
                "<X-V9RX-CALPROPS-OWNED-CALENDAR>jdoe</X-V9RX-CALPROPS-OWNED-CALENDAR>\n"
                "<X-V9RX-CALPROPS-SUBSCRIBED-CALENDAR>other</X-V9RX-CALPROPS-SUBSCRIBED-CALENDAR>\n"
                "<X-QDMB-WCAP-ERRNO>0</X-QDMB-WCAP-ERRNO>\n" + kTail);
  cal_miscinfo_free_and_destroy(&misc);

  // A delete of a named todo in the earlier-error list.
  ac_err* del = ac_err_new("jdoe", 0, 1, 1, 0, 1, 1, 1, 1, nullptr);
  del->uid = strdup("t1");
  del->rid = strdup("20050101T090000Z");
  del->ridmodifier = 2;
  array_append(listerr, del);
  ac_err* range = ac_err_new("jdoe", 5, 1, 1, 1, 1, 0, 0, 0, nullptr);
  array_append(listerr, range);
  EXPECT_NE(Render(nullptr, &f, nullptr, listerr).find(
                "<TODO>\n<UID>t1</UID>\n<RECURID RANGE=\"THISANDFUTURE\">20050101T090000Z</RECURID>\n"
                "<RSTATUS>2.0;Success.  Delete successful.</RSTATUS>\n</TODO>\n"),
            std::string::npos);
  ac_err_FreeList(&listerr);

  // A delete by id: the item's record, then the closing record with the result code.
  listerr = array_new();
  ac_err* item = ac_err_new("jdoe", 59, 1, 1, 0, 1, 1, 0, 0, nullptr);
  item->uid = strdup("gone");
  // An rid of "0" stands for no recurrence: the expected text has no RECURID.
  item->rid = strdup("0");
  array_append(listerr, item);
  // Same code as the item, but with no uid and 0 as its fourth argument. That makes it the closing
  // record, written as a bare error number after the item's EVENT.
  array_append(listerr, ac_err_new("jdoe", 59, 1, 0, 0, 1, 1, 0, 0, nullptr));
  EXPECT_EQ(Render(nullptr, &f, nullptr, listerr),
            std::string(kHead) +
                "<EVENT>\n<UID>gone</UID>\n<RSTATUS>4.1;Delete failed. </RSTATUS>\n</EVENT>\n"
                "<X-QDMB-WCAP-ERRNO>59</X-QDMB-WCAP-ERRNO>\n" + kTail);
  ac_err_FreeList(&listerr);
  ac_err_FreeList(&earlier);
  cal_comparray_free_and_destroy(&empty);
  cal_comparray_free_and_destroy(&c);
}

// A store reply that lists what was stored: the earlier errors in the wrapper, then the
// calendar with its component.
TEST(XmlDocument, StoreReplyWithListing) {
  cal_comparray* c = cal_comparray_new();
  cal_comparray_insertCalProps(c, Props("jdoe"));
  cal_comparray_insertEvent(c, SampleEvent("jdoe"));
  array_t* earlier = array_new();
  // In the short store reply such a record supplies the status of an EVENT. Here the calendar is
  // listed as well, so it must not produce a second EVENT; the count of one below checks that.
  array_append(earlier, ac_err_new("jdoe", 0, 1, 1, 0, 0, 0, 0, 0, nullptr));
  // With 0 as its fourth argument, this record gives the error number 0 that the reply has to show
  // straight after the head.
  array_append(earlier, ac_err_new("jdoe", 0, 1, 0, 0, 0, 0, 0, 0, nullptr));
  cal_compfmt f = Format(2);
  std::string text = Render(c, &f, nullptr, earlier);
  Parsed doc(text);
  ASSERT_TRUE(doc.ok()) << text;
  auto events = doc.All("EVENT");
  ASSERT_EQ(events.size(), 1u) << text;
  EXPECT_EQ(Parsed::Content(doc.All("UID")[0]), "u1");
  EXPECT_EQ(Parsed::Content(doc.All("SUMMARY")[0]), "Review");
  // Searching backwards from position 0 can match nowhere but at the very start, so this is a test
  // for a prefix.
  EXPECT_EQ(text.rfind(std::string(kHead) + "<X-QDMB-WCAP-ERRNO>0</X-QDMB-WCAP-ERRNO>\n", 0), 0u)
      << text;
  // A missing name element would give npos and fail the comparison. A missing EVENT cannot slip
  // through, as the count above has already stopped the test.
  EXPECT_LT(text.find("<X-QDMB-CALPROPS-NAME>"), text.find("<EVENT>"));
  ac_err_FreeList(&earlier);
  cal_comparray_free_and_destroy(&c);
}

TEST(XmlDocument, FreeBusyDateOnlyAndLongValues) {
  cal_comparray* c = cal_comparray_new();
  cal_comparray_insertCalProps(c, Props("jdoe"));
  CALDB_VEVENT* e = SampleEvent("jdoe");
  // Makes START a bare date, written with VALUE="DATE" and no time part.
  e->comp.flags.startdate = 1;
  // An end equal to the start leaves the event without an END element.
  e->end = e->comp.start;
  free(e->comp.summary);
  // At 70 characters the content is set on a line of its own between the tags, where a short value
  // such as Review stays on the same line as them.
  e->comp.summary = strdup(std::string(70, 's').c_str());
  cal_comparray_insertEvent(c, e);
  cal_vfreebusy* v = cal_vfreebusy_new("jdoe", 0);
  v->start = kStart;
  v->end = kStart + 7200;
  // Two ranges that meet at 10:00 and fill the two hours of the period, one free and one
  // tentatively busy. They stay separate FB elements in time order.
  cal_vfreebusy_insertFB(&v->fblist, cal_fb_new_with_param(CAL_FB_FREE, kStart, kStart + 3600));
  cal_vfreebusy_insertFB(&v->fblist, cal_fb_new_with_param(CAL_FB_BUSY_TENTATIVE, kStart + 3600, kStart + 7200));
  cal_comparray_insertVFreeBusy(c, v);
  cal_compfmt f = Format(0);
  f.nocalprops = 1;
  std::string out = Render(c, &f);
  EXPECT_NE(out.find("<START VALUE=\"DATE\">20050101</START>\n"), std::string::npos);
  // An END belonging to an event written ahead of the free/busy part would be found first and fail
  // this.
  EXPECT_GT(out.find("<END>"), out.find("<FREEBUSY>")) << "date-only event ending at its start";
  EXPECT_NE(out.find("<SUMMARY>\n" + std::string(70, 's') + "\n</SUMMARY>\n"), std::string::npos);
  EXPECT_NE(out.find("<FREEBUSY>\n<START>20050101T090000Z</START>\n<END>20050101T110000Z</END>\n"
                     "<FB FBTYPE=\"FREE\">20050101T090000Z/20050101T100000Z</FB>\n"
                     "<FB FBTYPE=\"BUSY-TENTATIVE\">20050101T100000Z/20050101T110000Z</FB>\n</FREEBUSY>\n"),
            std::string::npos) << out;
  // Drops the free range from the same data and keeps the tentative one, which counts as busy.
  f.busyonly = 1;
  out = Render(c, &f);
  EXPECT_EQ(out.find("FBTYPE=\"FREE\""), std::string::npos);
  EXPECT_NE(out.find("FBTYPE=\"BUSY-TENTATIVE\""), std::string::npos);
  cal_comparray_free_and_destroy(&c);
}

}  // namespace

namespace {

TEST(XmlDocument, AlarmTriggerForms) {
  struct Row {
    int form;
    bool absolute_flag;
    bool todo;
    const char* want;  // NULL: no TRIGGER
  };
  const Row rows[] = {
      {0, false, false, "<TRIGGER VALUE=\"DATE-TIME\">20050101T084500Z</TRIGGER>"},
      {1, false, false, "<TRIGGER>-PT15M</TRIGGER>"},
      {2, false, false, "<TRIGGER>-PT15M</TRIGGER>"},
      {2, false, true, "<TRIGGER VALUE=\"DATE-TIME\">20050101T084500Z</TRIGGER>"},
      {3, false, false, "<TRIGGER VALUE=\"DATE-TIME\">20050101T084500Z</TRIGGER>"},
      {3, false, true, "<TRIGGER>-PT15M</TRIGGER>"},
      {4, true, false, "<TRIGGER VALUE=\"DATE-TIME\">20050101T084500Z</TRIGGER>"},
      {4, false, false, "<TRIGGER>-PT15M</TRIGGER>"},
      {5, false, false, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.form * 10 + row.todo);
    cal_comparray* c = cal_comparray_new();
    cal_comparray_insertCalProps(c, Props("jdoe"));
    CALDB_COMPONENT* comp;
    if (row.todo) {
      CALDB_VTODO* t = caldb_NewToDo();
      t->comp.calid = strdup("jdoe");
      t->due = kStart;
      cal_comparray_insertTodo(c, t);
      comp = &t->comp;
    } else {
      CALDB_VEVENT* e = SampleEvent("jdoe");
      // Removes the EMAIL alarm that SampleEvent brings, leaving the one built below as the sole
      // source of a TRIGGER.
      caldb_FreeList(&e->comp.alarms, 3);
      cal_comparray_insertEvent(c, e);
      comp = &e->comp;
    }
    comp->alarms = array_new();
    CALDB_VALARM* a = caldb_NewAlarm();
    a->action = 2;
    a->trigger = kStart - 900;
    // The interval is in seconds and is written undivided, as PT300S and not PT5M.
    a->interval = 300;
    a->repeat = 2;
    // Sets the top bit, which form 4 reads as a request for the absolute time. The constant does
    // not fit a signed 32-bit value, hence the cast.
    if (row.absolute_flag) a->storeflags = static_cast<int32_t>(0x80000000u);
    array_append(comp->alarms, a);
    // Detail 1 is needed because detail 0 writes no alarms.
    cal_compfmt f = Format(1);
    f.nocalprops = 1;
    f.alarmform = row.form;
    std::string out = Render(c, &f);
    if (row.want != nullptr) {
      EXPECT_NE(out.find(std::string("<ALARM>\n<ACTION>DISPLAY</ACTION>\n") + row.want +
                         "\n<DURATION>PT300S</DURATION>\n<REPEAT>2</REPEAT>\n</ALARM>\n"),
                std::string::npos) << out;
    } else {
      EXPECT_EQ(out.find("<TRIGGER"), std::string::npos);
    }
    cal_comparray_free_and_destroy(&c);
  }
}

}  // namespace
