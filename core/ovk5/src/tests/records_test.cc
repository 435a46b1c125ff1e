// Format-5 records: the bytes of every record kind spelled out from the layout,
// written, and read back field by field; the 5.1.1 layout; values cut short.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ovk5.h"
#include "serialize_fixture.h"

OVK_EXPORT int sourceIs511 = 0;

namespace {

using sertest::Bytes;
using sertest::CalPropsPtr;
using sertest::ComponentPtr;
using sertest::DeleteLogPtr;
using sertest::Diff;
using sertest::Dup;
using sertest::GsePtr;
using sertest::Strings;

::testing::Environment* const kStore = ::testing::AddGlobalTestEnvironment(new sertest::StoreLoaded);

// The layout switch is a process-wide global, so it is reset on both sides of a test. TearDown
// runs even when a failed ASSERT leaves the test body early, which keeps a 5.1.1 test from
// changing how the next one reads.
class Ovk5Records : public ::testing::Test {
 protected:
  void SetUp() override { sourceIs511 = 0; }
  void TearDown() override { sourceIs511 = 0; }
};

// The two halves end up in one 32-bit word on disk, high half first: 0x9040 and 0x0080 are written
// as 90 40 00 80. The high half is copied in as two raw bytes, so this works whatever the declared
// type of flags is; ExpectEventRead takes it out the same way.
void SetFlags(CALDB_COMPONENT* c, uint16_t high, uint16_t low) {
  std::memcpy(&c->flags, &high, sizeof high);
  c->flags2 = low;
}

// Returns the record as a string that may contain NUL bytes, or an empty string if the writer
// fails. The capacity is just the starting size of the block, which lets a test force the writer
// to grow it. EXPECT is used because gtest's ASSERT macros cannot be used in a function that
// returns a value.
std::string Write(CALDB_COMPONENT* c, uint32_t capacity = 64) {
  char* buffer = static_cast<char*>(calloc(1, capacity));
  uint32_t length = 0;
  int rc = ovk5_pvt_SerializeComponent(c, &buffer, capacity, &length);
  EXPECT_EQ(0, rc);
  // The length is passed explicitly because the record is full of zero bytes; building the string
  // from a plain C pointer would stop at the first of them.
  std::string out(buffer, rc == 0 ? length : 0);
  // The writer got the address of the pointer and may have moved the block while growing it, so
  // the pointer to free is the one it left behind, not the one calloc returned.
  free(buffer);
  return out;
}

// Hands back the component even when reading fails, with the result code in *rc. The type chosen
// here must match the one stored in the record, or the reader refuses it. When end is given it is
// left pointing into bytes, so the caller has to keep that string alive while comparing.
ComponentPtr Read(const std::string& bytes, int type, int* rc, CALDB_CALPROPS* cal = nullptr,
                  const char** end = nullptr) {
  ComponentPtr c(caldb_NewComponent(type));
  EXPECT_NE(nullptr, c);
  *rc = ovk5_pvt_DeserializeComponent(cal, c.get(), bytes.data(),
                                      static_cast<uint32_t>(bytes.size()), end);
  return c;
}

CalPropsPtr CalWithId(const char* calid) {
  CalPropsPtr cal = sertest::NewCalProps();
  cal->calid = Dup(calid);
  return cal;
}

// A null want demands a null pointer; an empty string would fail. That difference matters because
// the format has one form for an absent text and an empty one, and both read back as null.
void ExpectStr(const char* want, const char* got, const char* field) {
  SCOPED_TRACE(field);
  if (want == nullptr) {
    EXPECT_EQ(nullptr, got);
  } else {
    ASSERT_NE(nullptr, got);
    EXPECT_STREQ(want, got);
  }
}

// An empty want list means that the array pointer itself must be null, not that an array with no
// elements is acceptable.
void ExpectList(std::initializer_list<const char*> want, const array_t* got, const char* field) {
  SCOPED_TRACE(field);
  if (want.size() == 0) {
    EXPECT_EQ(nullptr, got);
    return;
  }
  // A wrong count ends the helper here, before the loop asks for elements that may not exist. It
  // ends only this helper; the calling test carries on with its next check.
  ASSERT_EQ(want.size(), array_count(got));
  unsigned int i = 0;
  for (const char* w : want) EXPECT_STREQ(w, strarray_elementat(got, i++));
}

// ---- The event of the component tests ---------------------------------------------

CALDB_ATTENDEE* NewAttendee() {
  // dir, sentby, str2, delegatedto and str4 stay unset so that absent texts and a missing list sit
  // between present ones in the written record. A field that is skipped or swapped then shifts the
  // bytes and is caught by the comparison.
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  a->flags = CALDB_ATTENDEE_RSVP;
  a->caladdress = Dup("mailto:a@x");
  a->calid = Dup("a");
  a->cutype = Dup("INDIVIDUAL");
  a->role = Dup("REQ-PARTICIPANT");
  a->partstat = 2;
  a->partstat_text = Dup("X-P");
  a->delivery = 1;
  a->delivery_error = 0;
  a->sequence = 3;
  a->retries = 1;
  a->dtstamp = 5000;
  a->cn = Dup("A");
  a->str1 = Dup("en");
  a->members = Strings({"m1"});
  a->delegatedfrom = Strings({"f1", "f2"});
  a->str3 = Dup("s3");
  a->word2 = 7;
  a->word3 = 8;
  return a;
}

// The caller owns the result: it either goes into a component's alarms array or is released with
// caldb_FreeAlarm. A null uid is allowed and is how the tests ask for an alarm that has none.
CALDB_VALARM* NewAlarm(const char* uid) {
  CALDB_VALARM* al = caldb_NewAlarm();
  // The top bit is set, so the value is negative as an int32_t. It shows that the flags pass
  // through writing and reading as 32 plain bits.
  al->storeflags = static_cast<int32_t>(0x80000005u);
  al->trigger = 900;
  al->interval = 60;
  al->action = 1;
  al->repeat = 2;
  al->kind = 9;  // forced by the writer
  al->alarmid = Dup(uid);
  al->summary = Dup("AS");
  al->recipients = Strings({"r@x"});
  al->list2 = Strings({"X-A:1"});
  return al;
}

// Mixes present, empty, null and unstored values so that one record exercises each of these cases.
// A value changed here must be changed in EventHead, EventAttendees or EventBody and in
// ExpectEventRead as well, and also in EventBytes if it belongs to the organizer, since they
// repeat the numbers by hand.
ComponentPtr FullEvent() {
  ComponentPtr c(caldb_NewComponent(CALDB_COMP_EVENT));
  SetFlags(c.get(), 0x9040, 0x0080);
  c->modflags = CALDB_MOD_DTSTART | CALDB_MOD_SUMMARY;
  c->start = 1000;
  c->dtstamp = 2000;
  c->lastmod = 3000;
  c->created = 4000;
  c->sequence = 2;
  c->state = 0x00040001;
  c->forcenewreply = 1;
  c->latitude = -1;
  c->longitude = 2000000;
  CALDB_ORGANIZER* o = caldb_NewOrganizer();
  o->caladdress = Dup("org@x");
  o->cn = Dup("Org");
  o->dir = Dup("ldap://d");
  o->userid = Dup("org");
  o->sentbyuserid = Dup("sb");
  o->sentby = Dup("mailto:sb@x");
  o->language = Dup("en");
  o->uri = Dup("http://o");
  o->str1 = Dup("o1");
  o->str2 = Dup("o2");
  c->organizer = o;
  c->attendees = array_new();
  array_append(c->attendees, NewAttendee());
  array_append(c->attendees, nullptr);  // absent entries are neither counted nor written
  c->summary = Dup("Sum");
  c->uid = Dup("uid1");
  // Set but empty: the expected bytes hold the same single absent mark as for location, which is
  // never set, and the text reads back as null.
  c->description = Dup("");
  c->url = Dup("http://u");
  c->compclass = Dup("PUBLIC");
  c->orgemail = Dup("org@x");
  c->charset = Dup("UTF-8");
  c->language = Dup("en");
  c->starttzid = Dup("Europe/Paris");
  c->alarms = array_new();
  array_append(c->alarms, NewAlarm("al1"));
  c->rdates = Strings({"20260101T000000Z"});
  // An array without elements is written like a missing one, so exdates comes back as a null
  // pointer.
  c->exdates = Strings({});
  c->rrules = Strings({"FREQ=DAILY"});
  c->resources = Strings({"room"});
  c->categories = Strings({"c1", "c2"});
  c->xprops = Strings({"X-Y:z"});
  // This list and the next exist in memory only. They are filled so that a writer that started to
  // store them would break the byte comparison.
  c->internalrdates = Strings({"not stored"});
  c->attendeeexdates = Strings({"not stored"});
  c->store_list1 = Strings({"l1"});
  c->rruntil = Dup("20270101");
  c->store_str2 = Dup("s2");
  c->store_str4 = Dup("s4");
  c->rcount = 5;
  c->store_word1 = 1;
  c->store_word2 = 2;
  c->store_word3 = 3;
  c->store_word4 = 4;
  auto* e = reinterpret_cast<CALDB_VEVENT*>(c.get());
  e->end = 1800;
  e->endtzid = Dup("Europe/Paris");
  return c;
}

// Fields 4-13 of the event above.
Bytes& EventHead(Bytes& b) {
  // The fifth word, zero, is rid, which the event leaves unset. Latitude -1 is spelled as
  // ffffffff, its two's complement form. Both layouts share these ten words, so the 5.1.1 builder
  // uses them too.
  return b.U32(1000).U32(2000).U32(3000).U32(4000).U32(0).U32(2).U32(0x00040001).U32(1)
      .Hex("ffffffff").U32(2000000);
}

// The leading count is 1 although the array holds two entries, because the second one is null.
// After the flags word come the texts and numbers in stored order, with an absent mark for each
// unset text, then the three lists members, delegatedto and delegatedfrom.
Bytes& EventAttendees(Bytes& b) {
  return b.U32(1)
      .U32(0x40000000).Str("mailto:a@x").Str("a").Str("INDIVIDUAL").Str("REQ-PARTICIPANT")
      .U32(2).Str("X-P").U32(1).U32(0).U32(3).U32(1).U32(5000)
      .Str("A").Absent().Absent().Str("en").Absent()
      .List({"m1"}).NoList().List({"f1", "f2"})
      .Str("s3").Absent().U32(7).U32(8);
}

Bytes& EventBody(Bytes& b) {
  // Ten texts in fixed order, from summary to starttzid. The two absent marks after the uid are
  // the empty description and the unset location; there are no field names in the record, so
  // position alone says which text is which.
  b.Str("Sum").Str("uid1").Absent().Absent().Str("http://u").Str("PUBLIC").Str("org@x")
      .Str("UTF-8").Str("en").Str("Europe/Paris");
  // NewAlarm sets kind to 9, yet 3 is expected here: the component writer replaces it with the
  // alarm type that belongs to the kind of component.
  b.U32(1)  // one alarm: flags, trigger, duration, action, repeat, type 3 (an event's)
      .U32(0x80000005).U32(900).U32(60).U32(1).U32(2).U32(3)
      .Str("al1").Str("AS").Absent().List({"r@x"}).NoList().List({"X-A:1"});
  b.List({"20260101T000000Z"}).NoList().List({"FREQ=DAILY"}).NoList().NoList().List({"room"})
      .NoList().NoList().List({"c1", "c2"}).NoList().List({"X-Y:z"});
  b.List({"l1"}).NoList();
  b.Str("20270101").Absent().Str("s2").Absent().Str("s4");
  b.U32(5).U32(1).U32(2).U32(3).U32(4);
  return b.U32(1800).Str("Europe/Paris");
}

// The current layout: 4 bytes of flags, 8 bytes of modification flags and the type at bytes 12 to
// 15, then the ten common words, ten organizer texts, the attendees and the rest. Head, attendees
// and body are separate functions because the 5.1.1 record differs only in what surrounds them.
Bytes EventBytes() {
  Bytes b;
  b.U32(0x90400080).Hex("80400000 00000000").U32(CALDB_COMP_EVENT);
  EventHead(b);
  b.Str("org@x").Str("Org").Str("ldap://d").Str("org").Str("sb").Str("mailto:sb@x").Str("en")
      .Str("http://o").Str("o1").Str("o2");
  EventAttendees(b);
  return EventBody(b);
}

// Checks what both layouts have in common, so it serves the 5.1.1 tests as well. Modification
// flags and the organizer are left to the callers, because 5.1.1 stores no modification flags and
// fewer organizer texts.
void ExpectEventRead(CALDB_COMPONENT* c) {
  uint16_t high = 0;
  std::memcpy(&high, &c->flags, sizeof high);
  EXPECT_EQ(0x9040, high);
  EXPECT_EQ(0x0080, c->flags2);
  EXPECT_EQ(CALDB_COMP_EVENT, c->type);
  EXPECT_EQ(1000, c->start);
  EXPECT_EQ(2000, c->dtstamp);
  EXPECT_EQ(3000, c->lastmod);
  EXPECT_EQ(4000, c->created);
  EXPECT_EQ(0, c->rid);
  EXPECT_EQ(2u, c->sequence);
  EXPECT_EQ(0x00040001u, c->state);
  EXPECT_EQ(1, c->forcenewreply);
  EXPECT_EQ(-1, c->latitude);
  EXPECT_EQ(2000000, c->longitude);
  // One attendee, not two: the null entry appended by FullEvent must not come back as an element.
  ASSERT_EQ(1u, array_count(c->attendees));
  auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(c->attendees, 0));
  EXPECT_EQ(CALDB_ATTENDEE_RSVP, a->flags);
  ExpectStr("mailto:a@x", a->caladdress, "attendee address");
  ExpectStr("a", a->calid, "attendee calid");
  ExpectStr("INDIVIDUAL", a->cutype, "cutype");
  ExpectStr("REQ-PARTICIPANT", a->role, "role");
  EXPECT_EQ(2, a->partstat);
  ExpectStr("X-P", a->partstat_text, "partstat text");
  EXPECT_EQ(1, a->delivery);
  EXPECT_EQ(0, a->delivery_error);
  EXPECT_EQ(3u, a->sequence);
  EXPECT_EQ(1, a->retries);
  EXPECT_EQ(5000, a->dtstamp);
  ExpectStr("A", a->cn, "attendee cn");
  ExpectStr(nullptr, a->dir, "attendee dir");
  ExpectStr(nullptr, a->sentby, "attendee sent-by");
  ExpectStr("en", a->str1, "attendee language");
  ExpectStr(nullptr, a->str2, "attendee further text");
  ExpectList({"m1"}, a->members, "member");
  ExpectList({}, a->delegatedto, "delegated-to");
  ExpectList({"f1", "f2"}, a->delegatedfrom, "delegated-from");
  ExpectStr("s3", a->str3, "attendee str3");
  ExpectStr(nullptr, a->str4, "attendee str4");
  EXPECT_EQ(7u, a->word2);
  EXPECT_EQ(8u, a->word3);
  ExpectStr("Sum", c->summary, "summary");
  ExpectStr("uid1", c->uid, "uid");
  ExpectStr(nullptr, c->description, "an empty text reads back absent");
  ExpectStr(nullptr, c->location, "location");
  ExpectStr("http://u", c->url, "url");
  ExpectStr("PUBLIC", c->compclass, "class");
  ExpectStr("org@x", c->orgemail, "organizer e-mail");
  ExpectStr("UTF-8", c->charset, "charset");
  ExpectStr("en", c->language, "language");
  ExpectStr("Europe/Paris", c->starttzid, "start tzid");
  ASSERT_EQ(1u, array_count(c->alarms));
  auto* al = static_cast<CALDB_VALARM*>(array_elementat(c->alarms, 0));
  EXPECT_EQ(static_cast<int32_t>(0x80000005u), al->storeflags);
  EXPECT_EQ(900, al->trigger);
  EXPECT_EQ(60, al->interval);
  EXPECT_EQ(1, al->action);
  EXPECT_EQ(2, al->repeat);
  EXPECT_EQ(CALDB_COMP_ALARM_EVENT, al->kind);
  ExpectStr("al1", al->alarmid, "alarm uid");
  ExpectStr("AS", al->summary, "alarm summary");
  ExpectStr(nullptr, al->description, "alarm description");
  ExpectList({"r@x"}, al->recipients, "recipients");
  ExpectList({}, al->list1, "alarm attach");
  ExpectList({"X-A:1"}, al->list2, "alarm x-props");
  ExpectList({"20260101T000000Z"}, c->rdates, "rdate");
  ExpectList({}, c->exdates, "exdate");
  ExpectList({"FREQ=DAILY"}, c->rrules, "rrule");
  ExpectList({}, c->exrules, "exrule");
  ExpectList({}, c->relatedto, "related-to");
  ExpectList({"room"}, c->resources, "resources");
  ExpectList({}, c->comments, "comment");
  ExpectList({}, c->contacts, "contact");
  ExpectList({"c1", "c2"}, c->categories, "categories");
  ExpectList({}, c->attachments, "attach");
  ExpectList({"X-Y:z"}, c->xprops, "x-props");
  ExpectList({}, c->internalrdates, "internal rdates are not stored");
  ExpectList({}, c->attendeeexdates, "attendee exdates are not stored");
  ExpectList({"l1"}, c->store_list1, "further list 1");
  ExpectList({}, c->store_list2, "further list 2");
  ExpectStr("20270101", c->rruntil, "until");
  ExpectStr(nullptr, c->store_str1, "further text 1");
  ExpectStr("s2", c->store_str2, "further text 2");
  ExpectStr(nullptr, c->store_str3, "further text 3");
  ExpectStr("s4", c->store_str4, "further text 4");
  EXPECT_EQ(5u, c->rcount);
  EXPECT_EQ(1u, c->store_word1);
  EXPECT_EQ(2u, c->store_word2);
  EXPECT_EQ(3u, c->store_word3);
  EXPECT_EQ(4u, c->store_word4);
  auto* e = reinterpret_cast<CALDB_VEVENT*>(c);
  EXPECT_EQ(1800, e->end);
  ExpectStr("Europe/Paris", e->endtzid, "end tzid");
}

