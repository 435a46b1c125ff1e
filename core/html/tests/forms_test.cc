// The form printers of groups, calendars and exports, and the calendar element of a
// frame page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "calacl.h"
#include "calparser_tz.h"
#include "pageview_calendars.h"

namespace {

// Reads the value only. Where a test must tell a missing attribute from an empty one, it uses Has,
// which asks for the node itself.
std::string AttrOf(Element* e, const char* name) { return e->getAttribute(name).utf8(); }
bool Has(Element* e, const char* name) { return e->getAttributeNode(name) != nullptr; }

class Forms : public testing::Test {
 protected:
  // The zone list is loaded once for the suite.
  static void SetUpTestSuite() {
    cal_html_context_init(calHTML_CBDataHolder, calHTML_CBDataHolder_Copy, nullptr, nullptr);
    ASSERT_EQ(calparser_loadTimeZoneListFromFile(PAGEVIEW_TIMEZONES_FILE), 0);
  }
  void SetUp() override {
    slot_ = GetFreeCBContext();
    CBContextHolder* h = cal_html_GetContext(slot_);
    h->user = &user_;
    h->context = calHTML_CBDataHolder();
    context_ = h->context;
    // This dictionary is kept in order as Arg adds to it, so no separate sort is needed before a
    // lookup.
    user_.args = caldict_create_sort();
    form_ = doc_.createElement("form");
    doc_.appendChild(form_);
  }
  void TearDown() override {
    caldict_delete_all(user_.args, free);
    delete_Errors(user_.errors);
    ReleaseCBContext(slot_);
  }
  // The frame page test calls this again with the same name for each row and relies on the newest
  // value being the one found.
  void Arg(const char* name, const char* value) {
    caldict_add_sort_string(user_.args, name, strdup(value), 1);
  }
  // A null id or name stays null in the record, which the tests use for calendars without a name
  // and for the sort order.
  static CBGroupCal* Cal(const char* calid, const char* name) {
    CBGroupCal* c = new_CBGroupCal();
    c->calid = calid != nullptr ? strdup(calid) : nullptr;
    c->displayName = name != nullptr ? strdup(name) : nullptr;
    return c;
  }

  CBUserStat user_ = {};
  ContextInfo* context_ = nullptr;
  int slot_ = -1;
  Document doc_;
  Element* form_ = nullptr;
};

// Uses EXPECT rather than ASSERT because a fatal assertion returns without a value and so can't
// stand in a function that returns one. The text is printed to show which entry failed.
array_t* Aces(std::initializer_list<const char*> texts) {
  array_t* list = array_new();
  for (const char* t : texts) {
    CALDB_ACE* ace = nullptr;
    EXPECT_EQ(acl_create_ace(t, &ace), 0) << t;
    array_append(list, ace);
  }
  return list;
}

}  // namespace

