// The component record: golden bytes of an event and a todo (with organizer,
// attendees and alarms) in both modes, round trips, the encoding's edge cases, and
// every truncation and a set of corruptions of the golden records.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dbfilter.h"
#include "serialize_fixture.h"

namespace {

using sertest::Bytes;
using sertest::ComponentPtr;
using sertest::Deserialize;
using sertest::Diff;
using sertest::Dup;
using sertest::Serialize;
using sertest::Strings;

const auto* const kStore = ::testing::AddGlobalTestEnvironment(new sertest::StoreLoaded);

CALDB_ATTENDEE* FullAttendee() {
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  a->flags = CALDB_ATTENDEE_RSVP;
  a->caladdress = Dup("mailto:a@x");
  a->calid = Dup("a");
  a->role = Dup("REQ");
  a->partstat = CALDB_PARTSTAT_ACCEPTED;
  a->delivery = CALDB_DELIVERY_SENT_SUCCEEDED;
  a->sequence = 3;
  a->retries = 1;
  a->dtstamp = 1000000004;
  a->cn = Dup("Ann");
  a->str1 = Dup("en");
  a->members = Strings({"g1"});
  a->str4 = Dup("s4");
  a->word1 = 99;  // not part of the record
  a->word2 = 5;
  a->word3 = 6;
  return a;
}

CALDB_VALARM* FullAlarm(const char* id) {
  CALDB_VALARM* al = caldb_NewAlarm();
  al->storeflags = static_cast<int32_t>(0x80000000u);
  al->trigger = 999999999;
  al->interval = 300;
  al->action = 0;
  al->repeat = 2;
  al->kind = 0;  // the writer sets it
  al->alarmid = Dup(id);
  al->summary = Dup("Rem");
  al->recipients = Strings({"a@x", "b@x"});
  al->str2 = Dup("z");
  return al;
}

// An event that holds something in every kind of field.
ComponentPtr GoldenEvent() {
  CALDB_VEVENT* e = caldb_NewEvent();
  CALDB_COMPONENT* c = &e->comp;
  c->flags.priority = 2;
  c->flags.startdate = 1;
  c->flags.status = 5;
  c->flags.master = 1;
  c->flags2 = CALDB_FLAGS2_ENDDATE | CALDB_FLAGS2_TRANSP;
  c->modflags = CALDB_MOD_DTSTART | CALDB_MOD_SUMMARY | CALDB_MOD_INTERNALEXDATELIST;
  c->wire1 = 0x20000000u;
  c->type = CALDB_COMP_EVENT;
  c->start = 1000000000;
  c->dtstamp = 1000000001;
  c->lastmod = 1000000002;
  c->created = 1000000003;
  c->rid = 0;
  c->sequence = 7;
  c->state = CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_NEEDSACTION);
  c->forcenewreply = -1;
  c->latitude = 0x01020304;
  c->longitude = -2;
  c->organizer = caldb_NewOrganizer();
  c->organizer->caladdress = Dup("mailto:o@x");
  c->organizer->cn = Dup("Org");
  c->organizer->str2 = Dup("t");
  c->attendees = array_new();
  array_append(c->attendees, FullAttendee());
  array_append(c->attendees, nullptr);  // an empty slot is not counted
  CALDB_ATTENDEE* b = caldb_NewAttendee();
  b->caladdress = Dup("mailto:b@x");
  array_append(c->attendees, b);
  c->summary = Dup("Sum");
  c->uid = Dup("u1");
  c->description = Dup("");  // empty is written as absent
  c->compclass = Dup("PUBLIC");
  c->starttzid = Dup("Europe/Paris");
  c->alarms = array_new();
  array_append(c->alarms, FullAlarm("al1"));
  c->rdates = Strings({"20200101T000000Z"});
  c->exdates = array_new();  // no elements: written as an empty list
  c->rrules = Strings({"FREQ=DAILY"});
  c->xprops = Strings({"X-A:1"});
  c->store_list2 = Strings({"ab", ""});
  c->store_str1 = Dup("p");
  c->rcount = 4;
  c->store_word4 = 0xDEADBEEFu;
  c->wire2 = 0x11;
  c->wire_str1 = Dup("src");
  c->wire_str2 = Dup("trg");
  e->end = 1000003600;
  return ComponentPtr(c);
}