// A todo with nothing but its type, times and tail.
ComponentPtr BareToDo() {
  ComponentPtr c(caldb_NewComponent(CALDB_COMP_TODO));
  // Flags and state are cleared explicitly so that no starting value from caldb_NewComponent can
  // show up where the expected bytes have zeros.
  SetFlags(c.get(), 0, 0);
  c->state = 0;
  c->uid = Dup("t1");
  auto* t = reinterpret_cast<CALDB_VTODO*>(c.get());
  t->due = 10;
  t->completed = 20;
  t->percent = 50;
  return c;
}

Bytes& BareToDoAfterType(Bytes& b) {
  b.U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
  return b;
}

Bytes& BareToDoTail(Bytes& b) {
  b.U32(0);                                      // no attendees: the count alone
  b.Absent().Str("t1").Absent(8);                // the ten texts
  b.U32(0).Absent();                             // no alarms: the count and one NUL
  b.NoList(13).Absent(5).U32(0).U32(0).U32(0).U32(0).U32(0);
  return b.U32(10).U32(20).U32(50).Absent();
}

// Useful as a small valid record: it is also embedded unchanged in the scheduling-queue and
// delete-log entries below.
Bytes BareToDoBytes() {
  Bytes b;
  b.U32(0).Hex("00000000 00000000").U32(CALDB_COMP_TODO);
  BareToDoAfterType(b).Absent(10);  // no organizer: ten lone NULs
  return BareToDoTail(b);
}

