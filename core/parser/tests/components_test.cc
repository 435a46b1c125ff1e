// Component copy, comparison and merge, and the recurring-series and X-property
// helpers, on records made through the store plug-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calparser_comp.h"
#include "compcmp.h"
#include "parser_fixture.h"

namespace {

using parsertest::Strings;
using parsertest::Utc;

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new parsertest::ParserEnvironment);

// Owns one event record made by the store plug-in, with a UID, a summary and a one-hour slot from
// 10:00 to 11:00 UTC. The destructor hands the whole record to caldb_FreeEvent, so strings and
// arrays hung on it must be separately allocated, and a test that replaces a string frees the old
// one first.
struct Event {
  CALDB_VEVENT* e = caldb_NewEvent();
  Event() {
    e->comp.uid = strdup("u");
    e->comp.summary = strdup("Meeting");
    e->comp.start = static_cast<int32_t>(Utc(2008, 1, 1, 10));
    e->end = static_cast<int32_t>(Utc(2008, 1, 1, 11));
    e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_NEEDSNOACTION);
  }
  ~Event() { caldb_FreeEvent(&e); }
  CALDB_VEVENT* operator->() { return e; }
};

// Copies both strings, so the caller may pass literals and the record can still be freed as a
// whole. A null calid stays null, which the merge test relies on to tell an entry without a
// calendar id from one with it.
CALDB_ATTENDEE* Attendee(const char* address, const char* calid = nullptr, int partstat = 1) {
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  a->caladdress = address ? strdup(address) : nullptr;
  a->calid = calid ? strdup(calid) : nullptr;
  a->partstat = partstat;
  return a;
}

// In each row two equal events are built, one is changed, and the comparison must return 0 for no
// difference that counts, 1 for a real one and 2 for a minor one. A new field in the comparison
// needs a row here to fix which of the three it gives.
TEST(Components, CompareEvents) {
  struct Row {
    const char* name;
    void (*change)(CALDB_VEVENT*);
    int result;
  } rows[] = {
      {"same", [](CALDB_VEVENT*) {}, 0},
      {"only SEQUENCE: minor", [](CALDB_VEVENT* e) { e->comp.sequence = 5; }, 2},
      {"only the letter case of SUMMARY", [](CALDB_VEVENT* e) { e->comp.summary[0] = 'm'; }, 0},
      {"an empty DESCRIPTION is none", [](CALDB_VEVENT* e) { e->comp.description = strdup(""); }, 0},
      {"DTEND", [](CALDB_VEVENT* e) { e->end += 60; }, 1},
      {"a REQUEST against PUBLISH",
       [](CALDB_VEVENT* e) { e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_REQUEST, 4); }, 1},
      {"RRULEs in another order",
       [](CALDB_VEVENT* e) {
         // The list filled before the change holds DAILY, then WEEKLY. It is rebuilt with the same
         // two rules the other way round, so the expected 1 comes from their order alone.
         strarray_free_and_destroy(&e->comp.rrules);
         e->comp.rrules = strarray_new();
         strarray_append(e->comp.rrules, "FREQ=WEEKLY");
         strarray_append(e->comp.rrules, "FREQ=DAILY");
       },
       1},
      {"attendees in another order",
       [](CALDB_VEVENT* e) { array_qsort(e->comp.attendees, comp_util_attendee_compare); }, 0},
      {"an X- property: minor",
       [](CALDB_VEVENT* e) { calparser_addStringToPropertyArray(&e->comp.xprops, "X-A:b"); }, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Event a, b;
    // Both events get the same rules and attendees before the change runs. The attendees go in as
    // z, then a, so that sorting one list really reorders it; had they been added in sorted order,
    // the row on attendee order would prove nothing.
    for (Event* x : {&a, &b}) {
      (*x)->comp.rrules = strarray_new();
      strarray_append((*x)->comp.rrules, "FREQ=DAILY");
      strarray_append((*x)->comp.rrules, "FREQ=WEEKLY");
      (*x)->comp.attendees = array_new();
      array_append((*x)->comp.attendees, Attendee("mailto:z@x"));
      array_append((*x)->comp.attendees, Attendee("mailto:a@x"));
    }
    // Only b is changed, and only after the lists are filled, because some rows rebuild or sort
    // them.
    r.change(b.e);
    EXPECT_EQ(calparser_CompareComponent(&a->comp, &b->comp), r.result);
  }
  Event refresh, publish;
  // REFRESH against PUBLISH compares as equal, while the table above gives 1 for REQUEST against
  // PUBLISH. A difference of method alone therefore doesn't decide the result.
  refresh->comp.state = CALDB_COMPSTATE(CALDB_METHOD_REFRESH, 4);
  EXPECT_EQ(calparser_CompareComponent(&refresh->comp, &publish->comp), 0);
  EXPECT_EQ(calparser_getCompStateMethod(ICAL_REFRESH), 1u);
}