// The golden event's record, field by field.
Bytes GoldenEventBytes(int mode) {
  Bytes b;
  b.Hex("28A100C0")                    // 1 flags: priority 2, start date, status 5, master; end date, transparent
      .Hex("80400000 00080000")        // 2 modification flags: dtstart, summary, internalEXDateList
      .Hex("00000000")                 // 3 type: event
      .Hex("3B9ACA00")                 // 4 start 1000000000
      .Hex("3B9ACA01")                 // 5 time stamp
      .Hex("3B9ACA02")                 // 6 last modified
      .Hex("3B9ACA03")                 // 7 created
      .Hex("00000000")                 // 8 recurrence id
      .Hex("00000007")                 // 9 sequence
      .Hex("00020008")                 // 10 state REQUEST / NEEDSACTION
      .Hex("FFFFFFFF")                 // 11 force new reply -1
      .Hex("01020304")                 // 12 latitude
      .Hex("FFFFFFFE")                 // 13 longitude -2
      .Mark("organizer")
      .Str("mailto:o@x").Str("Org")    // 14 organizer: address, common name,
      .Absent(7)                       //    directory .. ninth string
      .Str("t")                        //    tenth string
      .Mark("attendees")
      .Hex("00000002")                 // 15 attendee count (the empty slot left out)
      .Hex("40000000")                 // 16 attendee 1: RSVP
      .Str("mailto:a@x").Str("a").Absent().Str("REQ")  // address, calendar id, CUTYPE, role
      .Hex("00000002").Absent()        //    ACCEPTED, no status text
      .Hex("00000002 00000000")        //    delivery SENT_SUCCEEDED, error 0
      .Hex("00000003 00000001")        //    sequence 3, retries 1
      .Hex("3B9ACA04")                 //    time stamp
      .Str("Ann").Absent().Absent().Str("en").Absent()  // cn, dir, sent-by, language, twelfth
      .List({"g1"}).NoList(2)          //    member-of, delegated-to, delegated-from
      .Absent().Str("s4")              //    two further strings
      .Hex("00000005 00000006")        //    two further numbers
      .Hex("00000000")                 //    attendee 2: flags
      .Str("mailto:b@x").Absent(3)
      .Hex("00000001").Absent()        //    NEEDS-ACTION
      .Hex("00000000 00000000 00000000 00000000 00000000")
      .Absent(5).NoList(3).Absent(2).Hex("00000000 00000000")
      .Mark("texts")
      .Str("Sum").Str("u1")            // 17-18 summary, uid
      .Absent()                        // 19 description "" is absent
      .Absent().Absent()               // 20-21 location, URL
      .Str("PUBLIC")                   // 22 class
      .Absent(3)                       // 23-25 organizer e-mail, charset, language
      .Str("Europe/Paris")             // 26 start time zone
      .Mark("alarmcount")
      .Hex("00000001")                 // 27 alarm count
      .Mark("alarms")
      .Hex("80000000")                 // 28 alarm: absolute trigger
      .Hex("3B9AC9FF 0000012C")        //    trigger, interval 300
      .Hex("00000000 00000002")        //    EMAIL, repeat 2
      .Hex("00000003")                 //    event alarm
      .Str("al1").Str("Rem").Absent()  //    id, summary, description
      .List({"a@x", "b@x"}).NoList(2)  //    recipients, attachments, X-properties
      .Hex("00000000 00000000")        //    two further times
      .Absent().Str("z")               //    two further strings
      .Mark("lists")
      .List({"20200101T000000Z"})      // 29 recurrence dates
      .NoList()                        // 30 exception dates (no elements)
      .List({"FREQ=DAILY"})            // 31 recurrence rules
      .NoList(7)                       // 32-38 exception rules .. attachments
      .List({"X-A:1"})                 // 39 X-properties
      .NoList(5)                       // 40-44 internal and attendee dates, spare list 1
      .List({"ab", ""})                // 45 spare list 2
      .Absent().Str("p").Absent(3)     // 46-50 until, spare strings
      .Hex("00000004 00000000 00000000 00000000 DEADBEEF")  // 51-55 count, spare words
      .Hex("3B9AD810")                 // 56 end
      .Absent();                       // 57 end time zone
  b.Mark("tail");
  if (mode == CALDB_SERIALIZE_MODE_DWP)
    b.Hex("00000011").Str("src").Str("trg").Hex("20000000");  // 60-63 DWP tail
  b.Mark("end");
  return b;
}

ComponentPtr GoldenToDo() {
  CALDB_VTODO* t = caldb_NewToDo();
  CALDB_COMPONENT* c = &t->comp;
  c->type = CALDB_COMP_RECURRING_TODO;
  c->flags.priority = 15;
  c->flags.status = 0;
  c->flags.tombstone = 1;
  c->flags.link = 1;
  c->flags.reserved = 2;  // bit 19, ongoing
  c->start = 0x10;
  c->rid = 0x20;
  c->state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  c->organizer = caldb_NewOrganizer();
  c->organizer->str2 = Dup("only-tenth");
  c->attendees = array_new();
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  a->caladdress = Dup("mailto:c@x");
  a->partstat = CALDB_PARTSTAT_OTHER;
  a->partstat_text = Dup("X-MAYBE");
  a->delegatedfrom = Strings({"d1", "d2"});
  array_append(c->attendees, a);
  c->uid = Dup("t1");
  c->alarms = array_new();
  CALDB_VALARM* al = caldb_NewAlarm();
  al->alarmid = Dup("a2");
  al->action = 2;
  al->kind = 3;  // rewritten: alarms of a todo are todo alarms
  array_append(c->alarms, al);
  t->due = 0x30;
  t->completed = 0x40;
  t->percent = -1;
  t->duetzid = Dup("UTC");
  return ComponentPtr(c);
}