// 5.1.1: no modification flags; the organizer is one NUL byte.
Bytes BareToDoBytes511() {
  Bytes b;
  b.U32(0).U32(CALDB_COMP_TODO);
  BareToDoAfterType(b).Absent();
  return BareToDoTail(b);
}

// Flags, modification flags and type take 4 + 8 + 4 = 16 bytes, so a 16-byte block is already full
// before the first of the common words. The record can be right only if growing the block keeps
// what was written so far.
TEST_F(Ovk5Records, EventWrittenByteForByte) {
  ComponentPtr c = FullEvent();
  // A small block: the writer grows it as it goes.
  std::string got = Write(c.get(), 16);
  Bytes want = EventBytes();
  EXPECT_EQ(want.str(), got) << Diff(want.str(), got);
}

// Reads the bytes made by hand rather than the writer's output, so a fault in the writer cannot
// hide one in the reader.
TEST_F(Ovk5Records, EventReadBackFieldByField) {
  Bytes want = EventBytes();
  CalPropsPtr cal = CalWithId("cal1");
  // Starts at a value that is not success, so a result code that was never set could not pass for
  // 0.
  int rc = -2;
  const char* end = nullptr;
  ComponentPtr c = Read(want.str(), CALDB_COMP_EVENT, &rc, cal.get(), &end);
  ASSERT_EQ(0, rc);
  // The end pointer must land exactly behind the last byte, which shows that the reader consumed
  // the whole record and no more.
  EXPECT_EQ(want.data() + want.size(), end);
  ExpectEventRead(c.get());
  // Checked here and not in ExpectEventRead, because a 5.1.1 record has no modification flags to
  // restore.
  EXPECT_EQ(CALDB_MOD_DTSTART | CALDB_MOD_SUMMARY, c->modflags);
  ASSERT_NE(nullptr, c->organizer);
  const CALDB_ORGANIZER* o = c->organizer;
  ExpectStr("org@x", o->caladdress, "organizer address");
  ExpectStr("Org", o->cn, "organizer cn");
  ExpectStr("ldap://d", o->dir, "organizer dir");
  ExpectStr("org", o->userid, "organizer uid");
  ExpectStr("sb", o->sentbyuserid, "sent-by uid");
  ExpectStr("mailto:sb@x", o->sentby, "sent-by");
  ExpectStr("en", o->language, "organizer language");
  ExpectStr("http://o", o->uri, "organizer uri");
  ExpectStr("o1", o->str1, "organizer text 1");
  ExpectStr("o2", o->str2, "organizer text 2");
  // The calendar id comes from the properties given, for the component and its alarms.
  ExpectStr("cal1", c->calid, "calid");
  auto* al = static_cast<CALDB_VALARM*>(array_elementat(c->alarms, 0));
  ExpectStr("cal1", al->str3, "alarm calid");
}

