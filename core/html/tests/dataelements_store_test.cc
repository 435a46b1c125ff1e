// The user context, export, group, event, task, form and options data elements over the
// real store and directory, each filling a template element of a page of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "calparser_tz.h"
#include "ovk_loginid.h"
#include "pageview_data.h"
#include "stylist_xsl.h"
#include "permit_env.h"
#include "permit_test_util.h"

namespace {

using namespace permittest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env(true));

using Args = std::vector<std::pair<const char*, const char*>>;

// Reads the properties, swaps the name and writes them back. The old string is freed first because
// the pointer is overwritten; a null name leaves the calendar without one.
void Rename(const char* calid, const char* name) {
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, calid, &c));
  free(c->name);
  c->name = name != nullptr ? strdup(name) : nullptr;
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
  caldb_FreeCalProps(&c);
}

// Builds a group member from heap copies of its strings. Without a name displayName stays null,
// which leaves the handler to find a name to show. The caller takes over the member; End deletes
// those reachable from the user.
CBGroupCal* Member(const char* calid, const char* name = nullptr) {
  CBGroupCal* m = new_CBGroupCal();
  m->calid = strdup(calid);
  m->displayName = name != nullptr ? strdup(name) : nullptr;
  return m;
}

// Sets the original and the shown name to the same text, as for a group that was not renamed in
// this request.
CBGroup* Group(const char* name, std::vector<const char*> calids) {
  CBGroup* g = new_CBGroup();
  g->originalDisplayName = strdup(name);
  g->displayName = strdup(name);
  for (const char* id : calids) array_append(g->calendars, Member(id));
  return g;
}