TEST(Components, CopyConstructorsKeepEverything) {
  Event a;
  a->comp.rid = static_cast<int32_t>(Utc(2008, 1, 1, 10));
  a->comp.type = CALDB_COMP_RECURRING_EVENT;
  a->comp.latitude = 5;
  a->endtzid = strdup("Europe/Paris");
  a->comp.attendees = array_new();
  array_append(a->comp.attendees, Attendee("mailto:a@x", "a"));
  a->comp.organizer = caldb_NewOrganizer();
  a->comp.organizer->caladdress = strdup("mailto:o@x");
  a->comp.alarms = array_new();
  CALDB_VALARM* alarm = caldb_NewAlarm();
  // The trigger is a point in time and no offset: 600 seconds before the 10:00 start is 09:50.
  alarm->trigger = a->comp.start - 600;
  alarm->summary = strdup("s");
  array_append(a->comp.alarms, alarm);
  calparser_addStringToPropertyArray(&a->comp.categories, "c");
  CALDB_COMPONENT* copy = nullptr;
  ASSERT_EQ(calparser_copyConstructorComponent(&a->comp, &copy), 0);
  ASSERT_NE(copy, nullptr);
  // A result of 0 still allows some differences, such as the letter case of SUMMARY, so single
  // fields are checked below as well.
  EXPECT_EQ(calparser_CompareComponent(&a->comp, copy), 0);
  EXPECT_EQ(copy->rid, a->comp.rid);
  // The copy needs an attendee array of its own. With a shared one, freeing the copy and then the
  // original would release the same entries twice.
  EXPECT_NE(copy->attendees, a->comp.attendees);
  // The copy was made through a component pointer, yet it must be a whole event, with fields that
  // lie outside comp. The cast back depends on comp being the first member of CALDB_VEVENT.
  EXPECT_STREQ(reinterpret_cast<CALDB_VEVENT*>(copy)->endtzid, "Europe/Paris");
  caldb_FreeComponent(&copy);
  EXPECT_EQ(calparser_copyConstructorEvent(nullptr, nullptr), 1);
}

// The flags are worked out from the difference between the two records and written into the second
// one. Comparing the whole mask also shows that the unchanged UID and start set no bit.
TEST(Components, ModificationFlags) {
  Event old, changed;
  free(changed->comp.summary);
  changed->comp.summary = strdup("Other");
  changed->end += 600;
  changed->comp.flags2 |= CALDB_FLAGS2_TRANSP;
  ASSERT_EQ(calparser_getComponentModFields(&old->comp, &changed->comp, 0), 0);
  EXPECT_EQ(changed->comp.modflags,
            CALDB_MOD_SUMMARY | CALPARSER_MOD_DTEND | CALDB_MOD_TRANSP);
}