TEST_F(Forms, TheGroupEditorAndTheGroupViewGetEachCalendar) {
  CBGroup* g = new_CBGroup();
  g->displayName = strdup("Team <x>");
  g->originalDisplayName = strdup("Old");
  g->dayViewUnmerged = 1;
  array_append(g->calendars, Cal("b", "Bee"));
  array_append(g->calendars, Cal("a", nullptr));
  // The value sent is "yes", but the form gets "1": the argument's text isn't copied through.
  Arg("e_isNew", "yes");
  print_group_detail(g, &doc_, form_, slot_);
  EXPECT_EQ(AttrOf(form_, "e_isNew"), "1");
  EXPECT_EQ(AttrOf(form_, "e_originalDisplayName"), "Old");
  EXPECT_EQ(AttrOf(form_, "e_displayName"), "Team <x>");
  EXPECT_EQ(AttrOf(form_, "e_calDisplayName_0"), "Bee");
  EXPECT_EQ(AttrOf(form_, "e_calAddress_1"), "a");
  // A calendar without a name still gets its attribute, with an empty value, so the numbering of
  // names and addresses stays in step.
  EXPECT_EQ(AttrOf(form_, "e_calDisplayName_1"), "");
  EXPECT_EQ(AttrOf(form_, "e_tzid"), "");
  EXPECT_EQ(AttrOf(form_, "e_dayViewUnmerged"), "1");

  Element* view = doc_.createElement("form");
  print_groupview_detail(g, &doc_, view, slot_);
  // The group view describes a calendar twice, as a child element and as numbered attributes on
  // the form; both are checked here.
  ASSERT_EQ(view->childCount(), 2u);
  auto* entry = static_cast<Element*>(view->getFirstChild());
  EXPECT_EQ(entry->getNodeName().utf8(), "groupViewEntry");
  EXPECT_EQ(AttrOf(entry, "name"), "Bee");
  EXPECT_EQ(AttrOf(view, "e_groupEntry_1_calid"), "a");
  EXPECT_EQ(AttrOf(view, "e_groupEntry_0_name"), "Bee");

  // Calendars of a group sort by id, NULL records and ids first.
  array_append(g->calendars, Cal(nullptr, "none"));
  array_append(g->calendars, nullptr);
  // The comparison function has to cope with a null record as well as a null id, since both are in
  // the list now.
  array_qsort(g->calendars, sortCalGroupAlphaByAddr);
  EXPECT_EQ(array_elementat(g->calendars, 0), nullptr);
  EXPECT_EQ(static_cast<CBGroupCal*>(array_elementat(g->calendars, 1))->calid, nullptr);
  EXPECT_STREQ(static_cast<CBGroupCal*>(array_elementat(g->calendars, 2))->calid, "a");
  // The sort has put the null record first; it is taken out before the group is deleted.
  array_removeat(g->calendars, 0);
  delete_CBGroup(g);

  // An array rather than a literal, because the parser takes a non-const pointer.
  char entry_text[] = "cal$Name $x";
  CBGroupCal* parsed = parseCalEntryIntoCBGroupCal(entry_text);
  EXPECT_STREQ(parsed->calid, "cal");
  // Only the first "$" splits the entry; a later one belongs to the name.
  EXPECT_STREQ(parsed->displayName, "Name $x");
  // The parser must leave its input as it was, so the "$" may not stay overwritten with a
  // terminator.
  EXPECT_STREQ(entry_text, "cal$Name $x");
  delete_CBGroupCal(parsed);
}

