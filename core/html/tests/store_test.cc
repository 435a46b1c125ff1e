// Page utilities that read calendars through the access layer, over a real store in a
// temporary directory: the modification checksum of the shown calendars and the further
// zones of the group view.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "acstore.h"
#include "busytime.h"
#include "calacl.h"
#include "caldb.h"
#include "calparser_tz.h"
#include "ovk_testsupport.h"
#include "pageview_calendars.h"
#include "plugin_dir.h"
#include "test_config.h"
#include "zrapi.h"

namespace {

// Stores one calendar whose owner and name are both its id. A null tzid leaves the zone unset, and
// an empty list leaves acl null, because the array is only made with the first entry. The strings
// are heap copies that belong to the record, and caldb_FreeCalProps releases it at the end. An
// ASSERT that fails here leaves only this helper; the caller goes on with its next line.
void WriteCalendar(const char* calid, const char* tzid, std::initializer_list<const char*> aces) {
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(0, caldb_NewCalProps(nullptr, calid, &c));
  c->primaryowner = strdup(calid);
  c->name = strdup(calid);
  if (tzid != nullptr) c->tzid = strdup(tzid);
  for (const char* text : aces) {
    CALDB_ACE* ace = nullptr;
    ASSERT_EQ(0, acl_create_ace(text, &ace));
    if (c->acl == nullptr) c->acl = array_new();
    array_append(c->acl, ace);
  }
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
  caldb_FreeCalProps(&c);
}

// alice's own calendar; bob's, whose free/busy alone everybody sees; two that anybody
// may read, in Paris; one that anybody may read among three access entries.
class StoreEnvironment : public ::testing::Environment {
 public:
  // The order matters: the database directory and the settings that name it come before the
  // plugins are loaded and the database is opened, and the calendars can be written only once the
  // database is open.
  void SetUp() override {
    dir_ = std::make_unique<ovktest::TempDir>("pageview-store");
    mkdir(dir_->file("db").c_str(), 0700);
    config_.Set("local.instancedir", dir_->path())
        .Set("caldb.berkeleydb.homedir.path", dir_->file("db"))
        .Set("caldb.serveralarms", "no");
    plugins_ = std::make_unique<ovktest::PluginDir>("pageview-plugins");
    plugins_->Copy(PAGEVIEW_STORE_MODULE, "zrledger.so");
    ASSERT_EQ(NS_OK, zrapi_init(plugins_->path().c_str()));
    ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
    ASSERT_EQ(0, caldb_OpenDB(0, 0, nullptr, nullptr));
    ASSERT_EQ(calparser_loadTimeZoneListFromFile(PAGEVIEW_TIMEZONES_FILE), 0);
    WriteCalendar("alice", nullptr, {});
    WriteCalendar("bob", "Asia/Tokyo", {"@^a^sf^g"});
    WriteCalendar("paris", "Europe/Paris", {"@^a^r^g"});
    WriteCalendar("paris2", "Europe/Paris", {"@^a^r^g"});
    WriteCalendar("three", nullptr, {"@^a^r^g", "alice^c^w^g", "carol^p^r^g"});
    cal_html_context_init(calHTML_CBDataHolder, calHTML_CBDataHolder_Copy, nullptr, nullptr);
  }
  // The database is closed before the plugin layer goes, and the two temporary directories are
  // dropped last, after the code that works in them has shut down.
  void TearDown() override {
    caldb_CloseDB(nullptr);
    zrapi_uninit();
    plugins_.reset();
    dir_.reset();
  }

