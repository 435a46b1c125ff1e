// The calendar dialog rebuilt from the request over the real store and directory: the
// access list edited through "user_" fields, the forced entries, and the calendar data
// element with its privacy entries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "calacl.h"
#include "calparser_tz.h"
#include "pageview_data.h"
#include "stylist_xsl.h"
#include "permit_env.h"
#include "permit_test_util.h"

namespace {

using namespace permittest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env(true));

using Args = std::vector<std::pair<const char*, const char*>>;

struct Entry {
  std::string who;
  std::string rights;
  unsigned flags;
  bool operator==(const Entry& o) const { return who == o.who && rights == o.rights && flags == o.flags; }
};

std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << "{" << e.who << " " << e.rights << " 0x" << std::hex << e.flags << std::dec << "}";
}

// Scopes as flag sets: kAll covers the calendar's components and its properties, the two below
// only one of them. All three carry the grant bit, so none equals a denying entry.
constexpr unsigned kAll = ACL_ACE_GRANT | ACL_ACE_COMPONENTS | ACL_ACE_CALPROPS;
constexpr unsigned kComps = ACL_ACE_GRANT | ACL_ACE_COMPONENTS;
constexpr unsigned kProps = ACL_ACE_GRANT | ACL_ACE_CALPROPS;
// What every expanded list begins with.
const Entry kOwnerComps{"@@o", "wdeic", kComps};
const Entry kOwnerAll{"@@o", "rsf", kAll};

// One request at a time against a store shared by the whole suite. Start opens the request,
// SetArgs fills in its form fields, expand_calendar or Caldata runs the code under test, and End
// releases it. Tests that loop over rows call End and Start themselves, so each row begins with
// empty arguments and no recorded error.
class CalendarDialog : public ::testing::Test {
 protected:
  // Runs once for the suite, so the calendars written here, and changes a test makes to them, are
  // seen by the tests that follow. Bob may read alice's calendar; carol's list names only its
  // owner.
  static void SetUpTestSuite() {
    ASSERT_EQ(calparser_loadTimeZoneListFromFile(PERMIT_TIMEZONES_FILE), 0);
    ac_init();
    cal_html_context_init(calHTML_CBDataHolder, calHTML_CBDataHolder_Copy, nullptr, nullptr);
    init_attr_caches();
    MakeCalendar("alice", "alice", "@@o^a^rwdsf^g;bob^a^r^g");
    MakeCalendar("carol", "carol", "@@o^a^rwdsf^g");
  }
  static void TearDownTestSuite() { uninit_attr_caches(); }
  void SetUp() override { Start("alice"); }
  void TearDown() override { End(); }
  // Builds the state a handler finds when a request arrives: a slot, a session, the user record
  // and an empty page. It must not run while a request is still open, as it overwrites slot_ and
  // user_ without releasing them.
  void Start(const char* login) {
    slot_ = GetFreeCBContext();
    ASSERT_GE(slot_, 0);
    session_ = NewSession(login, login);
    // Zeroed memory leaves the pointers not set below, such as errors and groups, null. It comes
    // from calloc because End gives it back with free.
    user_ = static_cast<CBUserStat*>(calloc(1, sizeof(CBUserStat)));
    snprintf(user_->login, sizeof user_->login, "%s", login);
    snprintf(user_->defaultCalid, sizeof user_->defaultCalid, "%s", login);
    strcpy(user_->baseURL, "http://cal.orvalen.test:8080");
    user_->sessionLanguage = -1;
    // Borrowed from session_, which has to live as long as the user record; End frees the record
    // but not this pointer.
    user_->acstore = session_.get();
    user_->args = caldict_create_sort();
    user_->prefs = caldict_create();
    holder_ = cal_html_GetContext(slot_);
    holder_->user = user_;
    holder_->context = calHTML_CBDataHolder();
    doc_ = std::make_unique<Document>();
    page_ = doc_->createElement("page");
    doc_->appendChild(page_);
  }
  // Counterpart of Start. The slot is released while its user is still set, then the holder's
  // pointer is cleared before the record is freed, so the holder keeps no dangling one. After
  // this, page_ points into a deleted document until Start runs again.
  void End() {
    ReleaseCBContext(slot_);
    holder_->user = nullptr;
    caldict_delete_all(user_->args, free);
    caldict_delete_all(user_->prefs, free);
    delete_Errors(user_->errors);
    free(user_);
    doc_.reset();
  }
  void SetArgs(const Args& args) {
    // The values are duplicated because End deletes the dictionary with free, which must not be
    // given a string literal.
    for (const auto& [n, v] : args) caldict_add_string(user_->args, n, strdup(v), 1);
  }
  // Null when the user may not read the calendar asked for.
  CALDB_CALPROPS* Props() { return holder_->context->calprops; }
  std::vector<Entry> Acl() {
    std::vector<Entry> out;
    for (unsigned i = 0; Props() != nullptr && i < array_count(Props()->acl); ++i) {
      auto* a = static_cast<CALDB_ACE*>(array_elementat(Props()->acl, i));
      out.push_back({a->who, a->rights != nullptr ? a->rights : "", a->flags});
    }
    return out;
  }
  Element* Caldata() {
    Element* e = doc_->createElement("caldata");
    page_->appendChild(e);
    EXPECT_EQ(xml_caldata_handler(doc_.get(), e, slot_), 0);
    return e;
  }
  static std::string Attr(Element* e, const char* name) { return e->getAttribute(name).utf8(); }
  static bool Has(Element* e, const char* name) { return e->getAttributeNode(name) != nullptr; }
  static std::vector<Element*> Children(Element* e, const char* name) {
    std::vector<Element*> out;
    for (size_t i = 0; i < e->childCount(); i++)
      if (e->childAt(i)->getNodeName().utf8() == name) out.push_back(static_cast<Element*>(e->childAt(i)));
    return out;
  }
  std::string ErrorType() { return user_->errors != nullptr && user_->errors->type ? user_->errors->type : ""; }

