// The output-format descriptor: each of the 26 values lands in its member.
#include <gtest/gtest.h>

#include <stddef.h>

#include "acstore.h"
#include "calemitter.h"
#include "callang.h"
#include "compcmp.h"

namespace {

// Member number (from 1) of a field.
constexpr size_t Member(size_t offset) { return offset / sizeof(void*) + 1; }

// The numbers passed are the arguments' places counted from 1 with the store left out: events is 5
// and no_calprops is 26. As they all differ, two swapped assignments would show up as wrong
// values.
TEST(SetupCompFmt, EveryValueInItsMember) {
  cal_compfmt f;
  // The nonzero fill makes a field that should be set to 0 but is skipped fail its check. It also
  // gives untouched fields a known pattern.
  memset(&f, 0x5a, sizeof f);
  // Each byte holds the same fill, so this one value also serves to check maxresults and word24.
  const intptr_t canary = f.calcount;
  static const char tzid[] = "Europe/Paris", sid[] = "sess", calid[] = "cal1", out[] = "UTC";
  // A calid is passed although the store is null, to show further down that it is ignored.
  ASSERT_EQ(&f, cal_emit_SetupCompFmt(&f, 2, 3, nullptr, tzid, 5, 6, sid, 8, 9, 10, calid, 12,
                                      13, 14, 15, 16, 17, 18, 19, 20, out, 22, 23, 24, 25, 26));
  struct Row {
    size_t member;
    intptr_t want;
  };
  // Only integer members are listed. Pointer members are compared by name after the loop.
  const Row rows[] = {
      {Member(offsetof(cal_compfmt, part)), 0},       {Member(offsetof(cal_compfmt, stamp)), 0},
      {Member(offsetof(cal_compfmt, relaxdomain)), 8}, {Member(offsetof(cal_compfmt, hasstore)), 0},
      {Member(offsetof(cal_compfmt, statindex)), 2},  {Member(offsetof(cal_compfmt, brief)), 3},
      {Member(offsetof(cal_compfmt, events)), 5},     {Member(offsetof(cal_compfmt, todos)), 6},
      {Member(offsetof(cal_compfmt, errorno)), 12},   {Member(offsetof(cal_compfmt, rangestart)), 9},
      {Member(offsetof(cal_compfmt, rangeend)), 10},  {Member(offsetof(cal_compfmt, components)), 13},
      {Member(offsetof(cal_compfmt, loginfailed)), 14}, {Member(offsetof(cal_compfmt, statkind)), 15},
      {Member(offsetof(cal_compfmt, noenvelope)), 0}, {Member(offsetof(cal_compfmt, earliererrors)), 16},
      {Member(offsetof(cal_compfmt, calerrors)), 17}, {Member(offsetof(cal_compfmt, exportform)), 18},
      {Member(offsetof(cal_compfmt, busyonly)), 19},  {Member(offsetof(cal_compfmt, expanded)), 20},
      {Member(offsetof(cal_compfmt, alarmform)), 22}, {Member(offsetof(cal_compfmt, attendeeform)), 24},
      {Member(offsetof(cal_compfmt, plain)), 23},     {Member(offsetof(cal_compfmt, detail)), 25},
      {Member(offsetof(cal_compfmt, filenameflag)), 0}, {Member(offsetof(cal_compfmt, filesize)), 0},
      {Member(offsetof(cal_compfmt, nocalprops)), 26},
  };
  // Reads the descriptor as an array of pointer-sized words, which holds only while each member
  // fills exactly one word. With 8-byte pointers, offset 16 gives member 3, read as words[2].
  const intptr_t* words = reinterpret_cast<const intptr_t*>(&f);
  for (const Row& r : rows) {
    // Adds the member number to a failure message, since the loop's expectation looks the same for
    // each row.
    SCOPED_TRACE(r.member);
    EXPECT_EQ(words[r.member - 1], r.want);
  }
  EXPECT_EQ(f.str2, nullptr);
  EXPECT_EQ(f.filename, nullptr);
  EXPECT_STREQ(f.userid, "anonymous");
  EXPECT_STREQ(f.calid, "anonymous") << "without a store the calendar id is not used";
  EXPECT_EQ(f.language, nullptr);
  // Compares addresses, not text, so a copy with equal content would fail.
  EXPECT_EQ(f.sessionid, sid) << "borrowed, not copied";
  EXPECT_EQ(f.tzid, tzid);
  EXPECT_EQ(f.tzidout, out);
  EXPECT_EQ(f.calcount, canary) << "members 14, 23 and 24 keep what they held";
  EXPECT_EQ(f.maxresults, canary);
  EXPECT_EQ(f.word24, canary);
}

// Covers the branch with a store: ids and language come from it, and an explicit calendar id takes
// precedence over its default.
TEST(SetupCompFmt, WithAnAccessStore) {
  ac_store* store = acstore_new("jdoe", "jdoe:work", cal_i18n_get_sessionlanguageid("en"),
                                nullptr, nullptr, nullptr, 0, nullptr);
  ASSERT_NE(store, nullptr);
  cal_compfmt f{};
  cal_emit_SetupCompFmt(&f, 0, 0, store, nullptr, 1, 1, "s", 0, 0, 0, nullptr, 0, 1, 0, 0, 0, 0,
                        0, 0, 0, nullptr, 0, 0, 0, 2, 0);
  // Pointer equality shows that the id is borrowed from the store.
  EXPECT_EQ(f.userid, store->userid);
  EXPECT_EQ(f.calid, store->defaultcalid) << "no calendar id given: the store's";
  EXPECT_EQ(f.hasstore, 1);
  EXPECT_STREQ(f.language, "en");
  static const char other[] = "other";
  // Fills the same descriptor again, changing only the calendar id, so the new value must replace
  // the store's default.
  cal_emit_SetupCompFmt(&f, 0, 0, store, nullptr, 1, 1, "s", 0, 0, 0, other, 0, 1, 0, 0, 0, 0, 0,
                        0, 0, nullptr, 0, 0, 0, 2, 0);
  EXPECT_EQ(f.calid, other);
  // Released only after the last check on f, whose user id still points into the store.
  acstore_delete(store);
  // A null descriptor is returned as null before any field is written.
  EXPECT_EQ(nullptr, cal_emit_SetupCompFmt(nullptr, 0, 0, nullptr, nullptr, 0, 0, nullptr, 0, 0,
                                           0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0,
                                           0, 0, 0));
}

}  // namespace
