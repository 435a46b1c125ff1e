// Free/busy periods from events and from merged busy lists, and their sort orders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "busytime.h"
#include "caldb.h"
#include "compcmp.h"
#include "plugin_env.h"
#include "strarray.h"

namespace {

::testing::Environment* const kPlugins = ::testing::AddGlobalTestEnvironment(
    new vfbtest::PluginsLoaded({{ZRLEDGER_MODULE, "zrledger.so"}}));

constexpr int32_t H = 3600;
constexpr int32_t kDay = 1104537600;  // 2005-01-01T00:00:00Z

struct Ev {
  int32_t start, end;
  int partstat = 0;  // of the calendar's own attendee; 0: no such attendee
  int status = CAL_STATUS_CONFIRMED;
};

struct Period {
  int32_t type, start, end;
  bool operator==(const Period& o) const {
    return type == o.type && start == o.start && end == o.end;
  }
};

std::ostream& operator<<(std::ostream& os, const Period& p) {
  return os << (p.type == 0 ? "FREE" : "BUSY") << "(" << (p.start - kDay) / H << "h,"
            << (p.end - kDay) / H << "h)";
}

// Events of one calendar, released with the store's list release.
class Events {
 public:
  explicit Events(const std::vector<Ev>& evs) : list_(array_new()) {
    for (const Ev& e : evs) {
      CALDB_VEVENT* v = caldb_NewEvent();
      v->comp.start = kDay + e.start;
      v->end = kDay + e.end;
      v->comp.flags.status = e.status;
      if (e.partstat != 0) {
        v->comp.attendees = array_new();
        CALDB_ATTENDEE* a = caldb_NewAttendee();
        a->caladdress = strdup("Jdoe");
        a->partstat = e.partstat;
        array_append(v->comp.attendees, a);
      }
      array_append(list_, v);
    }
  }
  ~Events() { caldb_FreeEventList(&list_); }
  array_t* get() { return list_; }

