// Mapping legacy records onto current ones, field by field, with the store plug-in
// loaded; the mapped calendar, event and todo then stored in a current store and read
// back.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "calacl.h"
#include "caldb.h"
#include "current_store.h"
#include "legacy_writer.h"
#include "ovk2map.h"
#include "strarray.h"

namespace {

using legacytest::Dup;
using legacytest::Strings;
using legacytest::Texts;

const auto* const kStore = ::testing::AddGlobalTestEnvironment(new legacytest::CurrentStore);

// The free functions take the address of a pointer. The deleter's parameter is its own copy of the
// pointer, so its address can be passed and anything written back to it stays local. unique_ptr
// does not call a deleter for a null pointer.
struct CalFree {
  void operator()(CALDB_CALPROPS* c) const { caldb_FreeCalProps(&c); }
};
using CalPtr = std::unique_ptr<CALDB_CALPROPS, CalFree>;
struct EventFree {
  void operator()(CALDB_VEVENT* e) const { caldb_FreeEvent(&e); }
};
using EventPtr = std::unique_ptr<CALDB_VEVENT, EventFree>;
struct ToDoFree {
  void operator()(CALDB_VTODO* t) const { caldb_FreeToDo(&t); }
};
using ToDoPtr = std::unique_ptr<CALDB_VTODO, ToDoFree>;

CalPtr NewCal(const char* calid) {
  CALDB_CALPROPS* c = nullptr;
  // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns one. A failed creation is therefore reported while the caller still gets
  // whatever pointer was left.
  EXPECT_EQ(0, caldb_NewCalProps(nullptr, calid, &c));
  return CalPtr(c);
}

EventPtr NewEvent(const char* calid) {
  EventPtr e(caldb_NewEvent());
  // The mapping functions get no calendar id as an argument of these tests, so the record carries
  // it. EventEdgeCases depends on it: an event without an organizer is expected to end up with
  // "alice" as the organizer's address.
  e->comp.calid = Dup(calid);
  return e;
}

// "who rights flags": g grant, c components, p calendar properties.
std::vector<std::string> Aces(const array_t* acl) {
  // Entries are rendered in list order, so comparing the result checks the order of the entries as
  // well as their content. An entry for "@" with rights "r" and all three flags becomes "@ r gcp";
  // one without the calendar property flag ends in "gc". Both who and rights must be non-null,
  // since they are turned into strings unchecked.
  std::vector<std::string> out;
  for (unsigned int i = 0; i < array_count(acl); ++i) {
    auto* a = static_cast<const CALDB_ACE*>(array_elementat(acl, i));
    std::string flags;
    if (a->flags & ACL_ACE_GRANT) flags += "g";
    if (a->flags & ACL_ACE_COMPONENTS) flags += "c";
    if (a->flags & ACL_ACE_CALPROPS) flags += "p";
    out.push_back(std::string(a->who) + " " + a->rights + " " + flags);
  }
  return out;
}

TEST(LegacyMapping, CalendarAccessEntriesFromCodesPoliciesAndOwners) {
  const struct {
    const char* name;
    const char* owner;  // alice's calendar is her own when she owns it
    // In these rows 0 grants the right to everybody, 1 only on a calendar alice owns herself, and
    // 2 to nobody. Schedule adds "s" and freebusy adds "f", joined in one entry when both apply:
    // owner alice with 1 and 1 gives "@ sf gcp", while owner bob with 1 and 2 gives no such entry.
    int schedule, freebusy;
    // Each name is expected to yield two entries after the "@@o" one, "r" with "gcp" and "wd" with
    // "gc", in the order of this list.
    std::vector<const char*> others;
    std::vector<std::string> aces;
  } rows[] = {
      {"own calendar, everybody schedules", "alice", 0, 2, {},
       {"@ r gcp", "@@o wd gc", "@ s gcp"}},
      {"another's calendar, scheduling on own calendars only", "bob", 1, 2, {},
       {"@ r gcp", "@@o wd gc"}},
      {"own calendar, both for own calendars", "alice", 1, 1, {},
       {"@ r gcp", "@@o wd gc", "@ sf gcp"}},
      {"another's calendar, schedule everybody, free/busy own", "bob", 0, 1, {},
       {"@ r gcp", "@@o wd gc", "@ s gcp"}},
      {"another's calendar, free/busy everybody", "bob", 1, 0, {},
       {"@ r gcp", "@@o wd gc", "@ f gcp"}},
      {"own calendar, free/busy only", "alice", 2, 1, {}, {"@ r gcp", "@@o wd gc", "@ f gcp"}},
      {"nothing granted", "bob", 2, 2, {}, {"@ r gcp", "@@o wd gc"}},
      {"two other owners", "bob", 2, 2, {"carol", "dave"},
       {"@ r gcp", "@@o wd gc", "carol r gcp", "carol wd gc", "dave r gcp", "dave wd gc"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The last two arguments are the read and write access codes; CalendarFields passes 4 and 1
    // and finds them again in the access word. They stay at 1 and 0 in this loop, so differences
    // between rows come from the owners and the two policies.
    legacytest::CalPropsPtr legacy = legacytest::Calendar("alice", row.owner, 1, 0);
    if (!row.others.empty()) {
      legacy->otherOwners = strarray_new();
      for (const char* o : row.others) strarray_append(legacy->otherOwners, o);
    }
    CalPtr cal = NewCal("alice");
    // The mapping takes a pointer to a pointer, while cal keeps ownership. The checks below read
    // through cal, so they hold only if the mapping fills this record in place instead of putting
    // another one in current.
    CALDB_CALPROPS* current = cal.get();
    // A failure here leaves the whole test, not just this row, so later rows are not run; the
    // trace names the row that stopped it.
    ASSERT_EQ(0, CalPropsMapping(legacy.get(), &current, row.schedule, row.freebusy, 0, nullptr, 0));
    EXPECT_EQ(row.aces, Aces(cal->acl));
    EXPECT_EQ(std::vector<std::string>(row.others.begin(), row.others.end()), Texts(cal->owners))
        << "the other owners stay owners";
  }
}

TEST(LegacyMapping, CalendarFields) {
  legacytest::CalPropsPtr legacy = legacytest::Calendar("alice", "alice", 4, 1);
  legacy->flags.bDisabled = 1;
  legacy->flags.bFlag23 = 1;
  legacy->pDescription = Dup("Alice's days");
  legacy->pParentCalID = Dup("root");
  legacy->pCalMaster = Dup("admin@example.com");
  legacy->pCharset = Dup("utf-8");
  legacy->pLanguage = Dup("de");
  legacy->pTZID = Dup("Europe/Berlin");
  legacy->childList = Strings({"alice:work"});
  legacy->categoryList = Strings({"home", "work"});
  legacy->iRuntime2 = 7;
  CalPtr cal = NewCal("alice");
  // The target starts out dirty on purpose of the checks below: NOOVERLAP must be cleared because
  // the legacy record does not ask for it, RESOURCE must survive, and the "stale" owner must be
  // gone even though the legacy record brings no other owners.
  cal->access |= CALDB_CALPROPS_NOOVERLAP | CALDB_CALPROPS_RESOURCE;
  cal->owners = Strings({"stale"});
  CALDB_CALPROPS* current = cal.get();
  legacytest::Captured out;
  // With a descriptor and a last argument of 1 the mapping reports the primary owner as text. The
  // other tests that map calendars pass no descriptor and 0.
  ASSERT_EQ(0, CalPropsMapping(legacy.get(), &current, 2, 2, 0, out.fd(), 1));
  EXPECT_EQ("Primary Owner: alice\n", out.Text());
  EXPECT_EQ(4u, CALDB_CALPROPS_READACCESS(cal->access));
  EXPECT_EQ(1u, CALDB_CALPROPS_WRITEACCESS(cal->access));
  EXPECT_TRUE(cal->access & CALDB_CALPROPS_DISABLED);
  EXPECT_TRUE(cal->access & CALDB_CALPROPS_MONITOR);
  EXPECT_FALSE(cal->access & CALDB_CALPROPS_NOOVERLAP);
  EXPECT_TRUE(cal->access & CALDB_CALPROPS_RESOURCE);
  // Both policies are 2, so no schedule or free/busy entry is added. With access codes 4 and 1 the
  // single entry left is everybody's "wd", unlike the two entries that codes 1 and 0 give above.
  EXPECT_EQ(std::vector<std::string>{"@ wd gc"}, Aces(cal->acl));
  EXPECT_STREQ("alice", cal->calid);
  EXPECT_STREQ("Alice's days", cal->description);
  EXPECT_STREQ("root", cal->parent);
  EXPECT_STREQ("admin@example.com", cal->calmaster);
  EXPECT_STREQ("alice", cal->name);
  EXPECT_STREQ("utf-8", cal->charset);
  EXPECT_STREQ("de", cal->language);
  EXPECT_STREQ("alice", cal->primaryowner);
  EXPECT_STREQ("Europe/Berlin", cal->tzid);
  EXPECT_EQ(0u, array_count(cal->owners));
  EXPECT_EQ(std::vector<std::string>{"alice:work"}, Texts(cal->children));
  EXPECT_EQ((std::vector<std::string>{"home", "work"}), Texts(cal->categories));
  EXPECT_EQ(7u, cal->word2);
  EXPECT_NE(legacy->dtModified, cal->lastmod);  // the times are the current record's own
  EXPECT_NE(legacy->dtCreated, cal->created);
}

TEST(LegacyMapping, EventFieldByField) {
  // The times are derived from the start: the event lasts 3600 seconds, and the checks expect a
  // stamp 300 seconds, a creation 100 seconds and an alarm 900 seconds before it.
  legacytest::EventPtr legacy = legacytest::FullEvent("ev-1", 1800000000, 1800003600);
  legacy->flags.bTombstone = 1;
  legacy->flags.bFlag17 = 1;
  legacy->flags.bDtEndIsDate = 1;
  legacy->dtRecurrenceID = 1800000000;
  legacy->pURL = Dup("http://example.com/ev");
  legacy->resourcesList = Strings({"projector"});
  legacy->commentList = Strings({"bring slides"});
  legacy->contactList = Strings({"Alice"});
  legacy->attachmentList = Strings({"http://example.com/a"});
  legacy->relatedToList = Strings({"other"});
  legacy->rDateList = Strings({"20270201T090000Z"});
  legacy->exRuleList = Strings({"FREQ=MONTHLY"});
  legacy->pPluginData = 42;
  EventPtr e = NewEvent("alice");
  CALDB_VEVENT* current = e.get();
  legacytest::Captured out;
  // Taken before the mapping, so that lastmod can be compared without knowing the exact second.
  // Equality is allowed because both may fall in the same second.
  time_t before = time(nullptr);
  // The third argument is expected as both userid and sentbyuserid of the organizer;
  // EventEdgeCases passes null and expects both to be null.
  ASSERT_EQ(0, EventMapping(legacy.get(), &current, "alice-uid", nullptr, out.fd(), 2));
  EXPECT_EQ("\tAttendees Found:\t1\tAlarms Found:\t1\n", out.Text());
  const CALDB_COMPONENT& c = e->comp;
  EXPECT_EQ(5, c.flags.priority);
  EXPECT_EQ(0, c.flags.startdate);
  EXPECT_EQ(2, c.flags.status);
  EXPECT_EQ(1, c.flags.tombstone);
  EXPECT_EQ(3, c.flags.reserved);  // legacy bits 17 and 16
  EXPECT_EQ(0, c.flags.link);
  // The whole word is compared, so any flag beyond the end date one, transparency included, would
  // fail here.
  EXPECT_EQ(CALDB_FLAGS2_ENDDATE, c.flags2);
  EXPECT_EQ(0x10002u, c.state);
  EXPECT_EQ(CALDB_COMP_EVENT, c.type);
  EXPECT_EQ(1800000000, c.start);
  EXPECT_EQ(1800003600, e->end);
  EXPECT_EQ(1800000000 - 300, c.dtstamp);
  EXPECT_GE(c.lastmod, before);  // the time of the mapping, not the legacy one
  EXPECT_EQ(1800000000 - 100, c.created);
  EXPECT_EQ(1800000000, c.rid);
  EXPECT_EQ(7u, c.sequence);
  EXPECT_EQ(0, c.forcenewreply);
  EXPECT_EQ(48856614, c.latitude);
  EXPECT_EQ(-2352222, c.longitude);
  EXPECT_STREQ("Planning", c.summary);
  EXPECT_STREQ("ev-1", c.uid);
  EXPECT_STREQ("Quarterly plan", c.description);
  EXPECT_STREQ("Room 4", c.location);
  EXPECT_STREQ("http://example.com/ev", c.url);
  EXPECT_STREQ("PUBLIC", c.compclass);
  EXPECT_STREQ("alice@example.com", c.orgemail);
  EXPECT_STREQ("utf-8", c.charset);
  EXPECT_STREQ("en", c.language);
  EXPECT_STREQ("Europe/Paris", c.starttzid);
  EXPECT_STREQ("Europe/Paris", e->endtzid);
  ASSERT_NE(nullptr, c.organizer);
  EXPECT_STREQ("alice@example.com", c.organizer->caladdress);
  EXPECT_STREQ("Alice", c.organizer->cn);
  EXPECT_STREQ("en", c.organizer->language);
  EXPECT_EQ(nullptr, c.organizer->sentby);
  EXPECT_STREQ("alice-uid", c.organizer->userid);
  EXPECT_STREQ("alice-uid", c.organizer->sentbyuserid);

  // Must stop the test when it fails, since the element at index 0 is dereferenced right after.
  ASSERT_EQ(1u, array_count(c.attendees));
  auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(c.attendees, 0));
  EXPECT_STREQ("bob@example.com", a->caladdress);
  EXPECT_EQ(nullptr, a->calid);
  EXPECT_STREQ("INDIVIDUAL", a->cutype);
  EXPECT_STREQ("REQ-PARTICIPANT", a->role);
  EXPECT_STREQ("Bob", a->cn);
  EXPECT_STREQ("extra", a->str1);
  EXPECT_EQ(CALDB_PARTSTAT_TENTATIVE, a->partstat) << "the legacy status, not ACCEPTED";
  EXPECT_STREQ("TENTATIVE", a->partstat_text);
  EXPECT_NE(0u, a->flags & CALDB_ATTENDEE_RSVP) << "the reply asked for is kept";
  EXPECT_EQ(std::vector<std::string>{"carol@example.com"}, Texts(a->delegatedto));
  EXPECT_EQ(0u, array_count(a->members));
  EXPECT_EQ(0, a->delivery);

  ASSERT_EQ(1u, array_count(c.alarms));
  auto* alarm = static_cast<CALDB_VALARM*>(array_elementat(c.alarms, 0));
  EXPECT_EQ(1800000000 - 900, alarm->trigger);
  EXPECT_EQ(300, alarm->interval);
  EXPECT_EQ(0, alarm->action);
  EXPECT_EQ(2, alarm->repeat);
  EXPECT_EQ(CALDB_COMP_ALARM_EVENT, alarm->kind);  // whatever the legacy type word held
  EXPECT_STREQ("alarm-1", alarm->alarmid);
  EXPECT_STREQ("Reminder", alarm->summary);
  EXPECT_STREQ("Planning soon", alarm->description);
  EXPECT_EQ((std::vector<std::string>{"alice@example.com", "bob@example.com"}),
            Texts(alarm->recipients));

  EXPECT_EQ(std::vector<std::string>{"20270201T090000Z"}, Texts(c.rdates));
  EXPECT_EQ(std::vector<std::string>{"20270112T090000Z"}, Texts(c.exdates));
  EXPECT_EQ(std::vector<std::string>{"FREQ=WEEKLY;COUNT=4"}, Texts(c.rrules));
  EXPECT_EQ(std::vector<std::string>{"FREQ=MONTHLY"}, Texts(c.exrules));
  EXPECT_EQ(std::vector<std::string>{"other"}, Texts(c.relatedto));
  EXPECT_EQ(std::vector<std::string>{"projector"}, Texts(c.resources));
  EXPECT_EQ(std::vector<std::string>{"bring slides"}, Texts(c.comments));
  EXPECT_EQ(std::vector<std::string>{"Alice"}, Texts(c.contacts));
  // The empty category is kept as an element of its own, so the list has two entries, not one.
  EXPECT_EQ((std::vector<std::string>{"work", ""}), Texts(c.categories));
  EXPECT_EQ(std::vector<std::string>{"http://example.com/a"}, Texts(c.attachments));
  EXPECT_EQ(std::vector<std::string>{"X-ONE:1"}, Texts(c.xprops));
  EXPECT_EQ(nullptr, c.store_str5);
  EXPECT_EQ(42, c.store_word5);
}

TEST(LegacyMapping, EventEdgeCases) {
  const struct {
    const char* name;
    bool organizer, all_day, link;
  } rows[] = {
      {"no organizer: the calendar organizes", false, false, false},
      {"an all-day event is transparent", true, true, false},
      {"a linked event keeps what it was read with", true, false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    legacytest::EventPtr legacy = legacytest::FullEvent("ev-1", 1800000000, 1800086400);
    if (!row.organizer) ovk2_FreeOrganizer(&legacy->pOrganizer);
    legacy->flags.bDtStartIsDate = row.all_day ? 1 : 0;
    if (row.link) {
      legacy->rtflags.bLink = 1;
      legacy->pLink = Dup("bob");
    }
    EventPtr e = NewEvent("alice");
    // Setting the bit beforehand makes the timed rows show that the mapping clears it, and not
    // merely that it was never set.
    e->comp.flags2 = CALDB_FLAGS2_TRANSP;
    CALDB_VEVENT* current = e.get();
    ASSERT_EQ(0, EventMapping(legacy.get(), &current, nullptr, nullptr, nullptr, 0));
    const CALDB_COMPONENT& c = e->comp;
    EXPECT_EQ(row.all_day, (c.flags2 & CALDB_FLAGS2_TRANSP) != 0);
    EXPECT_EQ(row.all_day ? 1 : 0, c.flags.startdate);
    ASSERT_NE(nullptr, c.organizer);
    EXPECT_EQ(nullptr, c.organizer->userid);
    EXPECT_EQ(nullptr, c.organizer->sentbyuserid);
    if (!row.organizer) {
      // Without a legacy organizer the calendar id takes the address, and sentby gets the same
      // address that is expected in orgemail.
      EXPECT_STREQ("alice", c.organizer->caladdress);
      EXPECT_STREQ("alice@example.com", c.organizer->sentby);
    }
    EXPECT_STREQ("ev-1", c.uid);
    EXPECT_STREQ("alice@example.com", c.orgemail);
    EXPECT_EQ(1u, array_count(c.attendees));
    EXPECT_EQ(1u, array_count(c.alarms));
    // A link does not empty the record: the linked calendar is stored next to the summary,
    // attendees and alarms the legacy event came with.
    if (row.link) {
      EXPECT_STREQ("bob", c.store_str5);
      EXPECT_STREQ("Planning", c.summary);
    }
  }
}

TEST(LegacyMapping, ToDoFieldByField) {
  legacytest::ToDoPtr legacy = legacytest::FullToDo("todo-1", 1800086400, 0);
  // A negative percentage is expected to pass through unchanged, not to be raised to 0.
  legacy->iPercent = -1;
  legacy->flags.bLink = 1;
  legacy->pLink = Dup("bob");
  ToDoPtr t(caldb_NewToDo());
  t->comp.calid = Dup("alice");
  CALDB_VTODO* current = t.get();
  ASSERT_EQ(0, ToDoMapping(legacy.get(), &current, nullptr, nullptr, nullptr, 0));
  const CALDB_COMPONENT& c = t->comp;
  EXPECT_EQ(1, c.flags.priority);
  EXPECT_EQ(2, c.flags.reserved);  // legacy bit 18, and the bit after it cleared
  // The legacy link bit is set above but is not carried into the current flag; the link shows only
  // in store_str5.
  EXPECT_EQ(0, c.flags.link);
  EXPECT_EQ(CALDB_FLAGS2_ENDDATE, c.flags2);
  EXPECT_EQ(1800086400, t->due);
  EXPECT_EQ(0, t->completed);
  EXPECT_EQ(-1, t->percent);
  EXPECT_STREQ("UTC", t->duetzid);
  EXPECT_STREQ("todo-1", c.uid);
  EXPECT_STREQ("bob", c.store_str5);
  EXPECT_EQ(0u, array_count(c.resources));
  ASSERT_EQ(1u, array_count(c.alarms));
  auto* alarm = static_cast<CALDB_VALARM*>(array_elementat(c.alarms, 0));
  // The kind follows the component being mapped: the same check on an event expects
  // CALDB_COMP_ALARM_EVENT.
  EXPECT_EQ(CALDB_COMP_ALARM_TODO, alarm->kind);
  EXPECT_EQ(1, alarm->action);
  EXPECT_EQ(std::vector<std::string>{"parent-task"}, Texts(c.relatedto));
}

// The mapped records are what the current store's writer takes.
TEST(LegacyMapping, MappedRecordsAreStored) {
  legacytest::CalPropsPtr legacy_cal = legacytest::Calendar("carol", "carol", 1, 0);
  legacy_cal->pTZID = Dup("Europe/Paris");
  CalPtr cal = NewCal("carol");
  CALDB_CALPROPS* current_cal = cal.get();
  ASSERT_EQ(0, CalPropsMapping(legacy_cal.get(), &current_cal, 0, 0, 0, nullptr, 0));
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, cal.get(), 0));

  legacytest::EventPtr legacy_event = legacytest::FullEvent("stored-1", 1800000000, 1800003600);
  EventPtr e = NewEvent("carol");
  CALDB_VEVENT* current = e.get();
  ASSERT_EQ(0, EventMapping(legacy_event.get(), &current, nullptr, nullptr, nullptr, 0));
  ASSERT_EQ(0, caldb_WriteEvent(nullptr, cal.get(), e.get(), 0));
  // Due at 1800086400 and completed 3600 seconds later, at 1800090000, which the read at the end
  // expects back.
  legacytest::ToDoPtr legacy_todo = legacytest::FullToDo("stored-2", 1800086400, 1800090000);
  ToDoPtr t(caldb_NewToDo());
  t->comp.calid = Dup("carol");
  CALDB_VTODO* current_todo = t.get();
  ASSERT_EQ(0, ToDoMapping(legacy_todo.get(), &current_todo, nullptr, nullptr, nullptr, 0));
  ASSERT_EQ(0, caldb_WriteComponent(nullptr, cal.get(), &t->comp, 0));

  CALDB_CALPROPS* read_cal = nullptr;
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "carol", &read_cal));
  // Takes ownership at once, so a later ASSERT that leaves the test still frees the record.
  CalPtr stored_cal(read_cal);
  EXPECT_STREQ("Europe/Paris", stored_cal->tzid);
  // Compared with the mapped record rather than a fixed list, so this checks that storing keeps
  // the entries and their order.
  EXPECT_EQ(Aces(cal->acl), Aces(stored_cal->acl));
  CALDB_VEVENT* read = nullptr;
  ASSERT_EQ(0, caldb_ReadEvent(nullptr, stored_cal.get(), "stored-1", 0, 0, &read));
  EventPtr stored(read);
  EXPECT_STREQ("Planning", stored->comp.summary);
  EXPECT_EQ(1800003600, stored->end);
  EXPECT_EQ(1u, array_count(stored->comp.attendees));
  ASSERT_EQ(1u, array_count(stored->comp.alarms));
  EXPECT_EQ(1800000000 - 900,
            static_cast<CALDB_VALARM*>(array_elementat(stored->comp.alarms, 0))->trigger);
  EXPECT_EQ(std::vector<std::string>{"FREQ=WEEKLY;COUNT=4"}, Texts(stored->comp.rrules));
  CALDB_COMPONENT* todo = nullptr;
  ASSERT_EQ(0, caldb_ReadComponent(nullptr, stored_cal.get(), CALDB_COMP_TODO, "stored-2", 0, 0,
                                   &todo));
  EXPECT_EQ(1800090000, reinterpret_cast<CALDB_VTODO*>(todo)->completed);
  EXPECT_EQ(100, reinterpret_cast<CALDB_VTODO*>(todo)->percent);
  // Freed by hand because no owning pointer holds it. The two checks above are EXPECT, so this
  // line is reached even when they fail.
  caldb_FreeComponent(&todo);
}

}  // namespace