Bytes GoldenToDoBytes() {
  Bytes b;
  b.Hex("F01A0000")                    // 1 flags: priority 15, tombstone, ongoing, link
      .Hex("00000000 00000000")        // 2 modification flags
      .Hex("0000000B")                 // 3 recurring todo
      .Hex("00000010 00000000 00000000 00000000 00000020")  // 4-8 start .. rid
      .Hex("00000000 00010002")        // 9-10 sequence, state PUBLISH / COMPLETED
      .Hex("00000000 00000000 00000000")  // 11-13
      .Mark("organizer")
      .Absent(9).Str("only-tenth")     // 14 organizer: the tenth string only
      .Mark("attendees")
      .Hex("00000001")                 // 15
      .Hex("00000000").Str("mailto:c@x").Absent(3)
      .Hex("00000009").Str("X-MAYBE")  //    an X- participation status
      .Hex("00000000 00000000 00000000 00000000 00000000")
      .Absent(5).NoList(2).List({"d1", "d2"}).Absent(2).Hex("00000000 00000000")
      .Mark("texts")
      .Absent().Str("t1").Absent(8)    // 17-26
      .Mark("alarmcount")
      .Hex("00000001")
      .Mark("alarms")
      .Hex("00000000")                 // alarm flags
      .Hex("00000000 00000000 00000002 00000000")  // trigger, interval, DISPLAY, repeat
      .Hex("00000004")                 // todo alarm
      .Str("a2").Absent(2).NoList(3).Hex("00000000 00000000").Absent(2)
      .Mark("lists")
      .NoList(17)                      // 29-45
      .Absent(5)                       // 46-50
      .Hex("00000000 00000000 00000000 00000000 00000000")  // 51-55
      .Hex("00000030")                 // 56 due
      .Hex("00000040")                 // 57 completed
      .Hex("FFFFFFFF")                 // 58 percent complete not set
      .Str("UTC")                      // 59 due time zone
      .Mark("end");
  return b;
}

TEST(ComponentRecord, GoldenBytes) {
  struct Row {
    const char* name;
    ComponentPtr (*make)();
    Bytes want;
    int mode;
  } rows[] = {
      {"event", GoldenEvent, GoldenEventBytes(0), CALDB_SERIALIZE_MODE_PLAIN},
      {"event with DWP tail", GoldenEvent, GoldenEventBytes(1), CALDB_SERIALIZE_MODE_DWP},
      {"todo", GoldenToDo, GoldenToDoBytes(), CALDB_SERIALIZE_MODE_PLAIN},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    ComponentPtr c = row.make();
    std::string got = Serialize(c.get(), row.mode);
    EXPECT_EQ(row.want.str(), got) << Diff(row.want.str(), got);
    // A block of 16 bytes grows as often as it must and gives the same record.
    EXPECT_EQ(row.want.str(), Serialize(c.get(), row.mode, 16));
    int32_t type = -1;
    EXPECT_EQ(0, caldb_pvt_ComponentTypeFromBuffer(got.data(), &type));
    EXPECT_EQ(c->type, type);
  }
}