// The return value tells whether an existing entry was replaced: 1 for the reply, 0 both for an
// appended entry and for a removal. The entry count is what tells those last two apart.
TEST(Components, MergeAttendees) {
  array_t* list = array_new();
  array_append(list, Attendee("mailto:a@x", "a"));
  array_append(list, Attendee("mailto:m@x"));
  // Same address but a calendar id the entry lacks: no match, appended.
  CALDB_ATTENDEE* with_id = Attendee("mailto:m@x", "mm");
  // The two-entry list grows to three. with_id is not freed after this call, whereas reply and
  // removal below stay with the test and are.
  EXPECT_EQ(calparser_merge_attendee(list, with_id, 1), 0);
  EXPECT_EQ(array_count(list), 3u);
  // A reply replaces the entry by a copy in its place.
  CALDB_ATTENDEE* reply = Attendee("MAILTO:A@X", "A", CALDB_PARTSTAT_ACCEPTED);
  // Address and calendar id match without regard to letter case: MAILTO:A@X with id A finds
  // mailto:a@x with id a. The entry must still be at index 0 afterwards.
  EXPECT_EQ(calparser_merge_attendee(list, reply, 1), 1);
  EXPECT_EQ(static_cast<CALDB_ATTENDEE*>(array_elementat(list, 0))->partstat,
            CALDB_PARTSTAT_ACCEPTED);
  // The list received a copy, so the reply itself is still the test's to free.
  caldb_FreeAttendee(&reply);
  // A removal request removes the match and adds nothing.
  CALDB_ATTENDEE* removal = Attendee("mailto:m@x", nullptr, CALDB_PARTSTAT_OTHER);
  // What marks the removal is the text, carried beside a participation status of OTHER.
  removal->partstat_text = strdup(CALPARSER_ATTENDEE_DELETE);
  EXPECT_EQ(calparser_merge_attendee(list, removal, 1), 0);
  // Two entries have the address m@x at this point, and one request takes out just one of them:
  // three become two.
  EXPECT_EQ(array_count(list), 2u);
  caldb_FreeAttendee(&removal);
  int32_t code = 0;
  calparser_getUserPartStatFromAttendeeList("A", list, &code);
  EXPECT_EQ(code, CALDB_PARTSTAT_ACCEPTED);
  // code still holds ACCEPTED from the lookup before, so this also shows that an unknown id
  // overwrites it with NEEDSACTION and doesn't leave it alone.
  calparser_getUserPartStatFromAttendeeList("nobody", list, &code);
  EXPECT_EQ(code, CALDB_PARTSTAT_NEEDSACTION);
  // The list grows to three with a second entry for m@x, and the duplicate pass must bring it back
  // to two.
  array_append(list, Attendee("mailto:m@x", "mm", CALDB_PARTSTAT_DECLINED));
  calparser_removeDuplicateAttendeeEntries(list);
  EXPECT_EQ(array_count(list), 2u);
  caldb_FreeList(&list, CALDB_LIST_ATTENDEE);
}

TEST(Components, StringListsAndSmallConversions) {
  array_t* list = nullptr;
  array_t* source = strarray_new();
  strarray_append(source, "X-QDMB-ORIGINAL-DTSTART:20080101T000000Z");
  strarray_append(source, "X-QDMB-ORIGINAL-DTSTART:20090101T000000Z");
  strarray_append(source, "X-A:1");
  ASSERT_EQ(calparser_append_arrays_unique(&list, source), 0);
  EXPECT_EQ(array_count(list), 3u);  // into an absent list: everything
  array_t* again = strarray_new();
  // The original-start property counts as present by its name, so the 2010 value is dropped
  // although its text is new. X-A:1 is an exact repeat, and only X-B:2 is added: 3 + 1 = 4.
  strarray_append(again, "X-QDMB-ORIGINAL-DTSTART:20100101T000000Z");
  strarray_append(again, "X-A:1");
  strarray_append(again, "X-B:2");
  ASSERT_EQ(calparser_append_arrays_unique(&list, again), 0);
  EXPECT_EQ(Strings(list).back(), "X-B:2");
  EXPECT_EQ(array_count(list), 4u);
  strarray_free_and_destroy(&list);
  strarray_free_and_destroy(&again);

  array_t* mails = nullptr;
  // source still holds its three X- strings. Of the five entries only one yields a recipient: the
  // X- strings are no mail addresses, and MAILTO: has nothing after the prefix.
  strarray_append(source, "mailto:ann@x");
  strarray_append(source, "MAILTO:");
  ASSERT_EQ(calparser_MakeEmailRecipientList(&mails, source), 0);
  EXPECT_EQ(Strings(mails), (std::vector<std::string>{"ann@x"}));
  strarray_free_and_destroy(&mails);
  strarray_free_and_destroy(&source);

  char* text = nullptr;
  ASSERT_EQ(getCompStateStringToICAL(CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_ACCEPTED),
                                     &text),
            0);
  EXPECT_STREQ(text, "REQUEST-ACCEPTED");
  free(text);
  char* email = nullptr;
  calparser_storeEmailProperty(&email, "MAILTO:x@y");
  EXPECT_STREQ(email, "x@y");
  free(email);
  EXPECT_TRUE(bIsMailto("MailTo:x"));
  EXPECT_FALSE(isEmailAddress("@x"));
  EXPECT_TRUE(isEmailAddress("a@x"));
  EXPECT_EQ(bHasScheduleAccessToCalProps(nullptr, nullptr), 1);
}