// SetUp starts a request as alice and TearDown ends the last one. A test that needs another login
// or a clean request per table row calls End and then Start. Start alone would overwrite the
// pointers to the slot, user and page still in use.
class DataElements : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(calparser_loadTimeZoneListFromFile(PERMIT_TIMEZONES_FILE), 0);
    ac_init();
    cal_html_context_init(calHTML_CBDataHolder, calHTML_CBDataHolder_Copy, nullptr, nullptr);
    init_attr_caches();
    // Only alice and carol are given a name through Rename. The calendars with an alice: prefix
    // are not, and the tests expect their id in its place.
    MakeCalendar("alice", "alice", "@@o^a^rwdsf^g;bob^a^r^g");
    Rename("alice", "Alice Archer");
    MakeCalendar("carol", "carol", "@@o^a^rwdsf^g");
    Rename("carol", "Carol's secret plans");
    MakeCalendar("alice:fb", "alice", "@@o^a^rwdsf^g;bob^c^f^g;bob^p^r^g");
    MakeCalendar("alice:props", "alice", "@@o^a^rwdsf^g;bob^p^r^g");
    MakeCalendar("alice:noname", "alice", "@@o^a^rwdsf^g");
  }
  static void TearDownTestSuite() { uninit_attr_caches(); }
  void SetUp() override { Start("alice"); }
  void TearDown() override { End(); }
  // Begins a request: takes a slot, fills a zeroed user and hangs it, with a new page context, on
  // the slot's holder. The default calendar has the same id as the login. Groups, subscriptions
  // and errors start out null.
  void Start(const char* login) {
    slot_ = GetFreeCBContext();
    ASSERT_GE(slot_, 0);
    session_ = NewSession(login, login);
    user_ = static_cast<CBUserStat*>(calloc(1, sizeof(CBUserStat)));
    snprintf(user_->login, sizeof user_->login, "%s", login);
    snprintf(user_->defaultCalid, sizeof user_->defaultCalid, "%s", login);
    strcpy(user_->baseURL, "http://cal.orvalen.test:8080");
    strcpy(user_->view, "new_event");
    strcpy(user_->date, "20260301T000000");
    // Points to a literal, so End must not free it, and does not.
    user_->sessionId = const_cast<char*>("SESSION");
    // Larger than 2147483647, the greatest signed 32-bit value, so the form data test would see a
    // negative number if the field were printed as signed.
    user_->crc = 4000000000u;
    // Stands for no session language; the user element then has no language attribute.
    user_->sessionLanguage = -1;
    user_->acstore = session_.get();
    user_->args = caldict_create_sort();
    caldict_add_string(user_->args, "tzid", strdup("Europe/Berlin"), 1);
    user_->prefs = caldict_create();
    holder_ = cal_html_GetContext(slot_);
    holder_->user = user_;
    holder_->context = calHTML_CBDataHolder();
    doc_ = std::make_unique<Document>();
    page_ = doc_->createElement("page");
    doc_->appendChild(page_);
  }
  // Undoes Start and frees what the test or a handler hung on the user. The slot is released
  // first, while the user and the document its page context may point into still exist.
  void End() {
    ReleaseCBContext(slot_);
    // The holder is used again by the next request on this slot and must not keep a pointer to the
    // freed user.
    holder_->user = nullptr;
    caldict_delete_all(user_->args, free);
    caldict_delete_all(user_->prefs, free);
    delete_Errors(user_->errors);
    // The elements are deleted one by one before the array that holds them.
    for (unsigned i = 0; i < array_count(user_->subscribed); ++i)
      delete_CBGroupCal(static_cast<CBGroupCal*>(array_elementat(user_->subscribed, i)));
    array_delete(user_->subscribed);
    for (unsigned i = 0; i < array_count(user_->groups); ++i)
      delete_CBGroup(static_cast<CBGroup*>(array_elementat(user_->groups, i)));
    array_delete(user_->groups);
    delete_CBGroup(user_->currentGroup);
    free(user_);
    doc_.reset();
  }
  // Adds heap copies, as End deletes the dictionary with free. It must follow Start, which creates
  // the dictionary.
  void SetArgs(const Args& args) {
    for (const auto& [n, v] : args) caldict_add_string(user_->args, n, strdup(v), 1);
  }
  // Overwrites the pointer to the array, so it is meant to be called once per Start; a second call
  // would lose the first list.
  void Subscribe(std::vector<const char*> calids) {
    user_->subscribed = array_new();
    for (const char* id : calids) array_append(user_->subscribed, Member(id));
  }
  // Attaches a new element to the page, runs the handler on it and expects 0. The handler's
  // results are then read from the returned element. Each call adds another element, so handlers
  // can run one after the other on one page.
  Element* Run(const char* name, int (*handler)(Document*, Node*, int),
               const Args& attrs = {}) {
    Element* e = doc_->createElement(name);
    for (const auto& [n, v] : attrs) e->setAttribute(n, v);
    page_->appendChild(e);
    EXPECT_EQ(handler(doc_.get(), e, slot_), 0);
    return e;
  }
  static std::string Attr(Element* e, const char* name) { return e->getAttribute(name).utf8(); }
  // Tells a missing attribute from an empty one, which Attr cannot do as both read as an empty
  // string.
  static bool Has(Element* e, const char* name) { return e->getAttributeNode(name) != nullptr; }
  static std::vector<Element*> Children(Element* e, const char* name) {
    std::vector<Element*> out;
    for (size_t i = 0; i < e->childCount(); i++)
      if (e->childAt(i)->getNodeName().utf8() == name) out.push_back(static_cast<Element*>(e->childAt(i)));
    return out;
  }
  // Gives the page context a calendar element, under which the user context test then finds the
  // error list. It belongs to the current document and context, so it has to be called after
  // Start.
  Element* Calendar() {
    Element* c = doc_->createElement("calendar");
    page_->appendChild(c);
    holder_->context->calendarElement = c;
    return c;
  }

  int slot_ = -1;
  Session session_;
  CBUserStat* user_ = nullptr;
  CBContextHolder* holder_ = nullptr;
  std::unique_ptr<Document> doc_;
  Element* page_ = nullptr;
};

}  // namespace