TEST(ComponentRecord, GoldenBytesReadBack) {
  CALDB_CALPROPS cal = {};
  cal.calid = Dup("cal@x");
  {
    Bytes want = GoldenEventBytes(1);
    int rc = -2;
    const char* next = nullptr;
    ComponentPtr c = Deserialize(want.str(), &rc, &cal, CALDB_SERIALIZE_MODE_DWP, &next);
    ASSERT_EQ(0, rc);
    EXPECT_EQ(want.data() + want.size(), next);
    auto* e = reinterpret_cast<CALDB_VEVENT*>(c.get());
    EXPECT_EQ(2, c->flags.priority);
    EXPECT_EQ(1, c->flags.startdate);
    EXPECT_EQ(5, c->flags.status);
    EXPECT_EQ(1, c->flags.master);
    EXPECT_EQ(0, c->flags.link);
    EXPECT_EQ(CALDB_FLAGS2_ENDDATE | CALDB_FLAGS2_TRANSP, c->flags2);
    EXPECT_EQ(CALDB_MOD_DTSTART | CALDB_MOD_SUMMARY | CALDB_MOD_INTERNALEXDATELIST, c->modflags);
    EXPECT_EQ(0x20000000u, c->wire1);
    EXPECT_EQ(0x11u, c->wire2);
    EXPECT_STREQ("src", c->wire_str1);
    EXPECT_STREQ("trg", c->wire_str2);
    EXPECT_EQ(-1, c->forcenewreply);
    EXPECT_EQ(-2, c->longitude);
    EXPECT_EQ(1000003600, e->end);
    EXPECT_EQ(nullptr, e->endtzid);
    EXPECT_EQ(nullptr, c->description) << "an empty string reads back as absent";
    EXPECT_EQ(nullptr, c->exdates) << "a list without elements reads back as absent";
    ASSERT_EQ(2u, array_count(c->store_list2));
    EXPECT_STREQ("", strarray_elementat(c->store_list2, 1)) << "an empty element stays";
    EXPECT_STREQ("cal@x", c->calid);
    ASSERT_NE(nullptr, c->organizer);
    EXPECT_STREQ("Org", c->organizer->cn);
    EXPECT_STREQ("t", c->organizer->str2);
    ASSERT_EQ(2u, array_count(c->attendees));
    auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(c->attendees, 0));
    EXPECT_EQ(CALDB_ATTENDEE_RSVP, a->flags);
    EXPECT_STREQ("en", a->str1);
    EXPECT_STREQ("s4", a->str4);
    EXPECT_EQ(0, a->word1);
    EXPECT_EQ(5u, a->word2);
    EXPECT_EQ(6u, a->word3);
    EXPECT_EQ(3u, a->sequence);
    EXPECT_EQ(1, a->retries);
    ASSERT_EQ(1u, array_count(c->alarms));
    auto* al = static_cast<CALDB_VALARM*>(array_elementat(c->alarms, 0));
    EXPECT_EQ(static_cast<int32_t>(0x80000000u), al->storeflags);
    EXPECT_EQ(300, al->interval);
    EXPECT_EQ(CALDB_COMP_ALARM_EVENT, al->kind);
    EXPECT_STREQ("al1", al->alarmid);
    EXPECT_STREQ("cal@x", al->str3) << "the alarm gets the calendar's id";
    EXPECT_STREQ("z", al->str2);
  }
  {
    Bytes want = GoldenToDoBytes();
    int rc = -2;
    ComponentPtr c = Deserialize(want.str(), &rc);
    ASSERT_EQ(0, rc);
    auto* t = reinterpret_cast<CALDB_VTODO*>(c.get());
    EXPECT_EQ(CALDB_COMP_RECURRING_TODO, c->type);
    EXPECT_EQ(15, c->flags.priority);
    EXPECT_EQ(1, c->flags.tombstone);
    EXPECT_EQ(1, c->flags.link);
    EXPECT_EQ(-1, t->percent);
    EXPECT_EQ(0x30, t->due);
    EXPECT_EQ(0x40, t->completed);
    EXPECT_STREQ("UTC", t->duetzid);
    EXPECT_EQ(nullptr, c->calid) << "no calendar properties given";
    ASSERT_NE(nullptr, c->organizer) << "an organizer with only its tenth string survives";
    EXPECT_STREQ("only-tenth", c->organizer->str2);
    auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(c->attendees, 0));
    EXPECT_STREQ("X-MAYBE", a->partstat_text);
    EXPECT_EQ(2u, array_count(a->delegatedfrom));
    auto* al = static_cast<CALDB_VALARM*>(array_elementat(c->alarms, 0));
    EXPECT_EQ(CALDB_COMP_ALARM_TODO, al->kind);
    EXPECT_EQ(nullptr, al->str3);
  }
  free(cal.calid);
}

TEST(ComponentRecord, RoundTripIsStable) {
  for (auto make : {GoldenEvent, GoldenToDo}) {
    for (int mode : {CALDB_SERIALIZE_MODE_PLAIN, CALDB_SERIALIZE_MODE_DWP}) {
      ComponentPtr c = make();
      std::string first = Serialize(c.get(), mode);
      int rc = -2;
      ComponentPtr back = Deserialize(first, &rc, nullptr, mode);
      ASSERT_EQ(0, rc);
      std::string second = Serialize(back.get(), mode);
      EXPECT_EQ(first, second) << Diff(first, second);
    }
  }
}