  int slot_ = -1;
  Session session_;
  CBUserStat* user_ = nullptr;
  CBContextHolder* holder_ = nullptr;
  std::unique_ptr<Document> doc_;
  Element* page_ = nullptr;
};

}  // namespace

// The field name carries the principal after the number, the value a code of right and scope: RA
// gives pat "r" for everything, DCo gives "d" for components. In both rows where a named principal
// gets a components-only entry, an "r" entry for properties closes the list. The owner entries are
// the forced pair, so the "@@o^a^r^d" in the text is gone.
TEST_F(CalendarDialog, TheAccessListIsBuiltFromTheUserFieldsAndForced) {
  struct Row {
    const char* name;
    Args args;
    int exists;
    std::vector<Entry> acl;
  } const rows[] = {
      {"read then delete for one principal: two entries, one for components only",
       {{"newCalCalID", "alice:new"}, {"user_0_pat", "RA"}, {"user_1_pat", "DCo"}},
       0,
       {kOwnerComps, kOwnerAll, {"@", "", kAll}, {"pat", "r", kAll}, {"pat", "d", kComps},
        {"pat", "r", kProps}}},
      {"a code without a right makes an empty entry and no reading entry",
       {{"newCalCalID", "alice:new"}, {"user_0_pat", "RCa"}},
       0,
       {kOwnerComps, kOwnerAll, {"@", "", kAll}, {"pat", "", kAll}}},
      {"an entry text and a properties-only entry: the latter is dropped",
       {{"newCalCalID", "alice:new"}, {"e_ACL", "@@o^a^r^d;sam^c^w^g;sam^p^r^g;@^a^^g"}},
       0,
       {kOwnerComps, kOwnerAll, {"sam", "w", kComps}, {"@", "", kAll}, {"sam", "r", kProps}}},
      {"the stored calendar, its rights reset by the sharing tab",
       {{"calendarID", "alice"}, {"anyone_0", "x"}},
       1,
       {kOwnerComps, kOwnerAll, {"bob", "", kAll}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // SetUp has already opened a request, so it is closed first; arguments left from one row would
    // otherwise add entries to the next.
    End();
    Start("alice");
    SetArgs(row.args);
    EXPECT_EQ(expand_calendar(slot_), row.exists);
    EXPECT_EQ(Acl(), row.acl);
  }
}

// With e_isNew the id clash is an error and the list is built from defaults; without it the same
// id simply opens the stored calendar. expand_calendar returns 1 both times, so the return value
// does not tell the cases apart.
TEST_F(CalendarDialog, ANewCalendarUnderAnExistingIdIsRecordedAndShowsTheDefaults) {
  SetArgs({{"newCalCalID", "alice"}, {"e_isNew", "1"}});
  EXPECT_EQ(expand_calendar(slot_), 1);
  EXPECT_EQ(ErrorType(), "NEWCAL_EXISTING");
  ASSERT_NE(Props(), nullptr);
  EXPECT_STREQ(Props()->primaryowner, "alice");
  for (const Entry& e : Acl()) EXPECT_NE(e.who, "bob") << "the stored list is not used";
  // The recorded error lives in the user record, so the second half needs a new request before it
  // can expect none.
  End();
  Start("alice");
  SetArgs({{"newCalCalID", "alice"}});
  EXPECT_EQ(expand_calendar(slot_), 1);
  EXPECT_EQ(ErrorType(), "");
  EXPECT_EQ(Acl()[2], (Entry{"bob", "r", kAll})) << "the stored entries";
}

// The "@@o" entries are forced in lower case, as the check reads them, and a "user_" field
// for a principal without an entry makes a granting one: the owners the form names and the
// user it gives read rights get what the entries say, and nobody else does.
TEST_F(CalendarDialog, ForcedAndFormEntriesGrantWhatTheySay) {
  // Bob has no entry under his own name: he is matched through "@@o" as another owner. Dan's RA
  // gives "r" in both scopes and no "w", and carol appears nowhere, which gives the rows their
  // granted and denied results.
  SetArgs({{"newCalCalID", "alice:team"}, {"e_otherowner_0", "bob"}, {"user_0_dan", "RA"}});
  expand_calendar(slot_);
  ASSERT_NE(Props(), nullptr);
  struct Row {
    const char* login;
    uint32_t right;
    int scope;
    int want;
  } const rows[] = {
      {"bob", ACL_RIGHT_WRITE, ACL_SCOPE_COMPONENTS, ACL_ACCESS_GRANTED},
      {"bob", ACL_RIGHT_DELETE, ACL_SCOPE_COMPONENTS, ACL_ACCESS_GRANTED},
      {"bob", ACL_RIGHT_AOB_INVITE, ACL_SCOPE_COMPONENTS, ACL_ACCESS_GRANTED},
      {"bob", ACL_RIGHT_READ, ACL_SCOPE_CALPROPS, ACL_ACCESS_GRANTED},
      {"bob", ACL_RIGHT_FREEBUSY, ACL_SCOPE_COMPONENTS, ACL_ACCESS_GRANTED},
      {"dan", ACL_RIGHT_READ, ACL_SCOPE_COMPONENTS, ACL_ACCESS_GRANTED},
      {"dan", ACL_RIGHT_READ, ACL_SCOPE_CALPROPS, ACL_ACCESS_GRANTED},
      {"dan", ACL_RIGHT_WRITE, ACL_SCOPE_COMPONENTS, ACL_ACCESS_DENIED},
      {"carol", ACL_RIGHT_READ, ACL_SCOPE_COMPONENTS, ACL_ACCESS_DENIED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.login) + " " + std::to_string(row.right));
    EXPECT_EQ(acl_checkaccess(Props(), row.login, nullptr, row.right, row.scope, 0), row.want);
  }
  for (const Entry& e : Acl())
    for (char c : e.rights) EXPECT_TRUE(islower(static_cast<unsigned char>(c))) << e;
}

// A principal is written into the list's text form ("^" and ";" separate it): a name
// holding either adds no entry, so the carried-over list gains none.
TEST_F(CalendarDialog, AUserFieldCannotInjectEntries) {
  // Everything after "user_0_" is the principal, so the first name, once written as text, would
  // read as a full grant for eve plus the start of a second entry. A name with a blank is refused
  // as well. The one field left, dan's, accounts for both dan entries expected below.
  SetArgs({{"newCalCalID", "alice:team"},
           {"user_0_eve^a^rwdsf^g;mallory", "RA"},
           {"user_1_x;@^a^rwd^g", "MCo"},
           {"user_2_sp ace", "RA"},
           {"user_3_dan", "RA"}});
  expand_calendar(slot_);
  std::vector<std::string> whos;
  for (const Entry& e : Acl()) whos.push_back(e.who);
  EXPECT_EQ(whos, (std::vector<std::string>{"@@o", "@@o", "@", "dan", "dan"}));
  Element* form = doc_->createElement("formdata");
  // Writes the list out as the form's e_ACL text and parses it back: a separator that had slipped
  // into a name would split its entry and change the count.
  print_calendar_detail(Props(), doc_.get(), form, slot_);
  array_t* reparsed = acl_get_ace_list_from_string(Attr(form, "e_ACL").c_str());
  EXPECT_EQ(array_count(reparsed), Acl().size());
  acl_misc_FreeACEList(&reparsed);
}

TEST_F(CalendarDialog, TheCalendarDataOfAReadableCalendar) {
  SetArgs({{"calendarID", "alice"}, {"tzid", "Europe/Berlin"}});
  Element* e = Caldata();
  EXPECT_FALSE(Has(e, "e_isNew"));
  EXPECT_EQ(Attr(e, "e_writeAccessAllowed"), "true");
  EXPECT_EQ(Attr(e, "newCalCalID"), "alice");
  EXPECT_EQ(Attr(e, "shortCalID"), "alice");
  EXPECT_EQ(Attr(e, "e_isDefaultCalendar"), "true");
  EXPECT_EQ(Attr(e, "domain"), "orvalen.test");
  EXPECT_EQ(Attr(e, "viewCommand"),
            "http://cal.orvalen.test:8080/command.shtml?view=overview&calid=alice&tzid=Europe%2FBerlin"
            "&security=1");
  std::vector<std::string> shown;
  for (Element* p : Children(e, "privacyEntry"))
    shown.push_back(Attr(p, "type") + ":" + Attr(p, "name") + ":" + Attr(p, "read"));
  EXPECT_EQ(shown, (std::vector<std::string>{"otherOwners:Other Owners:1", "person:bob:1",
                                             "anyone:@:0"}));
}

TEST_F(CalendarDialog, BobSeesAlicesCalendarButMayNotChangeIt) {
  End();
  Start("bob");
  SetArgs({{"calendarID", "alice"}});
  Element* e = Caldata();
  EXPECT_EQ(Attr(e, "e_writeAccessAllowed"), "false");
  EXPECT_EQ(Attr(e, "newCalCalID"), "alice");
  EXPECT_EQ(Attr(e, "e_isDefaultCalendar"), "false");
  EXPECT_TRUE(Has(e, "viewCommand"));
}

// Carol's calendar grants alice nothing: neither its name nor its list reaches her page.
TEST_F(CalendarDialog, AnUnreadableCalendarShowsNothingOfIt) {
  // The stored calendar gets a name of its own first, so a missing displayName cannot be due to an
  // empty one. The new name stays in the suite's store.
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "carol", &c));
  free(c->name);
  c->name = strdup("Carol's secret plans");
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
  caldb_FreeCalProps(&c);
  SetArgs({{"calendarID", "carol"}});
  Element* e = Caldata();
  EXPECT_EQ(Props(), nullptr);
  EXPECT_EQ(Attr(e, "e_writeAccessAllowed"), "false");
  EXPECT_FALSE(Has(e, "displayName"));
  EXPECT_FALSE(Has(e, "newCalCalID"));
  EXPECT_TRUE(Children(e, "privacyEntry").empty());
}