// The answer is 1 only for exactly one "@" entry whose second field is "a". "@^c^r^g" has another
// second field, and two "@" entries give 0 even though one of them has "a". Whether the entry
// grants or denies makes no difference.
TEST_F(Forms, TheEverybodyEntryTest) {
  struct Row {
    const char* name;
    array_t* aces;
    int expected;
  } const rows[] = {
      {"one everybody entry for both", Aces({"alice^a^rw^g", "@^a^r^g", "bob^c^r^g"}), 1},
      {"everybody for components only", Aces({"alice^a^rw^g", "@^c^r^g", "bob^c^r^g"}), 0},
      {"two everybody entries", Aces({"@^a^r^g", "@^p^r^g"}), 0},
      {"a denied one counts too", Aces({"@^a^r^d"}), 1},
      {"none", Aces({}), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(hasOnlyOneEverybodyACLandItsAndAll(row.aces), row.expected);
    // The row is const and the call takes the address of a list pointer, so it gets a copy of that
    // pointer.
    array_t* list = row.aces;
    acl_misc_FreeACEList(&list);
  }
  EXPECT_EQ(hasOnlyOneEverybodyACLandItsAndAll(nullptr), 0);
}

TEST_F(Forms, TheCalendarEditorAndTheExportList) {
  // The record lives on the stack and its texts are literals, so it must not go to a function that
  // frees a whole calendar record. Only the lists are released, one by one.
  CALDB_CALPROPS props = {};
  props.calid = const_cast<char*>("alice:work");
  props.name = const_cast<char*>("Work");
  props.acl = Aces({"@^a^r^g", "bob^c^w^d"});
  array_t* owners = array_new();
  array_append(owners, const_cast<char*>("bob"));
  props.owners = owners;
  context_->freeBusy = 1;
  print_calendar_detail(&props, &doc_, form_, slot_);
  EXPECT_FALSE(Has(form_, "e_isNew"));
  EXPECT_EQ(AttrOf(form_, "e_newCalCalID"), "alice:work");
  // The short id is the part after the colon: "alice:work" gives "work". An id without a colon,
  // such as "alice" below, is used whole.
  EXPECT_EQ(AttrOf(form_, "e_shortCalID"), "work");
  EXPECT_EQ(AttrOf(form_, "e_displayName"), "Work");
  EXPECT_EQ(AttrOf(form_, "e_freebusy"), "1");
  EXPECT_EQ(AttrOf(form_, "e_description"), "");
  // A missing zone leaves the attribute out, whereas a missing description gives an empty one.
  EXPECT_FALSE(Has(form_, "e_tzid"));
  EXPECT_EQ(AttrOf(form_, "e_ACL"), "@^a^r^g;bob^c^w^d");
  EXPECT_EQ(AttrOf(form_, "e_otherowner_0"), "bob");
  // The list is passed by address, and the second print relies on props.acl being null from here
  // on: it expects no e_ACL.
  acl_misc_FreeACEList(&props.acl);
  array_delete(owners);

  Element* plain = doc_.createElement("form");
  props.calid = const_cast<char*>("alice");
  // The array was deleted above, so the pointer has to be cleared before the record is printed
  // again.
  props.owners = nullptr;
  print_calendar_detail(&props, &doc_, plain, slot_);
  EXPECT_EQ(AttrOf(plain, "e_shortCalID"), "alice");
  EXPECT_FALSE(Has(plain, "e_ACL"));

  array_t* ids = array_new();
  for (const char* id : {"a", "b", "c"}) array_append(ids, const_cast<char*>(id));
  Element* exports = doc_.createElement("form");
  print_exportlist_detail(ids, &doc_, exports, slot_);
  EXPECT_EQ(AttrOf(exports, "e_ExportCalid_0"), "a");
  EXPECT_EQ(AttrOf(exports, "e_ExportCalid_2"), "c");
  // Numbering starts at 0, so three ids end at 2.
  EXPECT_FALSE(Has(exports, "e_ExportCalid_3"));
  array_delete(ids);
}

TEST_F(Forms, AFramePageNamesItsFrameTabAndErrors) {
  snprintf(user_.baseURL, sizeof user_.baseURL, "http://h:1");
  snprintf(user_.hostBaseURL, sizeof user_.hostBaseURL, "http://h");
  snprintf(user_.view, sizeof user_.view, "main");
  snprintf(context_->view, sizeof context_->view, "change_timezone");
  _CALDICT* attrs = caldict_create();
  caldict_add_string(attrs, "field", strdup("e_start"), 1);
  // Added before the other error, which lets the test see the order in which they are printed.
  addError(&user_, "FIRST", nullptr);
  addError(&user_, "INVALID_STARTDATETIME", attrs);
  // Freed before the page is built, so the error needs its own copy of the field name that is
  // checked below.
  caldict_delete_all(attrs, free);
  Arg("tzid", "Europe/Berlin");

  // The tab is taken from the first source that has one: the argument, then the page's own tab,
  // then a default by view, which is 2 for "change_timezone" and 1 for "overview".
  struct Row {
    const char* name;
    const char* tab_arg;
    int context_tab;
    const char* view;
    const char* tab;
  } const rows[] = {
      {"the argument", "3", 4, "change_timezone", "3"},
      {"the page's tab", nullptr, 4, "change_timezone", "4"},
      {"the zone's tab", nullptr, 0, "change_timezone", "2"},
      {"any other view", nullptr, 0, "overview", "1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The argument stays in the dictionary between rows, so a row without one sets it to an empty
    // text, which must count as not given.
    Arg("tab", row.tab_arg != nullptr ? row.tab_arg : "");
    context_->tab = row.context_tab;
    snprintf(context_->view, sizeof context_->view, "%s", row.view);
    Element* calendar = doc_.createElement("calendar");
    EXPECT_EQ(xml_calendar_handler(&doc_, calendar, slot_), 0);
    EXPECT_EQ(AttrOf(calendar, "tab"), row.tab);
    // This comes from the user's view, which is "main", and not from the page's view that the row
    // sets.
    EXPECT_EQ(AttrOf(calendar, "view"), "main");
    EXPECT_EQ(AttrOf(calendar, "staticBaseURL"), "http://h:1");
    EXPECT_EQ(AttrOf(calendar, "commandBaseURL"), "http://h:1");
    EXPECT_FALSE(Has(calendar, "proxyURL"));
    EXPECT_EQ(context_->calendarElement, calendar);
    // The errors are printed newest first and aren't used up by printing, so every row finds both
    // again.
    ASSERT_EQ(calendar->childCount(), 2u);
    auto* newest = static_cast<Element*>(calendar->getFirstChild());
    EXPECT_EQ(AttrOf(newest, "type"), "INVALID_STARTDATETIME");
    EXPECT_EQ(AttrOf(newest, "field"), "e_start");
    EXPECT_EQ(AttrOf(static_cast<Element*>(calendar->getLastChild()), "type"), "FIRST");
  }
}