 private:
  ovktest::TestConfig config_;
  std::unique_ptr<ovktest::TempDir> dir_;
  std::unique_ptr<ovktest::PluginDir> plugins_;
};

// googletest takes ownership of the environment, so nothing here deletes it. Initialising a
// namespace-scope variable registers it before the tests run.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new StoreEnvironment);

class StorePages : public testing::Test {
 protected:
  // Gives the test a free slot whose holder points at the fixture's own user_, with alice as both
  // login and default calendar. Functions that take only a slot number reach the user, the
  // arguments and the store through it.
  void SetUp() override {
    slot_ = GetFreeCBContext();
    CBContextHolder* h = cal_html_GetContext(slot_);
    h->user = &user_;
    h->context = calHTML_CBDataHolder();
    snprintf(user_.login, sizeof user_.login, "alice");
    snprintf(user_.defaultCalid, sizeof user_.defaultCalid, "alice");
    store_ = acstore_new("alice", "alice", 0, nullptr, nullptr, nullptr, 0, nullptr);
    user_.acstore = store_;
    user_.args = caldict_create_sort();
  }
  // The slot still refers to user_ while its preferences, arguments and store are released, so it
  // is given back last. The arguments are released with free, which is why Calids stores a strdup
  // copy.
  void TearDown() override {
    cal_UnloadUserPrefs(&user_);
    caldict_delete_all(user_.args, free);
    acstore_delete(store_);
    ReleaseCBContext(slot_);
  }
  // Sets the request's calendar list, with ids separated by semicolons. A test may call it again
  // and counts on the new list taking the place of the old one.
  void Calids(const char* calids) {
    caldict_add_sort_string(user_.args, "calid", strdup(calids), 1);
  }

  CBUserStat user_ = {};
  ac_store* store_ = nullptr;
  int slot_ = -1;
};

}  // namespace

TEST_F(StorePages, TheModificationChecksumCountsOnlyCalendarsTheUserMayRead) {
  Calids("alice");
  unsigned own = 0;
  GetCRC(slot_, &own);
  EXPECT_NE(own, 0u);
  Calids("alice;bob");
  // Starts at 1 so that a call which wrote nothing would not pass for an equal checksum.
  unsigned with_bob = 1;
  GetCRC(slot_, &with_bob);
  EXPECT_EQ(with_bob, own) << "bob's calendar, whose properties alice may not read";
  // Everybody may read paris, so its modification time has to move the checksum away from the
  // value for alice alone.
  Calids("alice;paris");
  unsigned with_paris = 0;
  GetCRC(slot_, &with_paris);
  EXPECT_NE(with_paris, own);
}

TEST_F(StorePages, FurtherZonesAreTheShownCalendarsOtherZonesOnce) {
  Document doc;
  Element* e = doc.createElement("availabilitylist");
  doc.appendChild(e);
  char utc[] = "UTC";
  // alice has no zone and the two others share Europe/Paris, so with UTC as the user's zone
  // exactly one name is left.
  Calids("alice;paris;paris2");
  array_t* zones = nullptr;
  EXPECT_EQ(print_additional_tzs(&doc, e, utc, &zones, slot_), 1);
  ASSERT_EQ(array_count(zones), 1u);
  EXPECT_STREQ(static_cast<const char*>(array_elementat(zones, 0)), "Europe/Paris");
  // The second half passes the same variable and expects null in it, so the first result has to be
  // released and cleared here.
  array_free_and_destroy(&zones);
  Node* list = e->getFirstChild();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->getNodeName().utf8(), "AdditionalTZs");
  ASSERT_EQ(list->childCount(), 1u);
  EXPECT_EQ(static_cast<Element*>(list->getFirstChild())->getAttribute("name").utf8(),
            "Europe/Paris");

  // The calendar list is still the one set above. With Paris as the user's zone both Paris
  // calendars drop out: the call still returns 1, but makes no array and adds no child element.
  Element* own = doc.createElement("availabilitylist");
  char paris[] = "Europe/Paris";
  EXPECT_EQ(print_additional_tzs(&doc, own, paris, &zones, slot_), 1);
  EXPECT_EQ(zones, nullptr) << "calendars in the user's own zone or without one";
  EXPECT_FALSE(own->hasChildNodes());

  EXPECT_EQ(checkAccess("paris", &user_, ACL_RIGHT_READ, nullptr), 1);
  // bob's entry grants free/busy only, which does not count as the read right. An id that is not
  // in the store gives the same 0.
  EXPECT_EQ(checkAccess("bob", &user_, ACL_RIGHT_READ, nullptr), 0);
  EXPECT_EQ(checkAccess("nosuch", &user_, ACL_RIGHT_READ, nullptr), 0);
}