// The nulls matter as much as the values: ten lone NULs must not produce an organizer, and zero
// counts must leave attendees and alarms null instead of empty arrays.
TEST_F(Ovk5Records, BareToDoWrittenAndReadBack) {
  ComponentPtr c = BareToDo();
  std::string got = Write(c.get());
  Bytes want = BareToDoBytes();
  ASSERT_EQ(want.str(), got) << Diff(want.str(), got);
  int rc = -2;
  ComponentPtr back = Read(got, CALDB_COMP_TODO, &rc);
  ASSERT_EQ(0, rc);
  EXPECT_EQ(nullptr, back->organizer);
  EXPECT_EQ(nullptr, back->attendees);
  EXPECT_EQ(nullptr, back->alarms);
  EXPECT_EQ(nullptr, back->calid) << "read without properties: no calendar id";
  auto* t = reinterpret_cast<CALDB_VTODO*>(back.get());
  EXPECT_EQ(10, t->due);
  EXPECT_EQ(20, t->completed);
  EXPECT_EQ(50, t->percent);
  EXPECT_EQ(nullptr, t->duetzid);
}

TEST_F(Ovk5Records, AlarmWithoutUidGetsGuidAndTheTodoAlarmType) {
  ComponentPtr c = BareToDo();
  c->alarms = array_new();
  array_append(c->alarms, NewAlarm(nullptr));
  std::string got = Write(c.get());
  auto* al = static_cast<CALDB_VALARM*>(array_elementat(c->alarms, 0));
  ASSERT_NE(nullptr, al->alarmid);
  EXPECT_GT(std::strlen(al->alarmid), 0u);
  EXPECT_EQ(CALDB_COMP_ALARM_TODO, al->kind);
  // The NUL is part of the search text, so the uid has to appear in the record with its terminator
  // directly behind it.
  EXPECT_NE(std::string::npos, got.find(std::string(al->alarmid) + '\0'));
  int rc = -2;
  ComponentPtr back = Read(got, CALDB_COMP_TODO, &rc);
  ASSERT_EQ(0, rc);
  auto* read = static_cast<CALDB_VALARM*>(array_elementat(back->alarms, 0));
  EXPECT_STREQ(al->alarmid, read->alarmid);
  EXPECT_EQ(CALDB_COMP_ALARM_TODO, read->kind);
}

// In the current layout an organizer with no texts gives the same bytes as no organizer at all, so
// the reader cannot tell them apart and yields null for both. The 5.1.1 reader differs here: its
// one-byte form still produces an organizer.
TEST_F(Ovk5Records, OrganizerWithoutTextsIsDroppedOnReading) {
  ComponentPtr c = BareToDo();
  c->organizer = caldb_NewOrganizer();
  std::string got = Write(c.get());
  EXPECT_EQ(BareToDoBytes().str(), got);
  int rc = -2;
  ComponentPtr back = Read(got, CALDB_COMP_TODO, &rc);
  ASSERT_EQ(0, rc);
  EXPECT_EQ(nullptr, back->organizer);
}

// The type stored in the record is checked against the component it is read into, in both
// directions. Without that check the tail of an event, for instance, would be taken for due and
// completed times.
TEST_F(Ovk5Records, RecordOfAnotherKindIsRefused) {
  int rc = -2;
  ComponentPtr todo = Read(EventBytes().str(), CALDB_COMP_TODO, &rc);
  EXPECT_EQ(10003, rc);
  ComponentPtr event = Read(BareToDoBytes().str(), CALDB_COMP_EVENT, &rc);
  EXPECT_EQ(10003, rc);
}

// Every value cut short fails, and a reader never reads past the length.
TEST_F(Ovk5Records, ValueCutShortFails) {
  const std::string whole = EventBytes().str();
  // Tries each length from 0 up to one byte short of the record. The last round removes just the
  // NUL that ends endtzid, so a final text without its terminator has to fail as well.
  for (size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE("length " + std::to_string(n));
    // A fresh block for each length keeps the rest of the record out of it, so the reader finds no
    // valid continuation behind the cut.
    char* copy = static_cast<char*>(malloc(n + 1));
    std::memcpy(copy, whole.data(), n);
    ComponentPtr c(caldb_NewComponent(CALDB_COMP_EVENT));
    int rc = ovk5_pvt_DeserializeComponent(nullptr, c.get(), copy, static_cast<uint32_t>(n), nullptr);
    EXPECT_NE(0, rc);
    free(copy);
  }
}