TEST(Recurring, CopiesBetweenInstances) {
  Event changed, inst;
  // The changed instance moved from 10:00 to 11:00 and got a new summary.
  changed->comp.rid = static_cast<int32_t>(Utc(2008, 1, 1, 10));
  // The token and rid both keep the original 10:00 while start goes to 11:00, so the move can be
  // read from the record as plus one hour.
  calparser_addOriginalDtStartXTokenIfNotAlreadyExists(&changed->comp.xprops, "20080101T100000Z");
  changed->comp.start = static_cast<int32_t>(Utc(2008, 1, 1, 11));
  changed->end = static_cast<int32_t>(Utc(2008, 1, 1, 12));
  free(changed->comp.summary);
  changed->comp.summary = strdup("Moved");
  free(changed->comp.uid);
  changed->comp.uid = strdup("series");
  // These flags name what the changed instance passes on. UID is among them, which is why the
  // other instance ends up with the UID "series".
  changed->comp.modflags = CALDB_MOD_SUMMARY | CALDB_MOD_UID | CALPARSER_MOD_DTEND;

  inst->comp.start = static_cast<int32_t>(Utc(2008, 1, 2, 10));
  inst->comp.rid = inst->comp.start;
  inst->end = static_cast<int32_t>(Utc(2008, 1, 2, 11));
  calparser_addOriginalDtStartXTokenIfNotAlreadyExistsOnComponent(&inst->comp);
  // The instance changed its own summary: kept unless forced.
  inst->comp.modflags = CALDB_MOD_SUMMARY;
  free(inst->comp.summary);
  inst->comp.summary = strdup("Own");
  array_t* list = array_new();
  array_append(list, inst.e);
  // The last argument is the force switch, off here and on in the second call. The hour's move is
  // applied to the instance's own day: 2 January 10:00 to 11:00 becomes 11:00 to 12:00, while rid
  // stays at 10:00 because it names the occurrence.
  ASSERT_EQ(calparser_ModifyRecurringEventList(list, changed.e, 1, 0), 0);
  EXPECT_EQ(inst->comp.start, Utc(2008, 1, 2, 11));
  EXPECT_EQ(inst->end, Utc(2008, 1, 2, 12));
  EXPECT_EQ(inst->comp.rid, Utc(2008, 1, 2, 10));
  EXPECT_STREQ(inst->comp.summary, "Own");
  EXPECT_STREQ(inst->comp.uid, "series");
  ASSERT_EQ(calparser_ModifyRecurringEventList(list, changed.e, 1, 1), 0);
  EXPECT_STREQ(inst->comp.summary, "Moved");
  // Only the container goes; the record in it belongs to inst, whose destructor frees it.
  array_delete(list);

  Event plain;
  // With no original-start token on the record, the lookup falls back to the start time. The reset
  // then writes a token made from that same start.
  EXPECT_EQ(getOriginalStartTimeXTokenVal(&plain->comp), plain->comp.start);
  ASSERT_EQ(resetOriginalDtStartXTokenToNewTime(&plain->comp), 0);
  EXPECT_EQ(Strings(plain->comp.xprops),
            (std::vector<std::string>{"X-QDMB-ORIGINAL-DTSTART:20080101T100000Z"}));
}