TEST_F(DataElements, TheUserContextListsSubscribedCalendarsWithTheUsersRights) {
  End();
  Start("bob");
  Element* calendar = Calendar();
  // Deliberately out of order, to show that the handler sorts by id. It mixes an id with no
  // calendar, a calendar bob may not read and three he may use in part.
  Subscribe({"gone", "carol", "alice", "alice:props", "alice:fb"});
  Element* ctx = Run("usrctx", xml_userctx_handler);
  ASSERT_EQ(Children(ctx, "user").size(), 1u);
  Element* who = Children(ctx, "user")[0];
  EXPECT_EQ(Attr(who, "name"), "bob");
  EXPECT_FALSE(Has(who, "language")) << "no session language";
  EXPECT_EQ(Attr(ctx, "selectedCalendar"), "bob");
  // Two of the subscribed calendars fail, yet there is one error list.
  ASSERT_EQ(Children(calendar, "DWPErrorList").size(), 1u);

  // Expected in sorted order. A calendar that cannot be used is still listed with its error, but
  // without a name: carol's entry has an empty printableName although the store holds one.
  struct Row {
    const char* calid;
    const char* error;
    const char* permission;
    const char* display;
    const char* name;
  } const rows[] = {
      {"alice", "", "NO_WRITE_PERMISSION", "", "Alice Archer"},
      {"alice:fb", "", "NO_WRITE_PERMISSION", "", "alice:fb"},
      {"alice:props", "", "NO_WRITE_PERMISSION", "NO_DISPLAY_PERMISSION", "alice:props"},
      {"carol", "CALENDAR_ACCESS_ERROR", "", "", ""},
      {"gone", "CALENDAR_DOES_NOT_EXIST_ERROR", "", "", ""},
  };
  std::vector<Element*> listed = Children(Children(ctx, "calendarList").at(0), "calID");
  // Fatal on a different count, since the loop below uses the same index for both lists.
  ASSERT_EQ(listed.size(), std::size(rows)) << "sorted by id, each listed";
  for (size_t i = 0; i < listed.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.calid);
    Element* e = listed[i];
    EXPECT_EQ(Attr(e, "name"), row.calid);
    EXPECT_EQ(Attr(e, "error"), row.error);
    EXPECT_EQ(Attr(e, "permission"), row.permission);
    EXPECT_EQ(Attr(e, "displaypermission"), row.display);
    EXPECT_EQ(Attr(e, "printableName"), row.name);
    EXPECT_FALSE(Has(e, "modtime")) << "browser caching is off";
  }
}

// The name of the selected calendar is shown only when the user may read it.
TEST_F(DataElements, TheSelectedCalendarsNameIsShownOnlyWhenReadable) {
  struct Row {
    const char* login;
    const char* calid;
    const char* name;
  } const rows[] = {
      {"alice", "alice", "Alice Archer"},
      {"bob", "alice", "Alice Archer"},
      {"alice", "carol", nullptr},
      {"bob", "carol", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.login) + " selects " + row.calid);
    End();
    Start(row.login);
    SetArgs({{"calid", row.calid}});
    Element* ctx = Run("usrctx", xml_userctx_handler);
    EXPECT_EQ(Attr(ctx, "selectedCalendar"), row.calid);
    if (row.name != nullptr) {
      EXPECT_EQ(Attr(ctx, "printableName"), row.name);
    } else {
      // The attribute must be missing altogether. carol does have a stored name, so a handler that
      // skipped the rights check would fail here.
      EXPECT_FALSE(Has(ctx, "printableName"));
    }
  }
}

TEST_F(DataElements, TheUserContextSelectsTheGroupOfTheRequest) {
  // A null group means that no group may be selected. A null calendar means that the selected
  // calendar is not checked in that row.
  struct Row {
    const char* name;
    Args args;
    const char* group;
    const char* calendar;
  } const rows[] = {
      {"a group written with ~ for blanks", {{"group", "Team~A"}}, "Team A", nullptr},
      {"an unknown group selects the default calendar, over a calid", {{"calid", "carol"}, {"group", "Nope"}},
       nullptr, "alice"},
      {"all calendars", {{"isAllGroup", "true"}}, "All", nullptr},
      {"nothing asked", {}, nullptr, "alice"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    End();
    Start("alice");
    SetArgs(row.args);
    user_->groups = array_new();
    // Team A is added before Home, so finding Home first below proves the sorting. Both groups are
    // listed whichever one is selected.
    array_append(user_->groups, Group("Team A", {"alice", "bob"}));
    array_append(user_->groups, Group("Home", {"alice:fb"}));
    Element* ctx = Run("usrctx", xml_userctx_handler);
    EXPECT_EQ(Attr(ctx, "selectedGroup"), row.group != nullptr ? row.group : "");
    // Attr gives an empty string for a missing attribute, so this line makes sure that no empty
    // selectedGroup was written.
    EXPECT_EQ(Has(ctx, "selectedGroup"), row.group != nullptr);
    if (row.calendar != nullptr) {
      EXPECT_EQ(Attr(ctx, "selectedCalendar"), row.calendar);
    }
    std::vector<Element*> groups = Children(ctx, "usergroup");
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(Attr(groups[0], "name"), "Home") << "sorted by name";
    EXPECT_EQ(Attr(groups[1], "members"), "alice,bob");
    EXPECT_EQ(Children(groups[1], "calID").size(), 2u);
    EXPECT_TRUE(Has(groups[1], "editCommand"));
  }
}

TEST_F(DataElements, AnExportListGivesOneChildPerCalendarInOrder) {
  // Reading stops at the first missing number: with 3 absent, number 4 is never reached. The ids
  // are unsorted, to show that the order comes from the numbers.
  SetArgs({{"e_ExportCalid_0", "b"}, {"e_ExportCalid_1", "a"}, {"e_ExportCalid_2", "c"},
           {"e_ExportCalid_4", "skipped"}});
  Element* e = Run("exportdata", xml_exportdata_handler);
  std::vector<std::string> ids;
  for (Element* c : Children(e, "exportcal")) ids.push_back(Attr(c, "calid"));
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "c"}));
}