TEST_F(Ovk5Records, ListCountPastTheValueIs10003) {
  Bytes b;
  b.U32(0).Hex("00000000 00000000").U32(CALDB_COMP_TODO);
  BareToDoAfterType(b).Absent(10).U32(0).Absent(10).U32(0).Absent();
  // The count promises 1000 strings and the value ends after one. The reader must notice that the
  // data has run out and give up, whatever the count says.
  b.U32(1000).Str("only one");
  int rc = -2;
  ComponentPtr c = Read(b.str(), CALDB_COMP_TODO, &rc);
  EXPECT_EQ(10003, rc);
}

// ---- The 5.1.1 layout -----------------------------------------------------------

TEST_F(Ovk5Records, Read511OneByteOrganizerKeepsTheCalendarId) {
  sourceIs511 = 1;
  struct Row {
    const char* name;
    const char* calid;  // of the properties given; nullptr: none given
  };
  const Row rows[] = {{"with properties", "cal1"}, {"without properties", nullptr}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An empty pointer stands for a read without calendar properties; cal.get() then passes null
    // to the reader.
    CalPropsPtr cal = row.calid != nullptr ? CalWithId(row.calid) : CalPropsPtr();
    int rc = -2;
    const std::string bytes = BareToDoBytes511().str();
    const char* end = nullptr;
    ComponentPtr c = Read(bytes, CALDB_COMP_TODO, &rc, cal.get(), &end);
    ASSERT_EQ(0, rc);
    EXPECT_EQ(bytes.data() + bytes.size(), end);
    EXPECT_EQ(0u, c->modflags) << "modification flags stay as created";
    // The organizer exists in both rows. Its address is the calendar id from the properties, so it
    // is cal1 in the first row and null in the second.
    ASSERT_NE(nullptr, c->organizer);
    ExpectStr(row.calid, c->organizer->caladdress, "organizer calid");
    ExpectStr(nullptr, c->organizer->userid, "organizer uid");
    ExpectStr(nullptr, c->organizer->cn, "organizer cn");
    ExpectStr("t1", c->uid, "uid");
    EXPECT_EQ(50, reinterpret_cast<CALDB_VTODO*>(c.get())->percent);
  }
}

// Differs from EventBytes in two places: there are no 8 bytes of modification flags, so the type
// sits at bytes 4 to 7, and the organizer has five texts instead of ten. Those five are address,
// user id, sent-by user id, sent-by and language.
Bytes EventBytes511() {
  Bytes b;
  b.U32(0x90400080).U32(CALDB_COMP_EVENT);
  EventHead(b);
  b.Str("org@x").Str("org").Str("sb").Str("mailto:sb@x").Str("en");
  EventAttendees(b);
  return EventBody(b);
}

// The texts that 5.1.1 does not store, such as cn, dir and uri, must stay null. If the reader
// expected ten texts it would run on into the attendees, and the checks in ExpectEventRead would
// fail.
TEST_F(Ovk5Records, Read511FiveTextOrganizer) {
  sourceIs511 = 1;
  int rc = -2;
  ComponentPtr c = Read(EventBytes511().str(), CALDB_COMP_EVENT, &rc);
  ASSERT_EQ(0, rc);
  ExpectEventRead(c.get());
  ASSERT_NE(nullptr, c->organizer);
  const CALDB_ORGANIZER* o = c->organizer;
  ExpectStr("org@x", o->caladdress, "organizer address");
  ExpectStr("org", o->userid, "organizer uid");
  ExpectStr("sb", o->sentbyuserid, "sent-by uid");
  ExpectStr("mailto:sb@x", o->sentby, "sent-by");
  ExpectStr("en", o->language, "language");
  ExpectStr(nullptr, o->cn, "cn");
  ExpectStr(nullptr, o->dir, "dir");
  ExpectStr(nullptr, o->uri, "uri");
}

// The switch describes the input alone. Written records must have the current layout even while it
// is 1, because reading an old store and writing a new one can happen in the same run. It has to
// be 0 before the result is read: a 5.1.1 reader would look for the type at bytes 4 to 7 and find
// the modification flags 80400000.
TEST_F(Ovk5Records, WriterIgnoresTheSourceLayout) {
  sourceIs511 = 1;
  ComponentPtr c = FullEvent();
  std::string got = Write(c.get());
  Bytes want = EventBytes();
  ASSERT_EQ(want.str(), got) << Diff(want.str(), got);
  ComponentPtr bare = BareToDo();
  std::string none = Write(bare.get());
  EXPECT_EQ(BareToDoBytes().str(), none) << Diff(BareToDoBytes().str(), none);

  // A migration reads its target back in the current layout.
  sourceIs511 = 0;
  int rc = -2;
  ComponentPtr back = Read(got, CALDB_COMP_EVENT, &rc);
  ASSERT_EQ(0, rc);
  ExpectEventRead(back.get());
}

// The type is at bytes 12 to 15 in the current layout and at bytes 4 to 7 in 5.1.1. The temporary
// record lives until the end of the statement, so the pointer from data() is valid during the
// call.
TEST_F(Ovk5Records, ComponentTypeFromBufferOfEachLayout) {
  int32_t type = -1;
  ovk5_pvt_ComponentTypeFromBuffer(BareToDoBytes().data(), &type);
  EXPECT_EQ(CALDB_COMP_TODO, type);
  sourceIs511 = 1;
  // Reset so that the type found by the first call cannot satisfy the second check.
  type = -1;
  ovk5_pvt_ComponentTypeFromBuffer(BareToDoBytes511().data(), &type);
  EXPECT_EQ(CALDB_COMP_TODO, type);
}

// ---- Alarms on their own --------------------------------------------------------

TEST_F(Ovk5Records, AlarmRecordOnItsOwn) {
  CALDB_VALARM* al = NewAlarm("al1");
  // Unlike the component writer, the alarm writer on its own keeps the kind it is given, so the
  // record is expected to hold 4.
  al->kind = 4;
  char* start = static_cast<char*>(calloc(1, 8));
  char* cursor = start;
  // The third pointer marks the last byte of the 8-byte block, not the place behind it. The six
  // leading words alone need 24 bytes, so the block has to grow during the call.
  char* end = start + 7;
  // All three pointers are passed by address because growing may move the block. Afterwards cursor
  // - start is the length of the record, and start is what must be freed.
  ASSERT_EQ(0, ovk5_pvt_SerializeAlarm(al, &start, &cursor, &end));
  std::string got(start, static_cast<size_t>(cursor - start));
  free(start);
  caldb_FreeAlarm(&al);
  Bytes want;
  want.U32(0x80000005).U32(900).U32(60).U32(1).U32(2).U32(4).Str("al1").Str("AS").Absent()
      .List({"r@x"}).NoList().List({"X-A:1"});
  ASSERT_EQ(want.str(), got) << Diff(want.str(), got);

  CALDB_VALARM* back = caldb_NewAlarm();
  const char* pos = got.data();
  // The reader moves pos forward through the record, so that several alarms can be read one after
  // another; here it must stop exactly at the end. No properties are given, which is why str3
  // stays null.
  EXPECT_EQ(0, ovk5_pvt_DeserializeAlarm(back, got.data(), &pos, static_cast<uint32_t>(got.size()),
                                         nullptr, nullptr));
  EXPECT_EQ(got.data() + got.size(), pos);
  EXPECT_EQ(4, back->kind);
  EXPECT_STREQ("al1", back->alarmid);
  EXPECT_EQ(nullptr, back->str3);
  caldb_FreeAlarm(&back);
}