// entryIdentifier is the entry's place in the completed list. In the first row the lone "@" at 1
// is removed, cal1 keeps 0 and 1, the default pair takes 2 and 3 and the owner entry follows at 4,
// so the merged rows show 0, 2 and 4. The read and write entries of cal1 join as 00101.
TEST_F(CalendarDialog, PrivacyEntriesAreMergedByName) {
  struct Row {
    const char* name;
    const char* acl;
    std::vector<std::string> want;  // type:name:entry:rights flags (F S R D W)
  } const rows[] = {
      {"one person's entries merged, a lone everybody entry replaced by the default pair",
       "cal1^c^r^g;@^a^r^g;cal1^c^w^g",
       {"otherOwners:Other Owners:4:11111", "person:cal1:0:00101", "anyone:@:2:00000"}},
      {"a properties-only entry adds no rights", "cal1^c^r^g;cal1^p^w^g",
       {"otherOwners:Other Owners:4:11111", "person:cal1:0:00100", "anyone:@:2:00000"}},
      {"three everybody entries of the three kinds are kept", "@^a^f^g;@^c^r^g;@^p^r^g",
       {"otherOwners:Other Owners:3:11111", "anyone:@:0:10100"}},
      {"a denying owner entry clears the rights it names", "@@o^c^d^d",
       {"otherOwners:Other Owners:3:11101", "anyone:@:1:00000"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    End();
    Start("alice");
    SetArgs({{"calendarID", "alice"}});
    CALDB_CALPROPS* props = nullptr;
    ASSERT_EQ(0, caldb_NewCalProps(nullptr, "alice", &props));
    acl_misc_reset_ACL(row.acl, &props->acl);
    // Put in place after Start, which replaces the context, and before Caldata, so the handler
    // works on this list instead of the stored one. The context holds the record from here on; the
    // test does not free it.
    holder_->context->calprops = props;
    std::vector<std::string> shown;
    for (Element* p : Children(Caldata(), "privacyEntry")) {
      std::string flags;
      for (const char* f : {"availability", "schedule", "read", "delete", "modify"}) flags += Attr(p, f);
      shown.push_back(Attr(p, "type") + ":" + Attr(p, "name") + ":" + Attr(p, "entryIdentifier") + ":" +
                      flags);
    }
    EXPECT_EQ(shown, row.want);
  }
}

TEST_F(CalendarDialog, DomainSwitchesShapeTheEverybodyAndDomainEntries) {
  struct Row {
    const char* name;
    const char* anyone;
    const char* domain;
    std::vector<std::string> types;
  } const rows[] = {
      {"defaults: everybody on, domain off", nullptr, nullptr, {"otherOwners", "person", "anyone"}},
      {"everybody off", "no", nullptr, {"otherOwners", "person"}},
      {"domain on", nullptr, "yes", {"otherOwners", "person", "anyone", "domain"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.anyone != nullptr) Config().Set("ui.allow.anyone", row.anyone);
    if (row.domain != nullptr) Config().Set("ui.allow.domain", row.domain);
    End();
    Start("alice");
    SetArgs({{"calendarID", "alice"}});
    std::vector<std::string> types;
    for (Element* p : Children(Caldata(), "privacyEntry")) types.push_back(Attr(p, "type"));
    EXPECT_EQ(types, row.types);
    // The configuration outlives the request, so the defaults are put back for the next row and
    // for later tests.
    Config().Set("ui.allow.anyone", "yes").Set("ui.allow.domain", "no");
  }
}

TEST_F(CalendarDialog, AHostileNameAndDescriptionStayText) {
  SetArgs({{"newCalCalID", "alice:x&y"},
           {"displayName", "<script>alert(1)</script>"},
           {"description", "a\" onmouseover=\"alert(2)"}});
  // Switched on only around the handler: even when HTML rendering is allowed, the name has to
  // reach the tree as plain text.
  Config().Set("service.http.renderhtml", "yes");
  Element* e = Caldata();
  Config().Set("service.http.renderhtml", "no");
  EXPECT_EQ(Attr(e, "displayName"), "<script>alert(1)</script>") << "kept as text in the tree";
  EXPECT_EQ(Attr(e, "newCalCalID"), "alice:x&y");
  // Escaping is the printer's work, so the printed form is checked apart from the tree. The
  // escaped tag must be present as well as the literal one absent, since a dropped name would
  // satisfy the second alone.
  std::ostringstream out;
  XMLPrinter(out).print(doc_.get());
  std::string xml = out.str();
  EXPECT_EQ(xml.find("<script>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("&lt;script&gt;"), std::string::npos) << xml;
  EXPECT_NE(xml.find("x&amp;y"), std::string::npos) << xml;
}

// Result 1 means the dialog is shown again: the view becomes the type plus ":main" and the state
// 1. Result 0 leaves the view and state set below, "calendars" and 2, as they were.
TEST_F(CalendarDialog, TheEveryTimeStepShowsADialogWithAnErrorAgain) {
  struct Row {
    const char* name;
    Args args;
    int result;
    const char* view;
  } const rows[] = {
      {"a new calendar under an existing id", {{"type", "new_cal"}, {"newCalCalID", "alice"}, {"e_isNew", "1"}},
       1, "new_cal:main"},
      {"the stored calendar", {{"type", "new_cal"}, {"newCalCalID", "alice"}}, 0, "calendars"},
      {"a new group under an existing name", {{"type", "new_group"}, {"displayName", "Home"}, {"e_isNew", "1"}},
       1, "new_group:main"},
      {"a new group", {{"type", "new_group"}, {"displayName", "Work"}, {"e_isNew", "1"}}, 0, "calendars"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    End();
    Start("alice");
    SetArgs(row.args);
    user_->groups = array_new();
    CBGroup* home = new_CBGroup();
    home->displayName = strdup("Home");
    array_append(user_->groups, home);
    strcpy(holder_->context->view, "calendars");
    holder_->state = 2;
    form_command_context form{};
    EXPECT_EQ(EveryTime_FormHandling_Function(slot_, &form), row.result);
    EXPECT_EQ(form.formResult, row.result);
    EXPECT_EQ(holder_->state, row.result == 1 ? 1 : 2);
    EXPECT_STREQ(holder_->context->view, row.view);
    if (row.result == 0) {
      EXPECT_TRUE(form.calprops != nullptr || form.group != nullptr) << "the dialog's object is handed on";
    }
    // End does not release groups, so the row frees the group and the array itself and clears the
    // pointer.
    delete_CBGroup(home);
    array_delete(user_->groups);
    user_->groups = nullptr;
  }
}