TEST_F(DataElements, GroupDataNamesEveryMemberWithoutRevealingUnreadableNames) {
  // Member 4 is missing, so the list ends after 3 and alice:fb is left out.
  SetArgs({{"displayName", "Team"}, {"e_tzid", "Europe/Berlin"}, {"tzid", "Asia/Tokyo"},
           {"dayViewUnmerged", "0"}, {"e_calAddress_0", "alice"}, {"e_calAddress_1", "bob"},
           {"e_calDisplayName_1", "Bobby"}, {"e_calAddress_2", "carol"}, {"e_calAddress_3", "alice:noname"},
           {"e_calAddress_5", "alice:fb"}});
  Element* e = Run("groupdata", xml_groupdata_handler);
  EXPECT_EQ(Attr(e, "displayName"), "Team");
  // The two zones are joined with a semicolon, the e_tzid field first.
  EXPECT_EQ(Attr(e, "tzid"), "Europe/Berlin;Asia/Tokyo");
  EXPECT_EQ(Attr(e, "dayViewUnmerged"), "1") << "a dayViewUnmerged field sets the flag whatever its value";
  std::vector<std::string> shown;
  for (Element* c : Children(e, "groupcal"))
    shown.push_back(Attr(c, "calendarID") + ":" + Attr(c, "address") + ":" + Attr(c, "displayName"));
  // Each entry is index, address and shown name. alice gets her stored name, and bob the one sent
  // in the request. carol is not readable by alice and falls back to the id, as does alice:noname,
  // whose last entry reads as 3, alice:noname, alice:noname.
  EXPECT_EQ(shown, (std::vector<std::string>{"0:alice:Alice Archer", "1:bob:Bobby", "2:carol:carol",
                                             "3:alice:noname:alice:noname"}));
}

TEST_F(DataElements, GroupExpansionCopiesAnIndexedGroupOrStartsANewOne) {
  // The user has two groups, so 0 and 1 are the valid indexes. A null displayName means that the
  // new group has no name yet.
  struct Row {
    const char* name;
    Args args;
    const char* displayName;
    unsigned members;
    const char* error;
  } const rows[] = {
      {"an index in range copies the group with its members", {{"group_index", "1"}}, "Home", 1, ""},
      {"a negative index builds a new group", {{"group_index", "-1"}}, nullptr, 0, ""},
      {"an index past the end builds a new group", {{"group_index", "2"}}, nullptr, 0, ""},
      {"a new group under an existing name is recorded", {{"displayName", "Home"}, {"e_isNew", "1"}},
       "Home", 0, "NEWGROUP_EXISTING"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    End();
    Start("alice");
    SetArgs(row.args);
    user_->groups = array_new();
    // The index follows the order of adding, not the sorted order of the user context: 1 is Home,
    // with its one member.
    array_append(user_->groups, Group("Team A", {"alice", "bob"}));
    array_append(user_->groups, Group("Home", {"alice:fb"}));
    expand_group(slot_);
    // The group hangs on the page context, so it is examined before the next End releases the
    // slot.
    CBGroup* g = holder_->context->group;
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->displayName, row.displayName);
    EXPECT_EQ(array_count(g->calendars), row.members);
    // An existing name does not stop the expansion: the last row still gets its empty new group,
    // and the error is recorded on the user. A null error list is read as an empty type.
    EXPECT_EQ(std::string(user_->errors != nullptr ? user_->errors->type : ""), row.error);
  }
}