// ---- Calendar properties --------------------------------------------------------

CALDB_ACE* NewAce(uint8_t flags, const char* rights, const char* who) {
  // Like NewAlarm, returns an entry for an array to take over. Its flags are a single byte in
  // memory but take four bytes in the record.
  CALDB_ACE* ace = caldb_NewACE();
  ace->flags = flags;
  ace->rights = Dup(rights);
  ace->who = Dup(who);
  return ace;
}

// Writing and reading are not symmetric here. The writer stores a group of times, words and a list
// after the access entries, while the reader stops in front of that group, so those fields are
// compared as bytes but expected to be untouched in the copy.
TEST_F(Ovk5Records, CalPropsWrittenAndReadBack) {
  CalPropsPtr cal = CalWithId("cal1");
  cal->lastmod = 100;
  cal->created = 200;
  cal->access = 0x12800000;
  cal->description = Dup("D");
  cal->calmaster = Dup("m@x");
  cal->name = Dup("N");
  cal->language = Dup("en");
  cal->primaryowner = Dup("owner");
  cal->tzid = Dup("America/New_York");
  cal->owners = Strings({"owner", "o2"});
  cal->categories = Strings({"k"});
  cal->acl = array_new();
  array_append(cal->acl, NewAce(0xA0, "r", "@"));
  // A null between two entries shows that the written count is 2 and that the following entry
  // closes the gap.
  array_append(cal->acl, nullptr);
  array_append(cal->acl, NewAce(0x10, "rw", "owner"));
  cal->eventslastmod = 300;
  cal->todoslastmod = 400;
  cal->deletelogmod = 500;
  cal->str1 = Dup("x");
  cal->word1 = 1;
  cal->word2 = 2;
  cal->word3 = 3;
  cal->list1 = Strings({"L"});
  cal->word4 = 9;  // not in format 5
  cal->str2 = Dup("not stored");

  char* buffer = static_cast<char*>(calloc(1, 32));
  uint32_t length = 0;
  // Starts with 32 bytes, less than the fields up to the tzid need, so this writer too must grow
  // its block.
  ASSERT_EQ(0, ovk5_pvt_SerializeCalProps(cal.get(), &buffer, 32, &length));
  std::string got(buffer, length);
  free(buffer);
  Bytes want;
  // Absent marks stand for the unset parent and charset, and NoList for children. In each access
  // entry the flag byte comes first and three zero bytes follow, so 0xA0 is written as A0 00 00
  // 00. The mark remembers the offset where the group that is not read back begins.
  want.U32(100).U32(200).U32(0x12800000).Str("D").Absent().Str("cal1").Str("m@x").Str("N")
      .Absent().Str("en").Str("owner").Str("America/New_York")
      .List({"owner", "o2"}).NoList().List({"k"})
      .U32(2).Hex("A0000000").Str("r").Str("@").Hex("10000000").Str("rw").Str("owner")
      .Mark("group17")
      .U32(300).U32(400).U32(500).Str("x").U32(1).U32(2).U32(3).List({"L"});
  ASSERT_EQ(want.str(), got) << Diff(want.str(), got);

  CalPropsPtr back = sertest::NewCalProps();
  const char* end = nullptr;
  // The full length is passed, including the trailing group, so stopping early is the reader's own
  // doing. The offset marked in want can be applied to got because the two were just found equal.
  ASSERT_EQ(0, ovk5_pvt_DeserializeCalProps(back.get(), got.data(), length, &end));
  EXPECT_EQ(got.data() + want.mark("group17"), end) << "the end is after the entries";
  EXPECT_EQ(100, back->lastmod);
  EXPECT_EQ(200, back->created);
  EXPECT_EQ(0x12800000u, back->access);
  ExpectStr("D", back->description, "description");
  ExpectStr(nullptr, back->parent, "parent");
  ExpectStr("cal1", back->calid, "calid");
  ExpectStr("m@x", back->calmaster, "calmaster");
  ExpectStr("N", back->name, "name");
  ExpectStr(nullptr, back->charset, "charset");
  ExpectStr("en", back->language, "language");
  ExpectStr("owner", back->primaryowner, "primary owner");
  ExpectStr("America/New_York", back->tzid, "tzid");
  ExpectList({"owner", "o2"}, back->owners, "owners");
  ExpectList({}, back->children, "children");
  ExpectList({"k"}, back->categories, "categories");
  ASSERT_EQ(2u, array_count(back->acl));
  auto* a0 = static_cast<CALDB_ACE*>(array_elementat(back->acl, 0));
  auto* a1 = static_cast<CALDB_ACE*>(array_elementat(back->acl, 1));
  EXPECT_EQ(0xA0, a0->flags);
  EXPECT_STREQ("r", a0->rights);
  EXPECT_STREQ("@", a0->who);
  EXPECT_EQ(0x10, a1->flags);
  EXPECT_STREQ("rw", a1->rights);
  EXPECT_STREQ("owner", a1->who);
  EXPECT_EQ(0, back->eventslastmod) << "the last-modified times are not read back";
  EXPECT_EQ(0, back->todoslastmod);
  EXPECT_EQ(0, back->deletelogmod);
  EXPECT_EQ(nullptr, back->str1);
  EXPECT_EQ(nullptr, back->list1);
}

// ---- Alarm-queue entries --------------------------------------------------------

CALDB_COMP_HASH Key() {
  // Distinct bytes in rising order, 01 to 10 for the calendar hash and 11 to 20 for the uid hash
  // (in hex), so a shifted copy or an exchange of the two is visible at once.
  CALDB_COMP_HASH key{};
  for (int i = 0; i < 16; ++i) {
    key.calidhash[i] = static_cast<uint8_t>(i + 1);
    key.uidhash[i] = static_cast<uint8_t>(0x11 + i);
  }
  key.rid = 7;
  return key;
}