// A read for printing, with the component's fields in an arena of its own, gives what the
// whole read gives and fails where it fails; such a component made ordinary reads the same
// and can then be changed (as the confidential filter changes it); one released with
// fields put in place since the read frees them.
TEST(ComponentRecord, ArenaReadGivesTheWholeRead) {
  CALDB_CALPROPS cal = {};
  cal.calid = Dup("cal@x");
  auto read = [&](const std::string& bytes, bool arena, int* rc) {
    int32_t type = CALDB_COMP_EVENT;
    if (bytes.size() >= CALDB_COMPONENT_TYPE_END)
      caldb_pvt_ComponentTypeFromBuffer(bytes.data(), &type);
    if (type != CALDB_COMP_TODO && type != CALDB_COMP_RECURRING_TODO &&
        type != CALDB_COMP_RECURRING_EVENT)
      type = CALDB_COMP_EVENT;
    ComponentPtr c(caldb_NewComponent(type));
    std::unique_ptr<char[]> copy(new char[bytes.size() + 1]);
    memcpy(copy.get(), bytes.data(), bytes.size());
    const auto length = static_cast<uint32_t>(bytes.size());
    *rc = arena ? zrledger::ser::ReadComponentInArena(&cal, c.get(), copy.get(), length)
                : caldb_pvt_DeserializeComponent(&cal, c.get(), copy.get(), length, nullptr,
                                                 CALDB_SERIALIZE_MODE_PLAIN);
    return c;
  };
  auto alarm_calid = [](const CALDB_COMPONENT* c) {
    auto* a = static_cast<const CALDB_VALARM*>(array_elementat(c->alarms, 0));
    return std::string(a != nullptr && a->str3 != nullptr ? a->str3 : "");
  };
  for (auto make : {GoldenEvent, GoldenToDo}) {
    ComponentPtr golden = make();
    const std::string bytes = Serialize(golden.get());
    SCOPED_TRACE(golden->type);
    int rc = -2;
    ComponentPtr whole = read(bytes, false, &rc);
    ASSERT_EQ(0, rc);
    const std::string want = Serialize(whole.get());

    ComponentPtr packed = read(bytes, true, &rc);
    ASSERT_EQ(0, rc);
    EXPECT_NE(nullptr, zrledger::ser::Arena::Of(packed.get()));
    EXPECT_EQ(want, Serialize(packed.get())) << Diff(want, Serialize(packed.get()));
    EXPECT_STREQ("cal@x", packed->calid);
    EXPECT_EQ("cal@x", alarm_calid(packed.get()));

    ASSERT_EQ(0, zrledger::ser::Unpack(packed.get()));
    EXPECT_EQ(nullptr, zrledger::ser::Arena::Of(packed.get()));
    EXPECT_EQ(want, Serialize(packed.get())) << Diff(want, Serialize(packed.get()));
    EXPECT_STREQ("cal@x", packed->calid);
    EXPECT_EQ("cal@x", alarm_calid(packed.get()));
    free(packed->summary);
    packed->summary = Dup("changed");

    ComponentPtr filtered_whole = read(bytes, false, &rc);
    ComponentPtr filtered = read(bytes, true, &rc);
    caldb_pvt_FilterConfidential(filtered_whole.get());
    caldb_pvt_FilterConfidential(filtered.get());
    EXPECT_EQ(nullptr, zrledger::ser::Arena::Of(filtered.get()));
    EXPECT_EQ(Serialize(filtered_whole.get()), Serialize(filtered.get()));

    // Put in place of the arena's: a text, a list, a record (freed by the release).
    ComponentPtr replaced = read(bytes, true, &rc);
    replaced->summary = Dup("new");
    replaced->resources = Strings({"r1", "r2"});
    replaced->organizer = caldb_NewOrganizer();
    replaced->organizer->cn = Dup("o");
    replaced->attendees->elements[0] = caldb_NewAttendee();
  }
  // Every truncation of the golden records.
  for (auto make : {GoldenEvent, GoldenToDo}) {
    ComponentPtr golden = make();
    const std::string bytes = Serialize(golden.get());
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      int want = 0, got = 0;
      ComponentPtr whole = read(bytes.substr(0, cut), false, &want);
      ComponentPtr packed = read(bytes.substr(0, cut), true, &got);
      EXPECT_NE(0, want);
      EXPECT_EQ(want, got);
    }
  }
  free(cal.calid);
}

TEST(ComponentRecord, EmptyComponentShapes) {
  // No organizer, attendees or alarms: ten zero bytes, a bare count 0, and a count 0
  // followed by one zero byte.
  ComponentPtr c(caldb_NewComponent(CALDB_COMP_EVENT));
  c->state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_PENDING);
  c->summary = Dup("");
  c->uid = Dup("");
  std::string got = Serialize(c.get());
  Bytes want;
  want.Hex("00000000").Hex("00000000 00000000").Hex("00000000")
      .Hex("00000000 00000000 00000000 00000000 00000000")
      .Hex("00000000 00010001")  // sequence, state PUBLISH / PENDING
      .Hex("00000000 00000000 00000000")
      .Absent(10)                // no organizer
      .Hex("00000000")           // attendee count, nothing after it
      .Absent(10)                // texts, the empty ones absent
      .Hex("00000000 00")        // alarm count and its zero byte
      .NoList(17).Absent(5)
      .Hex("00000000 00000000 00000000 00000000 00000000")
      .Hex("00000000").Absent();
  EXPECT_EQ(want.str(), got) << Diff(want.str(), got);
  int rc = -2;
  ComponentPtr back = Deserialize(got, &rc);
  ASSERT_EQ(0, rc);
  EXPECT_EQ(nullptr, back->organizer);
  EXPECT_EQ(nullptr, back->attendees);
  EXPECT_EQ(nullptr, back->alarms);
  EXPECT_EQ(nullptr, back->summary);
  EXPECT_EQ(nullptr, back->uid);
}

TEST(ComponentRecord, AlarmWithoutIdGetsAGuidThatTheCallerKeeps) {
  ComponentPtr c = GoldenToDo();
  auto* al = static_cast<CALDB_VALARM*>(array_elementat(c->alarms, 0));
  free(al->alarmid);
  al->alarmid = nullptr;
  std::string got = Serialize(c.get());
  ASSERT_NE(nullptr, al->alarmid);
  EXPECT_EQ(64u, strlen(al->alarmid));
  EXPECT_NE(std::string::npos, got.find(std::string(al->alarmid) + '\0'));
  int rc = -2;
  ComponentPtr back = Deserialize(got, &rc);
  ASSERT_EQ(0, rc);
  EXPECT_STREQ(al->alarmid,
               static_cast<CALDB_VALARM*>(array_elementat(back->alarms, 0))->alarmid);
}