TEST_F(StorePages, TheCalendarEditCommandCarriesTheAccessEntries) {
  snprintf(user_.baseURL, sizeof user_.baseURL, "http://h");
  // In the expected texts %5E is an encoded ^ and %3B the encoded semicolon between entries. For
  // "three" the stored entries come first, in their order, followed by two more for @: one for c
  // with empty rights and one for p with r. The ampersands at both ends make the search match the
  // whole value and not a part of a longer list.
  struct Row {
    const char* name;
    const char* calid;
    const char* format;
    const char* acl;  // nullptr: no "&e_ACL="
  } const rows[] = {
      {"three entries, one everybody entry for both", "three", "",
       "&e_ACL=@%5Ea%5Er%5Eg%3Balice%5Ec%5Ew%5Eg%3Bcarol%5Ep%5Er%5Eg"
       "%3B@%5Ec%5E%5Eg%3B@%5Ep%5Er%5Eg&"},
      {"one entry", "paris", "", "&e_ACL=@%5Ea%5Er%5Eg&"},
      {"the compact form", "three", "optimize", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document doc;
    Element* e = doc.createElement("calgroup");
    doc.appendChild(e);
    if (row.format[0] != '\0') e->setAttribute("format", row.format);
    CBGroupCal* cal = new_CBGroupCal();
    cal->calid = strdup(row.calid);
    outputGroupCal(cal, &doc, e, slot_);
    ASSERT_EQ(e->childCount(), 1u);
    std::string edit = static_cast<Element*>(e->getFirstChild())->getAttribute("editCommand").utf8();
    // rfind with position 0 can match only at the very start, so this checks a prefix.
    EXPECT_EQ(edit.rfind(std::string("http://h/command.shtml?&newCalCalID=") + row.calid + "&tzid=",
                         0),
              0u)
        << "without a calendar editor the query begins with the id: " << edit;
    if (row.acl != nullptr)
      EXPECT_NE(edit.find(row.acl), std::string::npos) << edit;
    else
      EXPECT_EQ(edit.find("e_ACL"), std::string::npos) << edit;
    delete_CBGroupCal(cal);
  }
}

TEST_F(StorePages, DuplicateEventsKeepTheCopyOfTheUsersOwnCalendar) {
  // Both events of a row get the uid "same", so only the summary and the calendar tell the copies
  // apart.
  auto event = [](const char* calid, const char* summary) {
    CALDB_VEVENT* e = caldb_NewEvent();
    e->comp.uid = strdup("same");
    e->comp.summary = summary != nullptr ? strdup(summary) : nullptr;
    e->comp.calid = strdup(calid);
    return e;
  };
  struct Row {
    const char* name;
    const char* first;
    const char* second;
    const char* second_summary;
    unsigned kept;
    const char* kept_calid;
  } const rows[] = {
      {"the user's copy takes the first one's place", "other", "alice", "s", 1, "alice"},
      {"neither is the user's: the first stays", "other", "third", "s", 1, "other"},
      {"other summaries are other events", "other", "alice", "t", 2, "other"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    cal_comparray* c = cal_comparray_new();
    cal_comparray_insertEvent(c, event(row.first, "s"));
    cal_comparray_insertEvent(c, event(row.second, row.second_summary));
    // The first event's summary is "s" in each row. A second one with "s" is a duplicate and one
    // of the two goes; with "t" both stay, and index 0 still holds the event from "other".
    sortOutSameComponent(&c, &user_);
    ASSERT_EQ(array_count(c->events), row.kept);
    EXPECT_STREQ(static_cast<CALDB_VEVENT*>(array_elementat(c->events, 0))->comp.calid,
                 row.kept_calid);
    cal_comparray_free_and_destroy(&c);
  }
}