// The entry is the two 16-byte hashes, rid, the alarm kind, the uid with its NUL and nine zero
// bytes. An alarm without a uid gets no generated one here, in contrast to writing a component:
// the entry holds a lone NUL and reads back as null.
TEST_F(Ovk5Records, AlarmQueueEntryOfEachUid) {
  struct Row {
    const char* name;
    const char* uid;
    const char* hex;
  };
  const Row rows[] = {
      {"ten-character uid", "0123456789",
       "0102030405060708090a0b0c0d0e0f10 1112131415161718191a1b1c1d1e1f20 00000007 00000003"
       "30313233343536373839 00 000000000000000000"},
      {"no uid", nullptr,
       "0102030405060708090a0b0c0d0e0f10 1112131415161718191a1b1c1d1e1f20 00000007 00000003"
       "00 000000000000000000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_VALARM* al = NewAlarm(row.uid);
    al->kind = 3;
    CALDB_COMP_HASH key = Key();
    char* value = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(0, ovk5_pvt_SerializeAlarmQueueEntry(al, &key, &value, &size));
    caldb_FreeAlarm(&al);
    std::string got(value, size);
    free(value);
    Bytes want;
    want.Hex(row.hex);
    // Fixed part: 16 + 16 + 4 + 4 + 1 + 9 = 50 bytes, where the 1 is the NUL of the uid. The
    // ten-character uid gives 60, no uid gives 50.
    EXPECT_EQ(50u + (row.uid ? std::strlen(row.uid) : 0), size);
    ASSERT_EQ(want.str(), got) << Diff(want.str(), got);

    CALDB_ALARMQUEUE_VALUE entry{};
    ASSERT_EQ(0, ovk5_pvt_DeserializeAlarmQueueEntry(&entry, got.data(), size));
    EXPECT_EQ(0, std::memcmp(key.calidhash, entry.hash.calidhash, 16));
    EXPECT_EQ(0, std::memcmp(key.uidhash, entry.hash.uidhash, 16));
    EXPECT_EQ(7, entry.hash.rid);
    EXPECT_EQ(3, entry.kind);
    ExpectStr(row.uid, entry.alarmid, "alarm uid");
    // The reader allocates the uid and leaves it to the caller. In the second row it is null,
    // which free accepts.
    free(entry.alarmid);
  }
}

// ---- Scheduling-queue and delete-log entries ------------------------------------

TEST_F(Ovk5Records, GseEntryWithExtendedDataPairsAndComponent) {
  // Covers the parts that may be missing from a scheduling-queue entry all at once: the extended
  // data, the pairs of words and rids, and an embedded component.
  GsePtr e(caldb_NewGseEntry());
  e->type = 1;
  e->scheduled = 10;
  e->offset = -5;
  e->created = 20;
  e->state = 0x00020003;
  e->dbtype = 15001;
  e->calid = Dup("cal1");
  e->uid = Dup("u1");
  e->rid = 30;
  e->sequence = 4;
  e->destcalid = Dup("cal2");
  e->upn = Dup("upn");
  e->word1 = -1;
  e->ext = static_cast<CALDB_GSE_EXTDATA*>(calloc(1, sizeof(CALDB_GSE_EXTDATA)));
  *e->ext = {5, 6, Dup("e1"), nullptr, 7, 8, 9, 10, 11};
  // rcount gives the length of both arrays; words[i] and rids[i] belong together and are written
  // side by side, not as two separate runs.
  e->rcount = 2;
  e->words = static_cast<uint32_t*>(calloc(2, sizeof(uint32_t)));
  e->rids = static_cast<int32_t*>(calloc(2, sizeof(int32_t)));
  e->words[0] = 1;
  e->words[1] = 2;
  e->rids[0] = 100;
  e->rids[1] = 200;
  // release() passes the component to the entry. If the smart pointer kept it as well, it would be
  // freed twice.
  e->component = BareToDo().release();

  char* buffer = static_cast<char*>(calloc(1, 16));
  uint32_t length = 0;
  ASSERT_EQ(0, ovk5_pvt_SerializeGseEntry(e.get(), &buffer, 16, &length));
  std::string got(buffer, length);
  free(buffer);
  Bytes want;
  // Offset -5 appears as fffffffb. The first word of the extended data was set to 5 and is written
  // as 80000005, with the top bit added by the writer; the bit is still there after reading. The
  // two pairs come out as 1, 100, 2, 200, and the component follows directly, with no length or
  // marker in front.
  want.U32(1).U32(10).Hex("fffffffb").U32(20).U32(0x00020003).U32(15001).Str("cal1").Str("u1")
      .U32(30).U32(4).Str("cal2").Absent().Str("upn").Hex("ffffffff")
      .U32(0x80000005).U32(6).Str("e1").Absent().U32(7).U32(8).U32(9).U32(10).U32(11)
      .U32(2).U32(1).U32(100).U32(2).U32(200)
      .Raw(BareToDoBytes().str());
  ASSERT_EQ(want.str(), got) << Diff(want.str(), got);

  GsePtr back(caldb_NewGseEntry());
  ASSERT_EQ(0, ovk5_pvt_DeserializeGseEntry(back.get(), got.data(), length));
  EXPECT_EQ(1, back->type);
  EXPECT_EQ(10, back->scheduled);
  EXPECT_EQ(-5, back->offset);
  EXPECT_EQ(20, back->created);
  EXPECT_EQ(0x00020003u, back->state);
  EXPECT_EQ(15001, back->dbtype);
  ExpectStr("cal1", back->calid, "calid");
  ExpectStr("u1", back->uid, "uid");
  EXPECT_EQ(30, back->rid);
  EXPECT_EQ(4u, back->sequence);
  ExpectStr("cal2", back->destcalid, "destination");
  ExpectStr(nullptr, back->comment, "comment");
  ExpectStr("upn", back->upn, "upn");
  EXPECT_EQ(-1, back->word1);
  ASSERT_NE(nullptr, back->ext);
  EXPECT_EQ(static_cast<int32_t>(0x80000005u), back->ext->word1);
  EXPECT_EQ(6u, back->ext->word2);
  ExpectStr("e1", back->ext->str1, "ext str1");
  ExpectStr(nullptr, back->ext->str2, "ext str2");
  EXPECT_EQ(7u, back->ext->word3);
  EXPECT_EQ(11u, back->ext->word7);
  ASSERT_EQ(2u, back->rcount);
  EXPECT_EQ(1u, back->words[0]);
  EXPECT_EQ(2u, back->words[1]);
  EXPECT_EQ(100, back->rids[0]);
  EXPECT_EQ(200, back->rids[1]);
  ASSERT_NE(nullptr, back->component);
  EXPECT_EQ(CALDB_COMP_TODO, back->component->type);
  ExpectStr("t1", back->component->uid, "component uid");
  EXPECT_EQ(nullptr, back->component->calid) << "embedded: no calendar id";
}

TEST_F(Ovk5Records, GseEntryWithoutExtendedDataOrComponent) {
  Bytes b;
  // After word1 come one zero word in place of the extended data and one for the pair count, and
  // there the value ends. With no bytes left there is no component, so the pointer stays null and
  // reading still succeeds.
  b.U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).Absent().Str("u").U32(0).U32(0).Absent(3).U32(0)
      .U32(0).U32(0);
  GsePtr e(caldb_NewGseEntry());
  ASSERT_EQ(0, ovk5_pvt_DeserializeGseEntry(e.get(), b.data(), b.size()));
  EXPECT_EQ(nullptr, e->ext);
  EXPECT_EQ(0u, e->rcount);
  EXPECT_EQ(nullptr, e->component);
  ExpectStr("u", e->uid, "uid");
}