TEST(Recurring, CompressedSeries) {
  // The size is fixed at construction so that the records are built in place. Growing the vector
  // would copy the raw pointers, and two destructors would free one record.
  std::vector<Event> events(3);
  array_t* list = array_new();
  for (int i = 0; i < 3; ++i) {
    events[i]->comp.start = static_cast<int32_t>(Utc(2008, 1, 1 + i, 10));
    events[i]->comp.rid = events[i]->comp.start;
    events[i]->end = events[i]->comp.start + 3600;
    array_append(list, events[i].e);
  }
  CALDB_VEVENT* out = nullptr;
  // Three instances fold into one event: their starts become RDATEs and rid becomes 0, since the
  // result stands for no single occurrence. The events have no organizer, so one is created to
  // carry the address as sentby.
  ASSERT_EQ(calparser_CreateCompressedRecurringEventFromList(&out, list, "mailto:s@x"), 0);
  EXPECT_EQ(out->comp.rid, 0);
  EXPECT_EQ(Strings(out->comp.rdates),
            (std::vector<std::string>{"20080101T100000Z", "20080102T100000Z", "20080103T100000Z"}));
  ASSERT_NE(out->comp.organizer, nullptr);
  EXPECT_STREQ(out->comp.organizer->sentby, "mailto:s@x");
  caldb_FreeEvent(&out);
  // Removed from the back, so the first removal doesn't shift the index of the second. One event
  // is left, which is not folded: it keeps its rid and gets no RDATEs.
  array_removeat(list, 2);
  array_removeat(list, 1);
  ASSERT_EQ(calparser_CreateCompressedRecurringEventFromList(&out, list, nullptr), 0);
  EXPECT_EQ(out->comp.rid, events[0]->comp.rid);
  EXPECT_EQ(array_count(out->comp.rdates), 0u);
  caldb_FreeEvent(&out);
  array_delete(list);
}