TEST(ComponentRecord, ModeMismatchIsTheCallersError) {
  ComponentPtr c = GoldenEvent();
  std::string plain = Serialize(c.get(), CALDB_SERIALIZE_MODE_PLAIN);
  std::string dwp = Serialize(c.get(), CALDB_SERIALIZE_MODE_DWP);
  int rc = -2;
  const char* next = nullptr;
  ComponentPtr a = Deserialize(dwp, &rc, nullptr, CALDB_SERIALIZE_MODE_PLAIN, &next);
  EXPECT_EQ(0, rc);
  EXPECT_EQ(plain.size(), static_cast<size_t>(next - dwp.data())) << "the tail is left unread";
  ComponentPtr b = Deserialize(plain, &rc, nullptr, CALDB_SERIALIZE_MODE_DWP);
  EXPECT_EQ(CALDB_ERR_RECORD_SHORT, rc) << "the tail is missing";
}

// Every prefix of a golden record, in a block of exactly that size (so that a read
// past it is caught under AddressSanitizer), fails with the code of the region it
// ends in.
TEST(ComponentRecord, EveryTruncationFails) {
  struct Row {
    const char* name;
    Bytes bytes;
    int mode;
  } rows[] = {
      {"event", GoldenEventBytes(0), CALDB_SERIALIZE_MODE_PLAIN},
      {"event with DWP tail", GoldenEventBytes(1), CALDB_SERIALIZE_MODE_DWP},
      {"todo", GoldenToDoBytes(), CALDB_SERIALIZE_MODE_PLAIN},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    int32_t type = -1;
    caldb_pvt_ComponentTypeFromBuffer(row.bytes.data(), &type);
    for (uint32_t cut = 0; cut < row.bytes.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      std::unique_ptr<char[]> prefix(new char[cut]);
      memcpy(prefix.get(), row.bytes.data(), cut);
      ComponentPtr c(caldb_NewComponent(type));
      const char* next = nullptr;
      int rc = caldb_pvt_DeserializeComponent(nullptr, c.get(), prefix.get(), cut, &next, row.mode);
      // Inside the alarms the alarm reader's failure is reported as -1.
      bool in_alarms = cut > row.bytes.mark("alarmcount") + 3 && cut < row.bytes.mark("lists");
      EXPECT_EQ(in_alarms ? -1 : CALDB_ERR_RECORD_SHORT, rc);
      EXPECT_EQ(nullptr, next);
    }
  }
}

// Counts and types that no record of the given length can hold are refused before
// anything is allocated for them.
TEST(ComponentRecord, CorruptedRecordsAreRefused) {
  const std::string golden = GoldenEventBytes(0).str();
  const Bytes marks = GoldenEventBytes(0);
  auto with = [&](size_t offset, const char* hex) {
    Bytes patch;
    patch.Hex(hex);
    std::string s = golden;
    s.replace(offset, patch.str().size(), patch.str());
    return s;
  };
  size_t first_list = marks.mark("lists");
  // The last string of the record, the end time zone, loses its zero byte.
  std::string unterminated = golden;
  unterminated.back() = 'x';
  struct Row {
    const char* name;
    std::string bytes;
    int want;
  } rows[] = {
      {"attendee count beyond the record", with(marks.mark("attendees"), "FFFFFFFF"),
       CALDB_ERR_RECORD_SHORT},
      {"alarm count beyond the record", with(marks.mark("alarmcount"), "7FFFFFFF"), -1},
      {"list count beyond the record", with(first_list, "FFFFFFF0"), CALDB_ERR_RECORD_SHORT},
      {"list count larger than its strings", with(first_list, "00000100"),
       CALDB_ERR_RECORD_SHORT},
      {"todo type in an event record", with(12, "00000001"), CALDB_ERR_RECORD_SHORT},
      {"unknown type", with(12, "00000005"), CALDB_ERR_RECORD_SHORT},
      {"unterminated last string", unterminated, CALDB_ERR_RECORD_SHORT},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<char[]> copy(new char[row.bytes.size()]);
    memcpy(copy.get(), row.bytes.data(), row.bytes.size());
    ComponentPtr c(caldb_NewComponent(CALDB_COMP_EVENT));
    EXPECT_EQ(row.want, caldb_pvt_DeserializeComponent(nullptr, c.get(), copy.get(),
                                                       static_cast<uint32_t>(row.bytes.size()),
                                                       nullptr, CALDB_SERIALIZE_MODE_PLAIN));
    EXPECT_TRUE(c->type == CALDB_COMP_EVENT || c->type == CALDB_COMP_RECURRING_EVENT)
        << "the record keeps a type its release understands";
  }
}