// The entry reader has to know the type before it can create the embedded component, so it too
// depends on the layout switch. At the current position, bytes 12 to 15, this record holds the
// zero dtstamp instead of the type.
TEST_F(Ovk5Records, EmbeddedComponentTypeOf511ReadAtBytes4To7) {
  sourceIs511 = 1;
  Bytes b;
  b.U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).Absent().Str("u").U32(0).U32(0).Absent(3).U32(0)
      .U32(0).U32(0).Raw(BareToDoBytes511().str());
  GsePtr e(caldb_NewGseEntry());
  ASSERT_EQ(0, ovk5_pvt_DeserializeGseEntry(e.get(), b.data(), b.size()));
  ASSERT_NE(nullptr, e->component);
  EXPECT_EQ(CALDB_COMP_TODO, e->component->type);
  ExpectStr("t1", e->component->uid, "component uid");
}

TEST_F(Ovk5Records, DeleteLogEntryWrittenAndReadBack) {
  DeleteLogPtr e(caldb_NewDeleteLogEntry());
  e->word1 = CALDB_COMP_DELETELOG;
  e->deleted = 50;
  e->start = 60;
  e->end = 70;
  e->word2 = 1;
  e->type = 10;
  e->word3 = 2;
  e->compclass = Dup("PRIVATE");
  e->str1 = Dup("trig");
  e->calid = Dup("cal1");
  e->uid = Dup("u1");
  e->word4 = 3;
  e->rdates = Strings({"d"});
  e->rrules = Strings({"FREQ=WEEKLY"});
  // Set to a value other than zero so that the check on the copy means something: word5 must be 0
  // there, since it never reached the record.
  e->word5 = 99;  // not in format 5
  e->str2 = Dup("not stored");
  e->component = BareToDo().release();

  char* buffer = static_cast<char*>(calloc(1, 16));
  uint32_t length = 0;
  ASSERT_EQ(0, ovk5_pvt_SerializeDeleteLogEntry(e.get(), &buffer, 16, &length));
  std::string got(buffer, length);
  free(buffer);
  Bytes want;
  // The leading 12 is CALDB_COMP_DELETELOG. The zero after the uid is rid, left unset, and the 3
  // behind it is word4. Four lists follow, then a zero word for the missing extended data, and the
  // component fills the rest of the value.
  want.U32(12).U32(50).U32(60).U32(70).U32(1).U32(10).U32(2).Str("PRIVATE").Str("trig")
      .Str("cal1").Str("u1").U32(0).U32(3).List({"d"}).NoList().List({"FREQ=WEEKLY"}).NoList()
      .U32(0).Raw(BareToDoBytes().str());
  ASSERT_EQ(want.str(), got) << Diff(want.str(), got);

  DeleteLogPtr back(caldb_NewDeleteLogEntry());
  ASSERT_EQ(0, ovk5_pvt_DeserializeDeleteLogEntry(back.get(), got.data(), length, nullptr));
  EXPECT_EQ(12, back->word1);
  EXPECT_EQ(50, back->deleted);
  EXPECT_EQ(60, back->start);
  EXPECT_EQ(70, back->end);
  EXPECT_EQ(1, back->word2);
  EXPECT_EQ(10, back->type);
  EXPECT_EQ(2, back->word3);
  ExpectStr("PRIVATE", back->compclass, "class");
  ExpectStr("trig", back->str1, "triggered-by");
  ExpectStr("cal1", back->calid, "calid");
  ExpectStr("u1", back->uid, "uid");
  EXPECT_EQ(0, back->rid);
  EXPECT_EQ(3, back->word4);
  ExpectList({"d"}, back->rdates, "rdate");
  ExpectList({}, back->exdates, "exdate");
  ExpectList({"FREQ=WEEKLY"}, back->rrules, "rrule");
  ExpectList({}, back->exrules, "exrule");
  EXPECT_EQ(0u, back->word5);
  EXPECT_EQ(nullptr, back->ext);
  ASSERT_NE(nullptr, back->component);
  ExpectStr("t1", back->component->uid, "component uid");
}

// ---- Runtime entries ------------------------------------------------------------

TEST_F(Ovk5Records, RuntimeEntriesAppendedAndReadBack) {
  // Runtime entries are added behind a record that is already in the buffer. Three bytes of text
  // play the part of that record and must come through unchanged.
  ComponentPtr c = BareToDo();
  c->wire2 = 2;
  c->wire_str1 = Dup("src");
  c->wire1 = 0x01020304;
  char* buffer = static_cast<char*>(calloc(1, 8));
  std::memcpy(buffer, "abc", 3);
  // Goes in as the number of bytes already used and comes back as the new total. The result needs
  // 16 bytes and the block has 8, so the existing bytes must also survive growing.
  uint32_t length = 3;
  ASSERT_EQ(0, ovk5_pvt_SerializeComponentRuntimeEntries(c.get(), &buffer, 8, &length));
  std::string got(buffer, length);
  free(buffer);
  // wire1 is expected in the machine's own byte order, unlike wire2, so the bytes are taken from a
  // variable in memory. On a little-endian machine they are 04 03 02 01.
  uint32_t word = 0x01020304;
  Bytes want;
  want.Raw("abc").U32(2).Str("src").Absent().Raw(std::string(reinterpret_cast<char*>(&word), 4));
  ASSERT_EQ(want.str(), got) << Diff(want.str(), got);
  EXPECT_EQ(3u + 4 + 4 + 1 + 4, length) << "4 + (3 + 1) + (0 + 1) + 4 after the record";

  ComponentPtr back = BareToDo();
  // The pointer skips the three bytes in front, and no length is passed: the reader relies on
  // complete entries with terminated strings at that place.
  EXPECT_EQ(0, ovk5_pvt_DeserializeComponentRuntimeEntries(nullptr, back.get(), got.data() + 3));
  EXPECT_EQ(2u, back->wire2);
  ExpectStr("src", back->wire_str1, "component source");
  ExpectStr(nullptr, back->wire_str2, "triggered-by");
  EXPECT_EQ(0x01020304u, back->wire1);
}

}  // namespace