 private:
  array_t* list_;
};

std::vector<Period> Periods(array_t* list) {
  std::vector<Period> out;
  for (unsigned int i = 0; i < array_count(list); i++) {
    auto* p = static_cast<cal_fb*>(array_elementat(list, i));
    out.push_back({p->type, p->start, p->end});
  }
  return out;
}

Period F(int32_t s, int32_t e) { return {CAL_FB_FREE, kDay + s * H, kDay + e * H}; }
Period B(int32_t s, int32_t e) { return {CAL_FB_BUSY, kDay + s * H, kDay + e * H}; }

TEST(FreeBusyFromEvents, Table) {
  struct Row {
    const char* name;
    std::vector<Ev> events;
    int32_t from, to;  // hours
    std::vector<Period> want;
  };
  const Row rows[] = {
      {"no events", {}, 8, 12, {F(8, 12)}},
      {"one inside", {{9 * H, 10 * H}}, 8, 12, {F(8, 9), B(9, 10), F(10, 12)}},
      {"touching events merge", {{10 * H, 11 * H}, {9 * H, 10 * H}}, 8, 12,
       {F(8, 9), B(9, 11), F(11, 12)}},
      {"gap between", {{9 * H, 10 * H}, {11 * H, 12 * H}}, 8, 13,
       {F(8, 9), B(9, 10), F(10, 11), B(11, 12), F(12, 13)}},
      {"every event declined",
       {{9 * H, 10 * H, CALDB_PARTSTAT_DECLINED}, {10 * H, 11 * H, CALDB_PARTSTAT_DELEGATED}},
       8, 12, {F(8, 12)}},
      {"declined is free, accepted busy",
       {{9 * H, 10 * H, CALDB_PARTSTAT_DECLINED}, {10 * H, 11 * H, CALDB_PARTSTAT_ACCEPTED}},
       8, 12, {F(8, 10), B(10, 11), F(11, 12)}},
      {"tentative is busy", {{9 * H, 10 * H, CALDB_PARTSTAT_TENTATIVE}}, 8, 12,
       {F(8, 9), B(9, 10), F(10, 12)}},
      {"cancelled is free",
       {{9 * H, 10 * H, 0, CAL_STATUS_CANCELLED}, {10 * H, 11 * H, CALDB_PARTSTAT_ACCEPTED,
                                                   CAL_STATUS_CANCELLED}},
       8, 12, {F(8, 12)}},
      {"tentative status is busy", {{9 * H, 10 * H, 0, CAL_STATUS_TENTATIVE}}, 8, 12,
       {F(8, 9), B(9, 10), F(10, 12)}},
      {"same start: the longer first", {{9 * H, 10 * H}, {9 * H, 11 * H}}, 8, 12,
       {F(8, 9), B(9, 11), F(11, 12)}},
      {"begins before the range", {{6 * H, 9 * H}}, 8, 12, {B(6, 9), F(9, 12)}},
      {"first end clipped to the range", {{10 * H, 14 * H}}, 8, 12, {F(8, 10), B(10, 12)}},
      {"extension not clipped", {{9 * H, 10 * H}, {9 * H + 1800, 14 * H}}, 8, 12,
       {F(8, 9), B(9, 14)}},
      {"at or after the range end contributes nothing",
       {{9 * H, 10 * H}, {12 * H, 13 * H}}, 8, 12, {F(8, 9), B(9, 10), F(10, 12)}},
      {"only events after the range", {{13 * H, 14 * H}}, 8, 12, {F(8, 12)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Events ev(row.events);
    array_t* out = nullptr;
    ASSERT_EQ(0, cal_fb_generate_fblist_from_events(ev.get(), &out, kDay + row.from * H,
                                                    kDay + row.to * H, "jdoe"));
    EXPECT_EQ(Periods(out), row.want);
    cal_fb_FreeList(&out);
  }
}

TEST(FreeBusyFromEvents, NullArguments) {
  array_t* out = nullptr;
  EXPECT_EQ(1, cal_fb_generate_fblist_from_events(nullptr, &out, 0, 1, "a"));
  Events ev({});
  EXPECT_EQ(1, cal_fb_generate_fblist_from_events(ev.get(), nullptr, 0, 1, "a"));
}

TEST(FreeBusyMerge, Table) {
  struct Row {
    const char* name;
    std::vector<Period> busy;
    int32_t from, to;
    std::vector<Period> want;
  };
  const Row rows[] = {
      {"empty busy list", {}, 8, 12, {F(8, 12)}},
      {"overlapping and touching from two calendars", {B(10, 11), B(9, 10), B(9, 9)}, 8, 12,
       {F(8, 9), B(9, 11), F(11, 12)}},
      {"separate", {B(11, 12), B(9, 10)}, 8, 13,
       {F(8, 9), B(9, 10), F(10, 11), B(11, 12), F(12, 13)}},
      {"not clipped to the range", {B(6, 9), B(11, 14)}, 8, 12, {B(6, 9), F(9, 11), B(11, 14)}},
      {"contained", {B(9, 12), B(10, 11)}, 8, 12, {F(8, 9), B(9, 12)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    array_t* busy = array_new();
    for (const Period& p : row.busy) array_append(busy, cal_fb_new_with_param(p.type, p.start, p.end));
    array_t* out = nullptr;
    ASSERT_EQ(0, cal_fb_compress_and_create_new_freebusy_list_from_busy_list(
                     busy, kDay + row.from * H, kDay + row.to * H, &out));
    EXPECT_EQ(Periods(out), row.want);
    cal_fb_FreeList(&out);
    cal_fb_FreeList(&busy);
  }
  array_t* out = nullptr;
  EXPECT_EQ(1, cal_fb_compress_and_create_new_freebusy_list_from_busy_list(nullptr, 0, 1, &out));
}

TEST(FreeBusyRecords, NewFreeAndIntersect) {
  cal_fb* p = cal_fb_new();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->type, CAL_FB_BUSY);
  EXPECT_EQ(p->start, 0);
  EXPECT_EQ(cal_fb_Free(&p), 0);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(cal_fb_Free(&p), 2);
  EXPECT_EQ(cal_fb_Free(nullptr), 1);

  cal_fb q{CAL_FB_BUSY, 10, 20};
  EXPECT_EQ(isIntersecting(&q, 20, 30), 1) << "touching";
  EXPECT_EQ(isIntersecting(&q, 0, 10), 1) << "touching";
  EXPECT_EQ(isIntersecting(&q, 21, 30), 0);
  EXPECT_EQ(isIntersecting(&q, 0, 9), 0);

  array_t* list = nullptr;
  EXPECT_EQ(cal_vfreebusy_insertFB(&list, nullptr), 1);
  EXPECT_EQ(cal_vfreebusy_insertFB(&list, cal_fb_new()), 0);
  EXPECT_EQ(array_count(list), 1u);
  EXPECT_EQ(cal_fb_FreeList(&list), 0);
  EXPECT_EQ(cal_fb_FreeList(&list), 2);

  cal_vfreebusy* v = cal_vfreebusy_new("cal", 1);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->calid, "cal");
  EXPECT_EQ(v->combined, 1);
  EXPECT_EQ(v->start, 0);
  cal_vfreebusy_insertFB(&v->fblist, cal_fb_new());
  EXPECT_EQ(cal_vfreebusy_Free(&v), 0);
  EXPECT_EQ(cal_vfreebusy_Free(&v), 2);
}

TEST(FreeBusyRecords, SortOrders) {
  cal_fb a{0, 5, 9}, b{0, 5, 7}, c{0, 4, 20};
  cal_fb* fa = &a;
  cal_fb* fb = &b;
  cal_fb* fc = &c;
  cal_fb* fn = nullptr;
  EXPECT_GT(cal_fb_sort_compare(&fa, &fb), 0) << "equal starts: by end";
  EXPECT_LT(cal_fb_compare(&fc, &fa), 0);
  EXPECT_LT(cal_fb_sort_compare(&fn, &fa), 0) << "NULL first";
  EXPECT_EQ(cal_fb_sort_compare(&fn, &fn), 0);

  CALDB_VEVENT e1{}, e2{};
  e1.comp.start = e2.comp.start = 100;
  e1.end = 200;
  e2.end = 300;
  CALDB_VEVENT* p1 = &e1;
  CALDB_VEVENT* p2 = &e2;
  EXPECT_GT(cal_fb_event_compare(&p1, &p2), 0) << "the longer event first";

  cal_vfreebusy v1{}, v2{};
  v1.calid = const_cast<char*>("b");
  v2.calid = const_cast<char*>("a");
  v1.start = 1;
  v2.start = 2;
  cal_vfreebusy* q1 = &v1;
  cal_vfreebusy* q2 = &v2;
  EXPECT_GT(cal_vfreebusy_sort_compare_by_calid(&q1, &q2), 0);
  EXPECT_LT(cal_vfreebusy_sort_compare(&q1, &q2), 0);
  v2.calid = const_cast<char*>("b");
  EXPECT_LT(cal_vfreebusy_sort_compare_by_calid(&q1, &q2), 0) << "same id: by range";

  const char* s1 = "a";
  const char* s2 = "b";
  EXPECT_LT(cal_compare_by_calid(&s1, &s2), 0);
  EXPECT_EQ(cal_compare_by_calid(&s1, &s1), 0);
}

TEST(FreeBusyRecords, EndIndexOfCalendarRuns) {
  array_t* list = array_new();
  for (const char* id : {"a", "a", "b"}) {
    cal_vfreebusy* v = cal_vfreebusy_new(id, 0);
    array_append(list, v);
  }
  EXPECT_EQ(cal_vfreebusy_getEndIndex(list, "a", 0), 2u);
  EXPECT_EQ(cal_vfreebusy_getEndIndex(list, "b", 2), 3u);
  EXPECT_EQ(cal_vfreebusy_getEndIndex(list, "b", 0), 0u);
  cal_vfreebusy_FreeList(&list);
  EXPECT_EQ(list, nullptr);
}

}  // namespace
