// Legacy records: the stored bytes of an event spelled out from the layout, the
// builders on values written by the tests' writer, values cut short, creators and
// release operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "legacy_writer.h"
#include "ovk2.h"

namespace {

using legacytest::Dup;
using legacytest::EventPtr;
using legacytest::Strings;
using legacytest::Texts;
using legacytest::ToDoPtr;

// Turns hex digits into raw bytes. Spaces are skipped wherever they stand, so a layout can be
// grouped freely: "6f00 00" gives the three bytes 6f, 00 and 00. Digits have to come in pairs; a
// single one at the end adds no byte.
std::string Hex(const char* digits) {
  std::string out, pair;
  for (const char* p = digits; *p; ++p) {
    if (*p == ' ') continue;
    pair += *p;
    if (pair.size() == 2) {
      out += static_cast<char>(std::stoi(pair, nullptr, 16));
      pair.clear();
    }
  }
  return out;
}

// Returns the record even when building fails, with the code in rc, so that EventPtr also releases
// a partly filled one.
EventPtr Build(const std::string& bytes, int* rc) {
  EventPtr e(ovk2_NewEvent());
  *rc = ovk2_pvt_DeserializeEvent(e.get(), bytes.data(), static_cast<uint32_t>(bytes.size()));
  return e;
}

TEST(LegacyRecords, EventBytesFollowTheLayout) {
  EventPtr e(ovk2_NewEvent());
  // Four different bytes in each time, and a difference of one between them, make a wrong byte
  // order or swapped fields visible.
  e->dtStart = 0x11223344;
  e->dtEnd = 0x11223345;
  e->iSequence = 1;
  e->iGeoLat = -1;
  e->flags.priority = 3;
  e->flags.bDtStartIsDate = 1;
  e->pOrganizer = ovk2_NewOrganizer();
  e->pOrganizer->pCalAddress = Dup("o");
  e->pSummary = Dup("S");
  e->pUID = Dup("u");
  e->rDateList = Strings({""});
  // Integers are stored high byte first, texts end in a NUL, and a list is its count followed by
  // its texts. In the flags word priority 3 is 3 << 28 and the date bit 1 << 27, together
  // 0x38000000. An empty text list takes five bytes: four for the count and a NUL.
  const std::string golden = Hex(
      "11223344 11223345 00000000 00000000 00000000"  // start, end, stamp, modified, created
      "00000001 ffffffff 00000000"                    // sequence, latitude, longitude
      "38000000"                                      // priority 3, start is a date
      "6f00 00 00 00 00"                              // organizer "o", four empty texts
      "00000000"                                      // no attendees: the count alone
      "5300 7500 00 00 00 00 00 00 00 00 00"          // summary, uid, nine empty texts
      "00000000 00"                                   // no alarms: count and a NUL
      "00000001 00"                                   // rDateList: one empty text
      "0000000000 0000000000 0000000000 0000000000 0000000000"
      "0000000000 0000000000 0000000000 0000000000 0000000000");  // ten empty lists
  // The writer is checked against bytes spelled out by hand and the reader is run on the same
  // bytes, which catches a mistake shared by both that a round trip would hide.
  EXPECT_EQ(golden, legacytest::EventValue(*e));

  int rc = -2;
  EventPtr back = Build(golden, &rc);
  ASSERT_EQ(0, rc);
  EXPECT_EQ(0x11223344, back->dtStart);
  EXPECT_EQ(0x11223345, back->dtEnd);
  EXPECT_EQ(1u, back->iSequence);
  EXPECT_EQ(-1, back->iGeoLat);
  EXPECT_EQ(3u, back->flags.priority);
  EXPECT_EQ(1u, back->flags.bDtStartIsDate);
  EXPECT_EQ(0u, back->flags.bDtEndIsDate);
  ASSERT_NE(nullptr, back->pOrganizer);
  EXPECT_STREQ("o", back->pOrganizer->pCalAddress);
  EXPECT_EQ(nullptr, back->pOrganizer->pCN);
  // A count of zero builds no array: the pointer is null, not an empty list.
  EXPECT_EQ(nullptr, back->pAttendees);
  EXPECT_EQ(nullptr, back->pAlarms);
  EXPECT_STREQ("S", back->pSummary);
  EXPECT_STREQ("u", back->pUID);
  EXPECT_EQ(nullptr, back->pDescription);  // an empty text outside a list is absent
  // rDateList was stored with a count of 1 and an empty text, exDateList with a count of 0; the
  // two must stay distinct.
  EXPECT_EQ(std::vector<std::string>{""}, Texts(back->rDateList));
  EXPECT_EQ(nullptr, back->exDateList);
  EXPECT_EQ(0u, back->rtflags.bLink);
}

TEST(LegacyRecords, FullEventAndToDoReadBackFieldByField) {
  EventPtr e = legacytest::FullEvent("ev-1", 1800000000, 1800003600);
  std::string bytes = legacytest::EventValue(*e);
  int rc = -2;
  EventPtr back = Build(bytes, &rc);
  ASSERT_EQ(0, rc);
  // Equal bytes cover the stored fields at once; the checks after it show that the values reached
  // the right members, which a round trip alone cannot.
  EXPECT_EQ(legacytest::EventValue(*back), bytes);
  EXPECT_EQ(1u, back->flags.bFlag16);
  EXPECT_EQ(5u, back->flags.priority);
  EXPECT_EQ(2u, back->flags.status);
  EXPECT_EQ(-2352222, back->iGeoLon);
  EXPECT_STREQ("Europe/Paris", back->pEndTZID);
  ASSERT_EQ(1u, array_count(back->pAttendees));
  auto* a = static_cast<oVK2_ATTENDEE*>(array_elementat(back->pAttendees, 0));
  EXPECT_STREQ("bob@example.com", a->pCalAddress);
  EXPECT_STREQ("TENTATIVE", a->pPartStat);
  EXPECT_STREQ("extra", a->pExtraText);
  EXPECT_EQ(1, a->bRSVP);
  EXPECT_EQ(std::vector<std::string>{"carol@example.com"}, Texts(a->delegatedToList));
  EXPECT_EQ(nullptr, a->memberList);
  ASSERT_EQ(1u, array_count(back->pAlarms));
  auto* alarm = static_cast<oVK2_VALARM*>(array_elementat(back->pAlarms, 0));
  // The trigger is an absolute time, here 900 seconds before the event's start.
  EXPECT_EQ(1800000000 - 900, alarm->dtTrigger);
  EXPECT_EQ(300u, alarm->iDuration);
  EXPECT_EQ(2u, alarm->iRepeat);
  EXPECT_EQ(9u, alarm->iAlarmType);
  EXPECT_STREQ("Planning soon", alarm->pDescription);
  EXPECT_EQ((std::vector<std::string>{"alice@example.com", "bob@example.com"}),
            Texts(alarm->emailList));
  EXPECT_EQ((std::vector<std::string>{"work", ""}), Texts(back->categoryList));

  ToDoPtr t = legacytest::FullToDo("todo-1", 1800086400, 1800090000);
  // Set on purpose: resources are not part of a stored to-do, so the list must be null after
  // reading back.
  t->resourcesList = Strings({"not stored"});
  std::string todo_bytes = legacytest::ToDoValue(*t);
  ToDoPtr todo(ovk2_NewToDo());
  ASSERT_EQ(0, ovk2_pvt_DeserializeToDo(todo.get(), todo_bytes.data(),
                                        static_cast<uint32_t>(todo_bytes.size())));
  EXPECT_EQ(legacytest::ToDoValue(*todo), todo_bytes);
  EXPECT_EQ(1800090000, todo->dtCompleted);
  EXPECT_EQ(100, todo->iPercent);
  EXPECT_EQ(1u, todo->flags.bDtDueIsDate);
  EXPECT_EQ(1u, todo->flags.bFlag18);
  EXPECT_EQ(3u, todo->iSequence);
  EXPECT_STREQ("UTC", todo->pDueTZID);
  EXPECT_EQ(nullptr, todo->resourcesList);
  EXPECT_EQ(nullptr, todo->commentList);
  EXPECT_EQ(nullptr, todo->contactList);
  EXPECT_EQ(std::vector<std::string>{"parent-task"}, Texts(todo->relatedToList));
}

TEST(LegacyRecords, LinkAndOrganizerEdgeCases) {
  // A URL without times makes a stored event a link; a start of 5 is enough to make it an ordinary
  // one. The organizer depends on its address: with an empty one none is built, although pCN is
  // set below.
  const struct {
    const char* name;
    int32_t start, end;
    const char* url;
    const char* organizer;
    bool link;
    bool has_organizer;
  } rows[] = {
      {"no times and a URL is a link", 0, 0, "bob", "alice", true, true},
      {"a start time is no link", 5, 0, "bob", "alice", false, true},
      {"no URL is no link", 0, 0, nullptr, "alice", false, true},
      {"an empty organizer address stores no organizer", 5, 6, nullptr, "", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EventPtr e(ovk2_NewEvent());
    e->dtStart = row.start;
    e->dtEnd = row.end;
    e->pUID = Dup("x");
    e->pURL = Dup(row.url);
    e->pOrganizer = ovk2_NewOrganizer();
    e->pOrganizer->pCalAddress = Dup(row.organizer);
    e->pOrganizer->pCN = Dup("cn");
    int rc = -2;
    EventPtr back = Build(legacytest::EventValue(*e), &rc);
    ASSERT_EQ(0, rc);
    EXPECT_EQ(row.link ? 1u : 0u, back->rtflags.bLink);
    EXPECT_EQ(row.has_organizer, back->pOrganizer != nullptr);
  }
}

TEST(LegacyRecords, CalendarPropertiesReadBack) {
  legacytest::CalPropsPtr c = legacytest::Calendar("alice", "alice", 1, 4);
  c->flags.bDisabled = 1;
  c->flags.bFlag23 = 1;
  // The alternating bits make a shifted or shortened field visible next to the single flags.
  c->flags.other = 0x2aaaaa;
  c->pParentCalID = Dup("root");
  c->pTZID = Dup("Europe/Paris");
  c->otherOwners = Strings({"bob", "carol"});
  c->childList = Strings({"alice:child"});
  std::string bytes = legacytest::CalPropsValue(*c);
  // Zeroed memory, so members that the builder has not reached are null when the record is
  // released.
  legacytest::CalPropsPtr back(static_cast<oVK2_CALPROPS*>(calloc(1, sizeof(oVK2_CALPROPS))));
  ASSERT_EQ(0, ovk2_pvt_DeserializeCalProps(back.get(), bytes.data(),
                                            static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(legacytest::CalPropsValue(*back), bytes);
  EXPECT_EQ(1u, back->flags.readAccess);
  EXPECT_EQ(4u, back->flags.writeAccess);
  EXPECT_EQ(1u, back->flags.bDisabled);
  EXPECT_EQ(0x2aaaaau, back->flags.other);
  EXPECT_STREQ("alice", back->pRelativeCalID);
  EXPECT_EQ((std::vector<std::string>{"bob", "carol"}), Texts(back->otherOwners));
  EXPECT_EQ(nullptr, back->categoryList);
  // The builder does not compute the hash; ReadCalProps delivers it with a calendar read from the
  // database.
  EXPECT_EQ(0u, back->bHashSet);
}

// Every value cut short fails to build, and the partly built record releases cleanly.
TEST(LegacyRecords, ValuesCutShortFailToBuild) {
  std::string event = legacytest::EventValue(*legacytest::FullEvent("cut", 100, 200));
  // n runs from the empty value to one byte short of the whole. Either code is accepted, wherever
  // the cut falls.
  for (size_t n = 0; n < event.size(); n++) {
    SCOPED_TRACE("event bytes " + std::to_string(n));
    int rc = 0;
    EventPtr e = Build(event.substr(0, n), &rc);
    EXPECT_TRUE(rc == OVK2_ERR_CORRUPT || rc == -1) << rc;
  }
  std::string todo = legacytest::ToDoValue(*legacytest::FullToDo("cut", 100, 200));
  for (size_t n = 0; n < todo.size(); n++) {
    SCOPED_TRACE("todo bytes " + std::to_string(n));
    ToDoPtr t(ovk2_NewToDo());
    // The whole buffer is passed with a shorter length, so a builder reading past n would find
    // valid bytes, return 0 and fail the check.
    int rc = ovk2_pvt_DeserializeToDo(t.get(), todo.data(), static_cast<uint32_t>(n));
    EXPECT_TRUE(rc == OVK2_ERR_CORRUPT || rc == -1) << rc;
  }
  legacytest::CalPropsPtr c = legacytest::Calendar("cut", "cut");
  std::string calprops = legacytest::CalPropsValue(*c);
  for (size_t n = 0; n < calprops.size(); n++) {
    SCOPED_TRACE("calendar bytes " + std::to_string(n));
    legacytest::CalPropsPtr back(static_cast<oVK2_CALPROPS*>(calloc(1, sizeof(oVK2_CALPROPS))));
    EXPECT_EQ(OVK2_ERR_CORRUPT,
              ovk2_pvt_DeserializeCalProps(back.get(), calprops.data(), static_cast<uint32_t>(n)));
  }
}

TEST(LegacyRecords, CreatorsStartFromTheirDefaults) {
  // The defaults differ by type: status 0 for an event and 3 for a to-do, iRuntime 0 and 1.
  // iPercent starts at -1, apart from a real 0 percent.
  EventPtr e(ovk2_NewEvent());
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(0u, e->flags.status);
  EXPECT_EQ(0, e->iRuntime);
  ToDoPtr t(ovk2_NewToDo());
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(-1, t->iPercent);
  EXPECT_EQ(3u, t->flags.status);
  EXPECT_EQ(1, t->iRuntime);
  e->pPrivate = malloc(16);  // the release hook frees it
  // This call releases pPrivate and resets it to null, but leaves the event and the caller's
  // pointer alone. e still owns the event and releases it at the end of the test.
  oVK2_VEVENT* raw = e.get();
  EXPECT_EQ(0, ovk2_pvt_FreeEvent(&raw));
  EXPECT_EQ(nullptr, e->pPrivate);
  EXPECT_EQ(e.get(), raw);
}

TEST(LegacyRecords, ListReleaseCodes) {
  array_t* empty = nullptr;
  // The codes tell a null address from a null list, and calendars use 2 and 3 where events and
  // to-dos use 1 and 2.
  const struct {
    const char* name;
    int (*release)(array_t**);
    int null_address, null_list;
  } rows[] = {{"events", ovk2_FreeEventList, 1, 2},
              {"todos", ovk2_FreeToDoList, 1, 2},
              {"calendars", ovk2_FreeCalPropsList, 2, 3}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.null_address, row.release(nullptr));
    EXPECT_EQ(row.null_list, row.release(&empty));
  }
  array_t* events = array_new();
  // release() hands the event over to the array, and it is freed with the list. The null element
  // after it must be passed over.
  array_append(events, legacytest::FullEvent("a", 1, 2).release());
  array_append(events, nullptr);
  EXPECT_EQ(0, ovk2_FreeEventList(&events));
  EXPECT_EQ(nullptr, events);
  oVK2_VEVENT* none = nullptr;
  // Releasing a single event is more lenient than releasing a list: a null pointer and a null
  // address both return 0.
  EXPECT_EQ(0, ovk2_FreeEvent(&none));
  EXPECT_EQ(0, ovk2_FreeEvent(nullptr));
}

}  // namespace