// The read of the free/busy fields keeps the times, flags, state, uid, class, zones and,
// of the attendees, only those that declined or delegated, with their addresses and
// participation, and nothing else.
TEST(ComponentRecord, BusyFieldsReadKeepsWhatFreeBusyReads) {
  const std::string bytes = GoldenEventBytes(0).str();
  int rc = -1;
  ComponentPtr whole = Deserialize(bytes, &rc);
  ASSERT_EQ(0, rc);
  ComponentPtr busy(caldb_NewComponent(CALDB_COMP_EVENT));
  ASSERT_EQ(0, zrledger::ser::ReadBusyFields(busy.get(), bytes.data(),
                                             static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(0, memcmp(&whole->flags, &busy->flags, sizeof whole->flags));
  EXPECT_EQ(whole->flags2, busy->flags2);
  EXPECT_EQ(whole->type, busy->type);
  EXPECT_EQ(whole->start, busy->start);
  EXPECT_EQ(whole->rid, busy->rid);
  EXPECT_EQ(whole->state, busy->state);
  EXPECT_EQ(reinterpret_cast<CALDB_VEVENT*>(whole.get())->end,
            reinterpret_cast<CALDB_VEVENT*>(busy.get())->end);
  EXPECT_STREQ(whole->uid, busy->uid);
  EXPECT_STREQ(whole->compclass, busy->compclass);
  EXPECT_STREQ(whole->starttzid, busy->starttzid);
  ASSERT_GE(array_count(whole->attendees), 2u);
  EXPECT_EQ(nullptr, busy->attendees) << "no attendee declined or delegated";
  for (int partstat : {CALDB_PARTSTAT_DECLINED, CALDB_PARTSTAT_DELEGATED}) {
    SCOPED_TRACE(partstat);
    ComponentPtr marked = Deserialize(bytes, &rc);
    ASSERT_EQ(0, rc);
    static_cast<CALDB_ATTENDEE*>(array_elementat(marked->attendees, 1))->partstat = partstat;
    const std::string marked_bytes = Serialize(marked.get());
    ComponentPtr read(caldb_NewComponent(CALDB_COMP_EVENT));
    ASSERT_EQ(0, zrledger::ser::ReadBusyFields(read.get(), marked_bytes.data(),
                                               static_cast<uint32_t>(marked_bytes.size())));
    ASSERT_EQ(1u, array_count(read->attendees)) << "only the one that declined or delegated";
    auto* w = static_cast<CALDB_ATTENDEE*>(array_elementat(marked->attendees, 1));
    auto* b = static_cast<CALDB_ATTENDEE*>(array_elementat(read->attendees, 0));
    EXPECT_STREQ(w->caladdress, b->caladdress);
    EXPECT_EQ(w->partstat, b->partstat);
    EXPECT_EQ(nullptr, b->cn);
    EXPECT_EQ(nullptr, read->summary);
  }
  EXPECT_NE(nullptr, whole->summary);
  EXPECT_EQ(nullptr, busy->summary);
  EXPECT_EQ(nullptr, busy->organizer);
  EXPECT_EQ(nullptr, busy->alarms);
  EXPECT_EQ(nullptr, busy->rrules);
  EXPECT_EQ(nullptr, busy->store_list2);
}

// A record the whole read refuses is refused by the read of the free/busy fields with
// the same code: every truncation and the corruptions of the golden records.
TEST(ComponentRecord, BusyFieldsReadFailsWhereTheWholeReadFails) {
  const Bytes event = GoldenEventBytes(0);
  const std::string golden = event.str();
  auto with = [&](size_t offset, const char* hex) {
    Bytes patch;
    patch.Hex(hex);
    std::string s = golden;
    s.replace(offset, patch.str().size(), patch.str());
    return s;
  };
  std::vector<std::pair<std::string, std::string>> records = {
      {"attendee count beyond the record", with(event.mark("attendees"), "FFFFFFFF")},
      {"alarm count beyond the record", with(event.mark("alarmcount"), "7FFFFFFF")},
      {"list count larger than its strings", with(event.mark("lists"), "00000100")},
      {"unknown type", with(12, "00000005")},
  };
  for (const std::string& whole : {golden, GoldenToDoBytes().str()})
    for (size_t cut = 0; cut <= whole.size(); ++cut)
      records.emplace_back("cut at " + std::to_string(cut), whole.substr(0, cut));
  for (const auto& [name, bytes] : records) {
    SCOPED_TRACE(name);
    std::unique_ptr<char[]> copy(new char[bytes.size() + 1]);
    memcpy(copy.get(), bytes.data(), bytes.size());
    const auto length = static_cast<uint32_t>(bytes.size());
    int32_t type = CALDB_COMP_EVENT;
    if (bytes.size() >= CALDB_COMPONENT_TYPE_END) caldb_pvt_ComponentTypeFromBuffer(copy.get(), &type);
    if (type != CALDB_COMP_TODO) type = CALDB_COMP_EVENT;
    ComponentPtr whole(caldb_NewComponent(type));
    ComponentPtr busy(caldb_NewComponent(type));
    int want = caldb_pvt_DeserializeComponent(nullptr, whole.get(), copy.get(), length, nullptr,
                                              CALDB_SERIALIZE_MODE_PLAIN);
    EXPECT_EQ(want, zrledger::ser::ReadBusyFields(busy.get(), copy.get(), length));
  }
}

// Of the attendees, the read of the free/busy fields keeps those that declined or
// delegated and are the first of their address (compared without regard to case), with
// their address and participation, also in a long list.
TEST(ComponentRecord, BusyFieldsReadKeepsTheFirstDecliningAttendeeOfEachAddress) {
  struct Attendee {
    std::string address;
    int partstat;
  };
  auto many = [](int n, std::vector<std::pair<int, Attendee>> at) {
    std::vector<Attendee> list;
    for (int i = 0; i < n; ++i)
      list.push_back({"mailto:p" + std::to_string(i) + "@x", CALDB_PARTSTAT_ACCEPTED});
    for (auto& [i, a] : at) list[i] = a;
    return list;
  };
  const int kDeclined = CALDB_PARTSTAT_DECLINED, kDelegated = CALDB_PARTSTAT_DELEGATED;
  struct Row {
    const char* name;
    std::vector<Attendee> attendees;
    std::string kept;
  } rows[] = {
      {"none declined", many(3, {}), ""},
      {"one declined", many(3, {{1, {"mailto:b@x", kDeclined}}}), "mailto:b@x=3 "},
      {"declined and delegated",
       many(4, {{0, {"mailto:a@x", kDelegated}}, {3, {"mailto:d@x", kDeclined}}}),
       "mailto:a@x=5 mailto:d@x=3 "},
      {"a later entry of a declined address",
       many(3, {{0, {"mailto:J@x", kDeclined}}, {2, {"mailto:j@X", kDeclined}}}), "mailto:J@x=3 "},
      {"declined only by a later entry of its address",
       many(3, {{0, {"mailto:c@x", CALDB_PARTSTAT_ACCEPTED}}, {2, {"mailto:C@x", kDeclined}}}), ""},
      {"declined without an address", many(2, {{1, {"", kDeclined}}}), ""},
      {"declined past the thirty-second", many(40, {{35, {"mailto:z@x", kDeclined}}}),
       "mailto:z@x=3 "},
      {"long list, a later entry of a declined address",
       many(40, {{2, {"mailto:y@x", kDeclined}}, {38, {"mailto:y@x", kDelegated}}}),
       "mailto:y@x=3 "},
      {"long list, declined only by an entry past the thirty-second",
       many(40, {{5, {"mailto:w@x", CALDB_PARTSTAT_ACCEPTED}}, {36, {"mailto:w@x", kDeclined}}}),
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ComponentPtr event = GoldenEvent();
    caldb_FreeList(&event->attendees, CALDB_LIST_ATTENDEE);
    event->attendees = array_new();
    for (const Attendee& a : row.attendees) {
      CALDB_ATTENDEE* at = FullAttendee();
      free(at->caladdress);
      at->caladdress = a.address.empty() ? nullptr : Dup(a.address.c_str());
      at->partstat = a.partstat;
      array_append(event->attendees, at);
    }
    const std::string bytes = Serialize(event.get());
    ComponentPtr busy(caldb_NewComponent(CALDB_COMP_EVENT));
    ASSERT_EQ(0, zrledger::ser::ReadBusyFields(busy.get(), bytes.data(),
                                               static_cast<uint32_t>(bytes.size())));
    std::string kept;
    for (unsigned i = 0; i < array_count(busy->attendees); ++i) {
      auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(busy->attendees, i));
      kept += std::string(a->caladdress) + "=" + std::to_string(a->partstat) + " ";
      EXPECT_EQ(nullptr, a->cn) << "only the address and participation";
    }
    EXPECT_EQ(row.kept, kept);
    EXPECT_EQ(row.kept.empty(), busy->attendees == nullptr);
    EXPECT_STREQ(event->uid, busy->uid);
    EXPECT_EQ(reinterpret_cast<CALDB_VEVENT*>(event.get())->end,
              reinterpret_cast<CALDB_VEVENT*>(busy.get())->end);
  }
}

TEST(ComponentRecord, AlarmReaderStandsAlone) {
  CALDB_VALARM* al = FullAlarm("x9");
  char* block = static_cast<char*>(calloc(1, 8));
  char* cursor = block;
  char* end = block + 7;
  ASSERT_EQ(0, caldb_pvt_SerializeAlarm(al, &block, &cursor, &end));
  uint32_t length = static_cast<uint32_t>(cursor - block);
  CALDB_VALARM* back = caldb_NewAlarm();
  const char* pos = block;
  ASSERT_EQ(0, caldb_pvt_DeserializeAlarm(back, block, &pos, length, "c1", nullptr));
  EXPECT_EQ(block + length, pos);
  EXPECT_STREQ("x9", back->alarmid);
  EXPECT_STREQ("c1", back->str3);
  EXPECT_EQ(2u, array_count(back->recipients));
  // A cursor outside the record is refused.
  const char* outside = block + length + 1;
  EXPECT_EQ(CALDB_ERR_RECORD_SHORT,
            caldb_pvt_DeserializeAlarm(back, block, &outside, length, nullptr, nullptr));
  caldb_FreeAlarm(&back);
  caldb_FreeAlarm(&al);
  free(block);
}

}  // namespace