TEST_F(DataElements, EventAndTaskDataPrintTheDialogsComponents) {
  // The dialogs' components are placed straight into the page context, so the handlers print them
  // without anything being stored first.
  ContextInfo* c = holder_->context;
  c->events = array_new();
  CALDB_VEVENT* ev = caldb_NewEvent();
  ev->comp.uid = strdup("late");
  // Markup in the summary, to prove that the printer escapes it.
  ev->comp.summary = strdup("<b>late</b>");
  ev->comp.calid = strdup("alice");
  ev->comp.start = 1772404200;  // 2026-03-01 23:30 Berlin
  // Half an hour after 23:30, so the event ends exactly at local midnight.
  ev->end = ev->comp.start + 1800;
  array_append(c->events, ev);
  c->tasks = array_new();
  for (const char* uid : {"t1", "t2"}) {
    CALDB_VTODO* t = caldb_NewToDo();
    t->comp.uid = strdup(uid);
    t->comp.summary = strdup(uid);
    t->comp.calid = strdup("alice");
    array_append(c->tasks, t);
  }
  Element* event = Run("eventdata", xml_eventdata_handler);
  EXPECT_EQ(Attr(event, "allowPrivacy"), "true") << "the switch is on by default";
  Element* task = Run("taskdata", xml_taskdata_handler);
  EXPECT_EQ(Attr(task, "allowPrivacy"), "true");
  std::vector<std::string> uids;
  // Both tasks must come out, in the order in which they were added.
  for (Element* t : Children(task, "Task")) uids.push_back(Attr(t, "e_uid"));
  EXPECT_EQ(uids, (std::vector<std::string>{"t1", "t2"}));

  std::ostringstream out;
  // Checks the printed text, because the document itself holds the summary unescaped and would not
  // show whether the tag survives as markup.
  XMLPrinter(out).print(event);
  EXPECT_NE(out.str().find("late"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("<b>"), std::string::npos) << "a summary stays text";
}

TEST_F(DataElements, FormDataCarriesTheRequestsHiddenFields) {
  // want lists only the attributes that matter to the row, and others may be present. absent names
  // those that must not exist, not even empty.
  struct Row {
    const char* name;
    Args args;
    Args attrs;
    std::vector<std::pair<const char*, const char*>> want;
    std::vector<const char*> absent;
  } const rows[] = {
      {"group wins over calid", {{"group", "Team"}, {"calid", "bob"}}, {},
       {{"group", "Team"}, {"view", "formstuff"}, {"crc", "4000000000"}, {"id", "SESSION"},
        {"action", "http://cal.orvalen.test:8080/command.shtml"}, {"myaction", ""},
        {"i_tabswitch", "0"}, {"i_mainview", "new_event"}, {"i_subview", "new_event"},
        {"tzid", "Europe/Berlin"}, {"date", "20260301T000000"}},
       {"calid", "i_tab"}},
      {"neither: the login", {}, {}, {{"calid", "alice"}}, {"group"}},
      {"tab over i_tab", {{"tab", "3"}, {"i_tab", "2"}, {"prevView", "dayview"}}, {},
       {{"i_tab", "3"}, {"prevView", "dayview"}}, {}},
      {"the zone dialog's tab", {}, {{"type", "change_timezone"}}, {{"i_tab", "2"}}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh request per row, or the arguments of earlier rows would still be in the dictionary.
    End();
    Start("alice");
    SetArgs(row.args);
    // The last row passes no arguments: its tab comes from the type attribute of the template
    // element.
    Element* e = Run("formdata", xml_formdata_handler, row.attrs);
    for (const auto& [n, v] : row.want) EXPECT_EQ(Attr(e, n), v) << n;
    for (const char* n : row.absent) EXPECT_FALSE(Has(e, n)) << n;
  }
}

TEST_F(DataElements, OptionsDataFlagsTheErrorOfThePreviousRequest) {
  // Codes 4, 5 and 6 share one attribute with the values 1, 2 and 3. A null attribute means that
  // the code sets nothing. 01 is such a code, which shows that it is not read as the number 1.
  struct Row {
    const char* error;
    const char* attribute;
    const char* value;
  } const rows[] = {
      {"1", "sessionExpired", "1"},  {"2", "noValidCalendar", "1"}, {"3", "dateRangeError", "1"},
      {"4", "sourceFileError", "1"}, {"5", "sourceFileError", "2"}, {"6", "sourceFileError", "3"},
      {"7", nullptr, nullptr},       {"01", nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    End();
    Start("alice");
    SetArgs({{"error", row.error}});
    Element* e = Run("optionsdata", xml_optionsdata_handler);
    EXPECT_FALSE(Has(e, "allowNotification")) << "both switches are off by default";
    if (row.attribute != nullptr) {
      EXPECT_EQ(Attr(e, row.attribute), row.value);
    } else {
      // Not one attribute may be written, which also covers the names used by the other rows.
      EXPECT_EQ(e->getAttributes()->getLength(), 0u);
    }
  }
  // The handler picks up the changed setting without a new request. The setting is put back
  // afterwards because the configuration is shared with the tests that follow.
  Config().Set("ine.cancellation.enable", "yes");
  EXPECT_EQ(Attr(Run("optionsdata", xml_optionsdata_handler), "allowNotification"), "true");
  Config().Set("ine.cancellation.enable", "no");
}

// The event and task dialogs offer privacy only where the user's domain filters private
// components: east.example's own preference turns it off, whatever the configuration.
// Last of the file, as it primes hosted login ids.
TEST_F(DataElements, PrivacyOfferFollowsTheUsersDomainPreference) {
  permittest::Env* env = permittest::Env::current();
  // The head of an LDIF change record for the east domain, used both to add the preference and, at
  // the end, to delete that same value.
  const std::string domain = std::string("dn: dc=east,dc=example,") + ovktest::Slapd::kDcRoot +
                             "\nchangetype: modify\n";
  const std::string value = "ovkExtendedDomainPrefs: filterPrivateEvents=no\n";
  // Written before the hosted directory handle is created below, so the lookups through that
  // handle find the preference in place.
  ASSERT_EQ(0, env->slapd().Modify(domain + "add: ovkExtendedDomainPrefs\n" + value));
  env->config()
      .Set("service.virtualdomain.support", "yes")
      .Set("service.defaultdomain", "west.example")
      .Set("service.dcroot", ovktest::Slapd::kDcRoot)
      .Set("local.schemaversion", "1");
  // Login ids are primed once per process: this leaves them hosted for the tests after it.
  ASSERT_EQ(0, ovk_loginid_prime());
  // Kept so that the global handle can be put back. The hosted one is created only after the
  // settings above, which turn on virtual domains.
  ovkDirectory* plain = ovk_directory_get_pref_global();
  ovkDirectory* hosted = ovk_directory_new(3, 6, nullptr);
  ASSERT_NE(hosted, nullptr);
  ovk_directory_set_pref_global(hosted);
  struct Row {
    const char* name;
    const char* login;
    bool offered;
  } const rows[] = {
      {"a domain that does not filter", "alice@east.example", false},
      {"a domain without the preference", "erin@west.example", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only the login changes between rows; the slot, session and page stay those of alice's
    // request.
    snprintf(user_->login, sizeof user_->login, "%s", row.login);
    // The checks in the loop are not fatal, so a wrong row does not skip the restoring steps
    // below.
    EXPECT_EQ(Has(Run("eventdata", xml_eventdata_handler), "allowPrivacy"), row.offered);
    EXPECT_EQ(Has(Run("taskdata", xml_taskdata_handler), "allowPrivacy"), row.offered);
  }
  // The old handle goes back before the hosted one is freed, otherwise the global pointer would
  // refer to freed memory.
  ovk_directory_set_pref_global(plain);
  ovk_directory_free(&hosted);
  env->config().Set("service.virtualdomain.support", "no");
  // Takes out exactly the value added at the start, leaving the domain entry as it was.
  EXPECT_EQ(0, env->slapd().Modify(domain + "delete: ovkExtendedDomainPrefs\n" + value));
}