TEST(Recurring, UrlEncodedValues) {
  CALPARSER_TOKEN* token = nullptr;
  // The last part between hats is the value and those before it are parameters, so three parts
  // give two parameters and a value. Text without a hat, as in the next call, is all value, with
  // an empty parameter list.
  ASSERT_EQ(parseHatSeperatedStringIntoToken("ROLE=CHAIR^RSVP=TRUE^mailto:a@x", &token), 0);
  ASSERT_EQ(array_count(token->params), 2u);
  EXPECT_STREQ(token->value, "mailto:a@x");
  calparser_FreeToken(&token);
  ASSERT_EQ(parseHatSeperatedStringIntoToken("mailto:b@x", &token), 0);
  EXPECT_STREQ(token->value, "mailto:b@x");
  EXPECT_EQ(array_count(token->params), 0u);
  calparser_FreeToken(&token);

  array_t* list = nullptr;
  // With both switches on, the quotes are stripped, the empty part between the two semicolons is
  // skipped, the text is upper-cased and the repeated daily rule is dropped. Four parts leave two,
  // in order of first appearance.
  ASSERT_EQ(calparser_recurrence_copyURLEncodedRecurrenceString_to_array(
                "\"freq=daily\";;FREQ=WEEKLY;FREQ=DAILY", &list, 1, 1),
            0);
  EXPECT_EQ(Strings(list), (std::vector<std::string>{"FREQ=DAILY", "FREQ=WEEKLY"}));
  strarray_free_and_destroy(&list);
  // A quoted rule keeps its ";" parts together.
  ASSERT_EQ(calparser_recurrence_copyURLEncodedRecurrenceString_to_array(
                "\"FREQ=DAILY;COUNT=4\";\"FREQ=WEEKLY;BYDAY=MO,WE\"", &list, 0, 0),
            0);
  EXPECT_EQ(Strings(list),
            (std::vector<std::string>{"FREQ=DAILY;COUNT=4", "FREQ=WEEKLY;BYDAY=MO,WE"}));
  strarray_free_and_destroy(&list);

  // X-property edits: ADD, REPLACE, DELETE; an ADD of a present name fails and
  // leaves what came before applied.
  array_t* xprops = strarray_new();
  strarray_append(xprops, "X-KEEP:1");
  array_t* edits = strarray_new();
  // An edit reads name=parameters^value, so this one becomes X-NEW with the parameter X-P=v and
  // the value hello. The operation parameter in the next edit selects what is done and is not
  // stored.
  strarray_append(edits, "X-NEW=X-P=v^hello");
  strarray_append(edits, "X-KEEP=X-QDMB-ORIGINAL-OPERATION=X-QDMB-WCAP-PROPERTY-REPLACE^2");
  EXPECT_EQ(calparser_copyURLEncodedXProperties_to_array(&xprops, edits), 0);
  // X-KEEP stood first and is now last: a replaced property moves to the end of the list.
  EXPECT_EQ(Strings(xprops), (std::vector<std::string>{"X-NEW;X-P=v:hello", "X-KEEP:2"}));
  strarray_free_and_destroy(&edits);
  edits = strarray_new();
  strarray_append(edits, "X-KEEP=X-QDMB-ORIGINAL-OPERATION=X-QDMB-WCAP-PROPERTY-DELETE^x");
  strarray_append(edits, "X-NEW=again");
  strarray_append(edits, "X-LATE=never");
  // The delete is applied, the add of X-NEW fails because that name is present, and X-LATE is
  // never reached.
  EXPECT_EQ(calparser_copyURLEncodedXProperties_to_array(&xprops, edits), 5);
  EXPECT_EQ(Strings(xprops), (std::vector<std::string>{"X-NEW;X-P=v:hello"}));
  strarray_free_and_destroy(&edits);
  edits = strarray_new();
  // ROLE is refused as a parameter of an X- property, although X-P was accepted above.
  strarray_append(edits, "X-BAD=ROLE=CHAIR^v");
  EXPECT_EQ(calparser_copyURLEncodedXProperties_to_array(&xprops, edits), 5);
  // The lookup ignores letter case and finds the name even though a parameter follows it, but it
  // needs the whole name: the prefix X-NE gives -1.
  EXPECT_EQ(calparser_getXPropertyIndex(xprops, "x-new"), 0);
  EXPECT_EQ(calparser_getXPropertyIndex(xprops, "X-NE"), -1);
  strarray_free_and_destroy(&edits);
  strarray_free_and_destroy(&xprops);
}

TEST(Recurring, MasterDateLists) {
  CALDB_COMPONENT* master = &caldb_NewEvent()->comp;
  Event inst;
  inst->comp.rid = static_cast<int32_t>(Utc(2008, 1, 2, 10));
  calparser_addStringToPropertyArray(&master->internalrdates, "20070101T000000Z");
  array_t* removals = strarray_new();
  strarray_append(removals, "20070101T000000Z");
  // The call takes the listed removal out of internalrdates and puts in the instance's rid, so one
  // date replaces the other. With 1 as the last argument, as below, the date goes to
  // attendeerdates, and the removal list may be null.
  ASSERT_EQ(calparser_ModifyMasterEventExDateRDate(&master, &inst->comp, removals, 0), 0);
  EXPECT_EQ(Strings(master->internalrdates), (std::vector<std::string>{"20080102T100000Z"}));
  ASSERT_NE(master->internalexdates, nullptr);
  ASSERT_EQ(calparser_ModifyMasterEventExDateRDate(&master, &inst->comp, nullptr, 1), 0);
  EXPECT_EQ(Strings(master->attendeerdates), (std::vector<std::string>{"20080102T100000Z"}));
  strarray_free_and_destroy(&removals);
  caldb_FreeComponent(&master);
}

}  // namespace
