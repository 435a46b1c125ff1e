// The read filter over the class, method and type of a component and the caller's
// bits, the free/busy core it strips a component to, and the dbstat counters.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "caldb_records.h"
#include "dbfilter.h"
#include "ledger_fixture.h"
#include "strarray.h"

namespace {

// The initialiser of this constant is there for its side effect: it registers the environment
// before main runs the tests, so its setup comes before the first of them. The test framework owns
// the object and deletes it.
const auto* const kStore = ::testing::AddGlobalTestEnvironment(new ledgertest::StoreLoaded);

// Builds a list with a single entry. The caller owns it and here hands it on to a component.
array_t* List(const char* text) {
  array_t* list = strarray_new();
  strarray_append(list, text);
  return list;
}

// A component with every field the free/busy core keeps or loses filled in.
CALDB_COMPONENT* Make(int type, const char* compclass, uint32_t method, bool transparent) {
  CALDB_COMPONENT* c = caldb_NewComponent(type);
  // Method and state are packed into one word. The cancel rule depends on the method part, so it
  // must be set through this macro.
  c->state = CALDB_COMPSTATE(method, CALDB_STATE_NEEDSACTION);
  if (transparent) c->flags2 |= CALDB_FLAGS2_TRANSP;
  // Strings are heap copies because the component owns them and they go with it in
  // caldb_FreeComponent. A literal here could not be freed. A null class stays null, which is the
  // "no class" case.
  c->compclass = compclass ? strdup(compclass) : nullptr;
  c->start = 1000;
  c->sequence = 4;
  c->dtstamp = 900;
  c->lastmod = 950;
  c->created = 800;
  c->rid = 1000;
  c->latitude = 48000000;
  c->longitude = 2000000;
  c->uid = strdup("uid-1");
  c->summary = strdup("Salary talk");
  c->description = strdup("details");
  c->location = strdup("room 4");
  c->url = strdup("http://example.com/");
  c->orgemail = strdup("boss@example.com");
  c->charset = strdup("utf-8");
  c->language = strdup("en");
  c->starttzid = strdup("Europe/Paris");
  c->store_str5 = strdup("linked@example.com");
  c->calid = strdup("jo@example.com");
  c->rruntil = strdup("20301231T000000Z");
  c->rcount = 5;
  c->organizer = caldb_NewOrganizer();
  c->attendees = array_new();
  array_append(c->attendees, caldb_NewAttendee());
  c->alarms = array_new();
  array_append(c->alarms, caldb_NewAlarm());
  // Walks the addresses of the list fields so that each gets a list of its own. A shared list
  // would be freed more than once. ExpectStripped goes through the same eleven fields, so a new
  // one belongs in both.
  for (array_t** list : {&c->rdates, &c->exdates, &c->rrules, &c->exrules, &c->relatedto,
                         &c->resources, &c->comments, &c->contacts, &c->categories,
                         &c->attachments, &c->xprops}) {
    *list = List("item");
  }
  // Kept out of the loop above because this list belongs to the free/busy core and survives the
  // stripping.
  c->internalrdates = List("20300101T000000Z");
  if (type == CALDB_COMP_EVENT) {
    reinterpret_cast<CALDB_VEVENT*>(c)->end = 2000;
  } else {
    reinterpret_cast<CALDB_VTODO*>(c)->due = 3000;
    reinterpret_cast<CALDB_VTODO*>(c)->percent = 40;
  }
  return c;
}

enum class Outcome { kDropped, kWhole, kStripped };

// Checks one field of each sort that stripping would clear: a string, the organizer, the two
// arrays and a number. If these are intact, the component was not stripped.
void ExpectWhole(const CALDB_COMPONENT* c) {
  EXPECT_STREQ(c->summary, "Salary talk");
  EXPECT_NE(c->organizer, nullptr);
  EXPECT_EQ(array_count(c->attendees), 1u);
  EXPECT_EQ(array_count(c->alarms), 1u);
  EXPECT_EQ(c->latitude, 48000000);
}

void ExpectStripped(const CALDB_COMPONENT* c) {
  for (const char* s : {c->summary, c->description, c->location, c->url, c->store_str5,
                        c->orgemail, c->charset, c->language})
    EXPECT_EQ(s, nullptr);
  EXPECT_EQ(c->organizer, nullptr);
  EXPECT_EQ(c->attendees, nullptr);
  EXPECT_EQ(c->alarms, nullptr);
  for (const array_t* l : {c->rdates, c->exdates, c->rrules, c->exrules, c->relatedto,
                           c->resources, c->comments, c->contacts, c->categories, c->attachments,
                           c->xprops})
    EXPECT_EQ(l, nullptr);
  EXPECT_EQ(c->latitude, 0);
  EXPECT_EQ(c->longitude, 0);
  // The free/busy core.
  EXPECT_STREQ(c->uid, "uid-1");
  // Only its presence is checked, since the cases use different classes and spellings, such as
  // "private" and "Confidential".
  EXPECT_NE(c->compclass, nullptr);
  EXPECT_STREQ(c->starttzid, "Europe/Paris");
  EXPECT_STREQ(c->calid, "jo@example.com");
  EXPECT_STREQ(c->rruntil, "20301231T000000Z");
  EXPECT_EQ(array_count(c->internalrdates), 1u);
  EXPECT_EQ(c->start, 1000);
  EXPECT_EQ(c->rid, 1000);
  EXPECT_EQ(c->sequence, 4u);
  EXPECT_EQ(c->dtstamp, 900);
  EXPECT_EQ(c->lastmod, 950);
  EXPECT_EQ(c->created, 800);
  EXPECT_EQ(c->rcount, 5u);
  if (c->type == CALDB_COMP_EVENT) {
    EXPECT_EQ(reinterpret_cast<const CALDB_VEVENT*>(c)->end, 2000);
  } else {
    EXPECT_EQ(reinterpret_cast<const CALDB_VTODO*>(c)->due, 3000);
    EXPECT_EQ(reinterpret_cast<const CALDB_VTODO*>(c)->percent, 40);
  }
}

TEST(ReadFilter, Table) {
  constexpr uint32_t P = CALDB_FILTER_PRIVATE, C = CALDB_FILTER_CONFIDENTIAL,
                     X = CALDB_FILTER_CANCELLED, F = CALDB_FILTER_FREEBUSY,
                     F2 = CALDB_FILTER_FREEBUSY2;
  constexpr uint32_t kPublish = CALDB_METHOD_PUBLISH, kCancel = CALDB_METHOD_CANCEL;
  struct Case {
    const char* what;
    int type;
    const char* compclass;
    uint32_t method;
    bool transparent;
    uint32_t bits;
    Outcome outcome;
  } cases[] = {
      {"cancelled, cancel bit", 0, nullptr, kCancel, false, X, Outcome::kDropped},
      {"cancelled public, cancel bit", 0, "PUBLIC", kCancel, false, X | P | C, Outcome::kDropped},
      {"cancelled confidential, cancel bit", 1, "CONFIDENTIAL", kCancel, false, X | C,
       Outcome::kDropped},
      {"cancelled without the bit", 0, nullptr, kCancel, false, P | C, Outcome::kWhole},
      {"cancelled private without the bit", 0, "PRIVATE", kCancel, false, P, Outcome::kDropped},
      {"private opaque event, free/busy", 0, "PRIVATE", kPublish, false, P | F,
       Outcome::kStripped},
      {"private opaque event, second free/busy bit", 0, "PRIVATE", kPublish, false, P | F2,
       Outcome::kStripped},
      {"private event alone", 0, "PRIVATE", kPublish, false, P, Outcome::kDropped},
      {"private transparent event", 0, "PRIVATE", kPublish, true, P | F | F2, Outcome::kDropped},
      {"private todo", 1, "PRIVATE", kPublish, false, P | F | F2, Outcome::kDropped},
      {"private in lower case", 0, "private", kPublish, false, P | F, Outcome::kStripped},
      {"private without its bit", 0, "PRIVATE", kPublish, false, C | F, Outcome::kWhole},
      {"confidential event", 0, "CONFIDENTIAL", kPublish, false, C, Outcome::kStripped},
      {"confidential transparent todo", 1, "Confidential", kPublish, true, C, Outcome::kStripped},
      {"confidential without its bit", 0, "CONFIDENTIAL", kPublish, false, P | F,
       Outcome::kWhole},
      {"no class", 0, nullptr, kPublish, false, P | C | F, Outcome::kWhole},
      {"public", 1, "PUBLIC", kPublish, false, P | C, Outcome::kWhole},
      {"no bits", 0, "PRIVATE", kPublish, false, 0, Outcome::kWhole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CALDB_COMPONENT* comp = Make(c.type, c.compclass, c.method, c.transparent);
    // The component is passed by address because the filter may free it and must then clear the
    // caller's pointer.
    int dropped = caldb_pvt_FilterComp(&comp, c.bits);
    EXPECT_EQ(dropped, c.outcome == Outcome::kDropped ? 1 : 0);
    if (c.outcome == Outcome::kDropped) {
      EXPECT_EQ(comp, nullptr) << "freed, the reference cleared";
      // Nothing is left to compare or free, and going on would fail the check for a component
      // below.
      continue;
    }
    ASSERT_NE(comp, nullptr);
    if (c.outcome == Outcome::kWhole) ExpectWhole(comp);
    if (c.outcome == Outcome::kStripped) ExpectStripped(comp);
    caldb_FreeComponent(&comp);
  }
}

// The result is the bit of the class if the caller set that bit, otherwise 0. PRIVATE with both
// bits gives only the private one. Case is ignored but the whole word must match, so PRIVATEX
// gives 0.
TEST(ReadFilter, ClassRulesAlone) {
  struct Case {
    const char* compclass;
    uint32_t bits;
    uint32_t type;
  } cases[] = {
      {"PRIVATE", CALDB_FILTER_PRIVATE, CALDB_FILTER_PRIVATE},
      {"PrIvAtE", CALDB_FILTER_PRIVATE | CALDB_FILTER_CONFIDENTIAL, CALDB_FILTER_PRIVATE},
      {"PRIVATE", CALDB_FILTER_CONFIDENTIAL, 0},
      {"CONFIDENTIAL", CALDB_FILTER_CONFIDENTIAL, CALDB_FILTER_CONFIDENTIAL},
      {"CONFIDENTIAL", CALDB_FILTER_PRIVATE, 0},
      {"PRIVATEX", CALDB_FILTER_PRIVATE, 0},
      {nullptr, CALDB_FILTER_PRIVATE | CALDB_FILTER_CONFIDENTIAL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compclass ? c.compclass : "(none)");
    CALDB_COMPONENT* comp = Make(0, c.compclass, CALDB_METHOD_PUBLISH, false);
    EXPECT_EQ(caldb_pvt_CheckFilterType(comp, c.bits), c.type);
    caldb_FreeComponent(&comp);
  }
  // The class rules leave a cancelled component to the cancel rule.
  CALDB_COMPONENT* comp = Make(0, nullptr, CALDB_METHOD_CANCEL, false);
  // The cancel bit is set and the method is cancel, yet the result is 0 and the component stays
  // whole. A caller that wants cancelled components dropped has to use caldb_pvt_FilterComp.
  EXPECT_EQ(caldb_pvt_FilterCompPrivate(&comp, CALDB_FILTER_CANCELLED), 0);
  ASSERT_NE(comp, nullptr);
  ExpectWhole(comp);
  caldb_FreeComponent(&comp);
  CALDB_COMPONENT* none = nullptr;
  // A null component is accepted and reported as not dropped.
  EXPECT_EQ(caldb_pvt_FilterComp(&none, CALDB_FILTER_CANCELLED), 0);
}

class Counters : public ::testing::Test {
 protected:
  long Value(counter_handle h) {
    // Starts at -1, which no count reaches, so a failed read cannot pass for a real value.
    long v = -1;
    EXPECT_EQ(counter_getone(r_->pCounterInstance, h, &v), 0);
    return v;
  }
  // Members are destroyed in reverse order, so the record declared after this one closes while its
  // home and settings still exist.
  ledgertest::Instance inst_;
  ledgertest::OpenRecord r_;
};

TEST_F(Counters, OffCountsNothing) {
  ASSERT_EQ(r_.Open(0, inst_.home().c_str()), 0);
  // The counter instance is there even with counting off, which is what allows the value to be
  // read before and after.
  ASSERT_NE(r_->pCounterInstance, nullptr);
  long reads = Value(r_->pNumReads);
  EXPECT_EQ(caldb_pvt_BumpCounters(r_.get(), CALDB_COUNT_READ), 0);
  EXPECT_EQ(Value(r_->pNumReads), reads);
}

TEST_F(Counters, EachKindCountsItsOwn) {
  // Has to come before the open, when the record takes in the setting.
  inst_.cfg().Set("caldb.counters", "yes");
  ASSERT_EQ(r_.Open(0, inst_.home().c_str()), 0);
  ASSERT_NE(r_->pCounterInstance, nullptr);
  // Later checks are made against these starting values, so the test does not rely on counters
  // that begin at zero.
  long reads = Value(r_->pNumReads), writes = Value(r_->pNumWrites),
       deletes = Value(r_->pNumDeletes);
  time_t before = time(nullptr);
  EXPECT_EQ(caldb_pvt_BumpCounters(r_.get(), CALDB_COUNT_DELETE), 0);
  EXPECT_EQ(Value(r_->pNumDeletes), deletes + 1);
  EXPECT_EQ(Value(r_->pNumWrites), writes) << "a delete is not a write";
  // Times are in whole seconds, so the recorded one may equal the time taken before the call.
  EXPECT_GE(Value(r_->pLastDeleteTime), before);
  EXPECT_EQ(caldb_pvt_BumpCounters(r_.get(), CALDB_COUNT_WRITE), 0);
  EXPECT_EQ(caldb_pvt_BumpCounters(nullptr, CALDB_COUNT_READ), 0) << "NULL: the default record";
  // 9 is none of the known kinds. It is accepted with 0 and counts nothing, as the totals below
  // show: one write, one read and one delete.
  EXPECT_EQ(caldb_pvt_BumpCounters(r_.get(), 9), 0);
  EXPECT_EQ(Value(r_->pNumWrites), writes + 1);
  EXPECT_GE(Value(r_->pLastWriteTime), before);
  EXPECT_EQ(Value(r_->pNumReads), reads + 1);
  EXPECT_EQ(Value(r_->pNumDeletes), deletes + 1);
}

}  // namespace
