// Comparison functions, code texts, the attendee lookup, time-zone data release and
// the output-format descriptor.
#include "compcmp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer_testutil.h"

namespace {

// Record fields are plain char*, so this lets a literal stand in them. Such records must never
// reach a function that frees or writes their texts, which is why the release tests below build
// theirs with strdup.
char* S(const char* s) { return const_cast<char*>(s); }

// One call of a code-to-text function: size is the length claimed for the buffer, not its real
// length, and a null text marks a row that must fail.
struct TextCase {
  const char* name;
  int (*fn)(int, char*, size_t);
  int code;
  size_t size;
  int rc;
  const char* text;
};

TEST(CompCmpTexts, TableOfCodes) {
  // The sizes sit on the edges of the accepted range. A method needs 15 bytes, room for
  // DECLINECOUNTER and its NUL, so even ADD fails with 14. Status needs 13 for NEEDS-ACTION. An
  // action needs at least 10, so EMAIL fails with 9, and X-KTLV-FLASHING, 15 characters long,
  // needs 16 and fails with 10.
  const TextCase cases[] = {
      {"action email", comp_util_ActionToString, 0, 10, 0, "EMAIL"},
      {"action procedure fits 10", comp_util_ActionToString, 3, 10, 0, "PROCEDURE"},
      {"action flashing", comp_util_ActionToString, 4, 16, 0, "X-KTLV-FLASHING"},
      {"action flashing too long for 10", comp_util_ActionToString, 4, 10, 1, nullptr},
      {"action below minimum", comp_util_ActionToString, 0, 9, 1, nullptr},
      {"action unknown", comp_util_ActionToString, 5, 32, 1, nullptr},
      {"status needs-action", comp_util_StatusToString, 3, 13, 0, "NEEDS-ACTION"},
      {"status final", comp_util_StatusToString, 7, 13, 0, "FINAL"},
      {"status below minimum", comp_util_StatusToString, 0, 12, 1, nullptr},
      {"status unknown", comp_util_StatusToString, 8, 32, 1, nullptr},
      {"status negative", comp_util_StatusToString, -1, 32, 1, nullptr},
      {"method add", comp_util_MethodToString, 4, 15, 0, "ADD"},
      {"method add size 14", comp_util_MethodToString, 4, 14, 1, nullptr},
      {"method declinecounter", comp_util_MethodToString, 7, 15, 0, "DECLINECOUNTER"},
      {"method publish", comp_util_MethodToString, 0, 15, 0, "PUBLISH"},
      {"method unknown", comp_util_MethodToString, 8, 32, 1, nullptr},
      {"transp opaque", comp_util_TranspToString, 0, 12, 0, "OPAQUE"},
      {"transp transparent", comp_util_TranspToString, 1, 12, 0, "TRANSPARENT"},
      {"transp unknown", comp_util_TranspToString, 2, 12, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must stay larger than the biggest size in the table, 32, so that a call which uses all it
    // was promised stays inside the array.
    char buf[40];
    // The filler makes written bytes visible, both past the end of a text and after a failed call.
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(c.fn(c.code, buf, c.size), c.rc);
    if (c.text != nullptr) {
      EXPECT_STREQ(buf, c.text);
      // The byte after the NUL must be untouched, so the rest of the buffer is not padded: for
      // EMAIL that is index 6.
      EXPECT_EQ(buf[strlen(c.text) + 1], '#');
    } else {
      EXPECT_EQ(buf[0], '#') << "nothing is written on failure";
    }
  }
  // The size is sufficient here, so the null buffer alone causes the failure.
  EXPECT_EQ(comp_util_MethodToString(0, nullptr, 15), 1);
}

// Members not set here stay zero or null, and the comparison tests rely on that for a missing
// calid and a zero rid. The uid is borrowed, not copied.
CALDB_VEVENT Event(const char* uid, int32_t start, int32_t end, bool master = false) {
  CALDB_VEVENT e{};
  e.comp.uid = S(uid);
  e.comp.start = start;
  e.end = end;
  e.comp.flags.master = master ? 1 : 0;
  return e;
}

// The uids of a list after sorting it with cmp.
template <class T>
std::vector<std::string> SortedUids(std::vector<T*> records, array_compare_fn cmp) {
  // The array holds pointers to records on the caller's stack, so it is dropped with array_delete,
  // which must leave the elements alone.
  array_t* a = array_new();
  for (T* r : records) array_append(a, r);
  array_qsort(a, cmp);
  std::vector<std::string> out;
  for (unsigned int i = 0; i < array_count(a); i++) {
    auto* r = static_cast<T*>(array_elementat(a, i));
    // Two different marks keep a null record apart from a record that has no uid.
    out.push_back(r == nullptr ? "NULL" : (r->comp.uid ? r->comp.uid : "-"));
  }
  array_delete(a);
  return out;
}

using Uids = std::vector<std::string>;

TEST(CompCmpEvents, MasterFirstThenStartEndUid) {
  CALDB_VEVENT late_master = Event("m", 900, 950, true);
  CALDB_VEVENT a = Event("a", 100, 300);
  CALDB_VEVENT b = Event("b", 100, 200);
  CALDB_VEVENT c = Event("c", 50, 400);
  CALDB_VEVENT d = Event("d", 100, 200);
  CALDB_VEVENT nouid = Event(nullptr, 100, 200);
  // Null comes first, then the master although it starts last at 900, then c with start 50. The
  // others start at 100: end 200 puts the record without uid, b and d ahead of a, which ends at
  // 300, and the uid settles the order among those three.
  EXPECT_EQ(SortedUids<CALDB_VEVENT>({&a, &b, nullptr, &c, &late_master, &d, &nouid},
                                     comp_util_vEvent_compare),
            (Uids{"NULL", "m", "c", "-", "b", "d", "a"}));
}

TEST(CompCmpEvents, ByCalidFallsBackWhenEqualOrMissing) {
  CALDB_VEVENT x = Event("x", 10, 20);
  CALDB_VEVENT y = Event("y", 5, 20);
  CALDB_VEVENT z = Event("z", 1, 20);
  x.comp.calid = S("cal-a");
  y.comp.calid = S("cal-b");
  z.comp.calid = nullptr;  // no calendar id: by time
  // These comparison functions take the address of an array element, which is itself a pointer, as
  // a qsort callback does. Hence the extra level of pointers here.
  CALDB_VEVENT* px = &x;
  CALDB_VEVENT* py = &y;
  CALDB_VEVENT* pz = &z;
  // By time alone x would come second, 10 against 5, so a negative result shows that the calendar
  // id is compared first.
  EXPECT_LT(comp_util_vEvent_compare_by_calid(&px, &py), 0) << "cal-a before cal-b";
  EXPECT_LT(comp_util_vEvent_compare_by_calid(&pz, &px), 0) << "no calid: start decides";
  y.comp.calid = S("cal-a");
  EXPECT_GT(comp_util_vEvent_compare_by_calid(&px, &py), 0) << "same calid: start decides";
}

CALDB_VTODO Todo(const char* uid, int32_t completed, int32_t due, bool master = false) {
  CALDB_VTODO t{};
  t.comp.uid = S(uid);
  t.completed = completed;
  t.due = due;
  t.comp.flags.master = master ? 1 : 0;
  return t;
}

TEST(CompCmpTodos, OpenBeforeCompletedDueBeforeNoDueThenUid) {
  CALDB_VTODO done_early = Todo("done1", 100, 0);
  CALDB_VTODO done_late = Todo("done2", 200, 0);
  CALDB_VTODO due_soon = Todo("due1", 0, 50);
  CALDB_VTODO due_later = Todo("due2", 0, 80);
  CALDB_VTODO open_b = Todo("b", 0, 0);
  CALDB_VTODO open_a = Todo("a", 0, 0);
  CALDB_VTODO open_nouid = Todo(nullptr, 0, 0);
  CALDB_VTODO master = Todo("m", 500, 0, true);
  EXPECT_EQ(SortedUids<CALDB_VTODO>({&done_late, &open_b, &due_later, &open_a, &done_early,
                                     &master, &due_soon, &open_nouid},
                                    comp_util_vTodo_compare),
            (Uids{"m", "due1", "due2", "-", "a", "b", "done1", "done2"}));
  CALDB_VTODO* pa = &open_a;
  CALDB_VTODO* pb = &open_b;
  // The ids run against the uids: a would sort before b, but z comes after y, so a positive result
  // can only come from the calendar id.
  open_a.comp.calid = S("z");
  open_b.comp.calid = S("y");
  EXPECT_GT(comp_util_vTodo_compare_by_calid(&pa, &pb), 0);
}

TEST(CompCmpAttendees, AddressThenCalidAndDisplayOrder) {
  // b and c share an address and differ in calid and common name, so the two comparison functions
  // put the same pair in opposite orders.
  CALDB_ATTENDEE a{}, b{}, c{};
  a.caladdress = S("mailto:b@x");
  a.cn = S("Zed");
  b.caladdress = S("mailto:a@x");
  b.calid = S("k2");
  b.cn = nullptr;
  c.caladdress = S("mailto:a@x");
  c.calid = nullptr;
  c.cn = S("Amy");
  CALDB_ATTENDEE *pa = &a, *pb = &b, *pc = &c, *pn = nullptr;
  EXPECT_GT(comp_util_attendee_compare(&pa, &pb), 0);
  EXPECT_LT(comp_util_attendee_compare(&pc, &pb), 0) << "absent calid first";
  EXPECT_LT(comp_util_attendee_compare(&pn, &pa), 0);
  EXPECT_EQ(comp_util_attendee_compare(&pn, &pn), 0);
  EXPECT_LT(comp_util_attendee_compare_for_display(&pb, &pc), 0) << "no common name first";
  EXPECT_LT(comp_util_attendee_compare_for_display(&pc, &pa), 0) << "Amy before Zed";
}

TEST(CompCmpCalprops, ByCalidNoneFirst) {
  CALDB_CALPROPS a{}, b{}, none{};
  a.calid = S("alpha");
  b.calid = S("beta");
  // Two pointers to one record without a calid: the missing ids must compare as equal, not each as
  // smaller than the other.
  CALDB_CALPROPS *pa = &a, *pb = &b, *pn = &none, *pn2 = &none;
  EXPECT_LT(comp_util_calprops_compare(&pa, &pb), 0);
  EXPECT_LT(comp_util_calprops_compare(&pn, &pa), 0);
  EXPECT_EQ(comp_util_calprops_compare(&pn, &pn2), 0);
}

TEST(CompCmpComponents, UidRidOrderAndLocate) {
  // The rid stays 0 here, which sorts the master ahead of its instances at 1000 and 2000.
  CALDB_VEVENT master = Event("u1", 0, 0);
  CALDB_VEVENT inst2 = Event("u1", 0, 0);
  CALDB_VEVENT inst1 = Event("u1", 0, 0);
  CALDB_VEVENT other = Event("u0", 0, 0);
  inst2.comp.rid = 2000;
  inst1.comp.rid = 1000;
  EXPECT_LT(comp_util_vComponent_compare_by_uid_rid(&master.comp, &inst1.comp), 0);
  EXPECT_LT(comp_util_vComponent_compare_by_uid_rid(&inst1.comp, &inst2.comp), 0);
  EXPECT_GT(comp_util_vComponent_compare_by_uid_rid(&inst1.comp, &other.comp), 0);
  CALDB_VEVENT blank1{}, blank2{};
  EXPECT_EQ(comp_util_vComponent_compare_by_uid_rid(&blank1.comp, &blank2.comp), 0);
  EXPECT_LT(comp_util_vComponent_compare_by_uid_rid(nullptr, &blank1.comp), 0);

  // Elements go in by ascending uid and rid: u0, then u1 with 0, 1000 and 2000. The key u1 with
  // 1000 is therefore at index 2.
  array_t* list = array_new();
  array_append(list, &other.comp);
  array_append(list, &master.comp);
  array_append(list, &inst1.comp);
  array_append(list, &inst2.comp);
  // A separate record serves as key, so the match must come from uid and rid and not from an equal
  // pointer.
  CALDB_VEVENT key = Event("u1", 0, 0);
  key.comp.rid = 1000;
  EXPECT_EQ(array_locate(list, &key.comp, comp_util_vComponent_compare_by_uid_rid), 2);
  array_delete(list);
}

TEST(CompCmpAttendees, GetAttendeeComparesWholeAddressIgnoringCase) {
  CALDB_ATTENDEE a{}, b{};
  a.caladdress = S("mailto:Jo@Example.com");
  // Stored without a prefix, so it is found by the bare address, while the first attendee needs
  // its mailto: in the search text too.
  b.caladdress = S("ann@example.com");
  array_t* list = array_new();
  array_append(list, &a);
  array_append(list, &b);
  EXPECT_EQ(comp_util_GetAttendee(list, "MAILTO:jo@example.COM"), &a);
  EXPECT_EQ(comp_util_GetAttendee(list, "jo@example.com"), nullptr) << "prefix is part of it";
  EXPECT_EQ(comp_util_GetAttendee(list, "ANN@example.com"), &b);
  EXPECT_EQ(comp_util_GetAttendee(list, nullptr), nullptr);
  EXPECT_EQ(comp_util_GetAttendee(nullptr, "ann@example.com"), nullptr);
  // Lookups, including the failed ones, leave the list as it was.
  EXPECT_EQ(array_count(list), 2u);
  array_delete(list);
}

TEST(CompCmpTime, CalutilTimeStoresThroughPointer) {
  time_t stored = 0;
  time_t before = time(nullptr);
  time_t now = calutil_Time(&stored);
  EXPECT_EQ(now, stored);
  EXPECT_GE(now, before);
  // A null pointer is allowed and only skips the store. The clock may tick between calls, so later
  // readings are compared with GE.
  EXPECT_GE(calutil_Time(nullptr), now);
}

TEST(CompCmpZones, FreeZoneAndTimeZoneReleaseAndClear) {
  auto* zone = static_cast<CALDB_VZONE*>(calloc(1, sizeof(CALDB_VZONE)));
  zone->rdates = array_new();
  // This element is a number cast to a pointer, not an allocation. The release must drop the array
  // without freeing its elements, whereas the string lists below own their texts.
  array_append(zone->rdates, reinterpret_cast<void*>(static_cast<intptr_t>(86400)));
  zone->rrules = layertest::Strings({"FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU"});
  zone->tznames = layertest::Strings({"PST"});
  zone->comments = layertest::Strings({"c"});
  zone->xprops = layertest::Strings({"X-A:1", "X-B:2"});
  EXPECT_EQ(comp_util_FreeZone(&zone), 0);
  EXPECT_EQ(zone, nullptr);
  // The first call cleared the pointer, so a repeated release does nothing and still reports 0, as
  // does a null argument.
  EXPECT_EQ(comp_util_FreeZone(&zone), 0);
  EXPECT_EQ(comp_util_FreeZone(nullptr), 0);

  // Members not filled here stay null from calloc, and the release has to accept them.
  auto* tz = static_cast<CALDB_VTIMEZONE*>(calloc(1, sizeof(CALDB_VTIMEZONE)));
  tz->tzid = strdup("America/Los_Angeles");
  tz->tzurl = strdup("http://tz.example/la");
  tz->xprops = layertest::Strings({"X-LIC-LOCATION:America/Los_Angeles"});
  EXPECT_EQ(comp_util_FreeTimeZone(&tz), 0);
  EXPECT_EQ(tz, nullptr);
  EXPECT_EQ(comp_util_FreeTimeZone(&tz), 0);
}

TEST(CompCmpFormatDescriptor, NewIsZeroAndFreeReleasesOwnedTexts) {
  // With nocalprops at position 38 in the next test, this also proves that nothing follows it.
  // Adding or removing a member changes both tests.
  EXPECT_EQ(sizeof(cal_compfmt), 38 * sizeof(void*)) << "38 word-size members";
  cal_compfmt* d = cal_compfmt_new();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->userid, nullptr);
  EXPECT_EQ(d->nocalprops, 0);
  // Texts put into the descriptor must come from the heap, since cal_compfmt_Free releases them
  // with it.
  d->str2 = strdup("2");
  d->userid = strdup("jo");
  d->sessionid = strdup("sid");
  d->calid = strdup("jo:cal");
  d->language = strdup("en");
  d->tzid = strdup("Europe/Oslo");
  EXPECT_EQ(cal_compfmt_Free(&d), 0);
  EXPECT_EQ(d, nullptr);
  // Here an already cleared pointer gives 2 and a null argument 1, unlike the zone functions,
  // which report 0 for both.
  EXPECT_EQ(cal_compfmt_Free(&d), 2);
  EXPECT_EQ(cal_compfmt_Free(nullptr), 1);
}

TEST(CompCmpFormatDescriptor, MembersSitAtTheirPositions) {
  // Positions counted from 1, as the translator dispatch fills them.
  auto pos = [](size_t offset) { return offset / sizeof(void*) + 1; };
  // Position 4 means three word-size members come before it, a byte offset of 24 with 8-byte
  // pointers.
  EXPECT_EQ(pos(offsetof(cal_compfmt, userid)), 4u);
  EXPECT_EQ(pos(offsetof(cal_compfmt, calid)), 6u);
  EXPECT_EQ(pos(offsetof(cal_compfmt, hasstore)), 8u);
  EXPECT_EQ(pos(offsetof(cal_compfmt, language)), 11u);
  EXPECT_EQ(pos(offsetof(cal_compfmt, tzid)), 12u);
  EXPECT_EQ(pos(offsetof(cal_compfmt, noenvelope)), 25u);
  EXPECT_EQ(pos(offsetof(cal_compfmt, filename)), 36u);
  EXPECT_EQ(pos(offsetof(cal_compfmt, nocalprops)), 38u);
}

}  // namespace
