// The session access store: filling, re-filling, the preference records and the
// default calendar in the subscribed and free/busy lists.
#include "acstore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "layer_testutil.h"
#include "ovk_directory.h"
#include "slapd_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// A one-row multi-valued result.
class Multi {
 public:
  // rows_ points into ptrs_, and ptrs_ points into the strings of row_. An instance has to stay
  // where it was built, because a copy would still point into its source.
  explicit Multi(const Strings& row) : row_(row) {
    // The pointers are taken from the member copy, not from the argument, so a temporary list
    // passed by a test may vanish after construction.
    for (auto& s : row_) ptrs_.push_back(const_cast<char*>(s.c_str()));
    ptrs_.push_back(nullptr);
    // The address of the array is taken after the last push_back, because growth can move the
    // elements.
    rows_[0] = ptrs_.data();
    rows_[1] = nullptr;
  }
  char*** get() { return rows_; }

 private:
  Strings row_;
  std::vector<char*> ptrs_;
  char** rows_[2];
};

// A null array reads as "<null>", which keeps it apart from an allocated array without entries,
// read as an empty list.
Strings Read(char** array) {
  if (array == nullptr) return {"<null>"};
  Strings out;
  for (char** p = array; *p != nullptr; p++) out.emplace_back(*p);
  return out;
}

// Ownership through unique_ptr releases the store even when a failed ASSERT leaves the test early.
struct StoreDeleter {
  void operator()(ac_store* s) const { acstore_delete(s); }
};
using Store = std::unique_ptr<ac_store, StoreDeleter>;

Store NewStore(const char* calid = "cal1") {
  return Store(acstore_new("jo", calid, 3, "jo@x", "Jo", "Smith", 0, nullptr));
}

TEST(AcStore, NewRenewAndDelete) {
  // Nearly all arguments differ from one another, so a value stored in the wrong member shows up
  // in the checks below.
  Store s(acstore_new("jo@east.example", "jo@east.example:work", 7, "jo@x", "Jo", "Smith", 1,
                      "east.example"));
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->userid, "jo@east.example");
  EXPECT_STREQ(s->defaultcalid, "jo@east.example:work");
  EXPECT_EQ(s->languageid, 7);
  EXPECT_STREQ(s->mail, "jo@x");
  EXPECT_STREQ(s->givenname, "Jo");
  EXPECT_STREQ(s->surname, "Smith");
  EXPECT_EQ(s->adminflag, 1);
  EXPECT_STREQ(s->domain, "east.example");
  EXPECT_EQ(s->calprops, nullptr);
  EXPECT_EQ(s->uprefs, nullptr);

  CALDB_CALPROPS props{};
  s->calprops = &props;
  s->siteadminflag = 1;
  // All three preference records are filled first, so that the null checks after the renewal prove
  // they were dropped and not merely never set.
  acstore_set_uprefs(s.get(), "Europe/Oslo", "set", "2", nullptr, nullptr, nullptr);
  acstore_set_userAppearance(s.get(), "t", "i", "c", "f", "1");
  acstore_set_userSettings(s.get(), nullptr, "week", "mdy", "/", "24", "8", "18", "30", nullptr,
                           "15", "yes", "no", "jo@x", "UTC", "no", "yes", "UTC", "Europe/Oslo");
  // The renewal works in place and returns the same store. Null arguments clear the old values
  // instead of keeping them.
  EXPECT_EQ(acstore_renew("ann", nullptr, 2, nullptr, nullptr, nullptr, 0, nullptr, s.get()),
            s.get());
  EXPECT_STREQ(s->userid, "ann");
  EXPECT_EQ(s->defaultcalid, nullptr);
  EXPECT_EQ(s->mail, nullptr);
  EXPECT_EQ(s->domain, nullptr) << "a user id without a domain";
  EXPECT_EQ(s->languageid, 2);
  EXPECT_EQ(s->adminflag, 0);
  EXPECT_EQ(s->uprefs, nullptr);
  EXPECT_EQ(s->appearance, nullptr);
  EXPECT_EQ(s->settings, nullptr);
  EXPECT_EQ(s->calprops, &props) << "kept across the renewal";
  EXPECT_EQ(s->siteadminflag, 1);
  // props is a local declared after s and is destroyed before it, so it is detached here;
  // otherwise the store would be deleted while holding a dangling pointer.
  s->calprops = nullptr;
  EXPECT_EQ(acstore_delete(nullptr), 0);
  // Renewing needs an existing store: a null one gives null back and not a new store.
  EXPECT_EQ(acstore_renew("x", "y", 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr), nullptr);
}

TEST(AcStore, SettersReplaceEveryMember) {
  Store s = NewStore();
  acstore_set_userAppearance(s.get(), "t", "i", "c", "f", "1");
  // The second call mixes new values with nulls to show that a null clears a member: toolImage
  // goes from "i" to null while toolText goes from "t" to "T".
  acstore_set_userAppearance(s.get(), "T", nullptr, "C", nullptr, "2");
  ACCBUserAppearance* a = s->appearance;
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->toolText, "T");
  EXPECT_EQ(a->toolImage, nullptr);
  EXPECT_STREQ(a->colorSet, "C");
  EXPECT_EQ(a->fontFace, nullptr);
  EXPECT_STREQ(a->fontSizeDelta, "2");

  acstore_set_userSettings(s.get(), "u1", "week", "mdy", "/", "24", "8", "18", "30", "u2", "15",
                           "yes", "no", "jo@x", "UTC", "no", "yes", "all", "Europe/Oslo");
  ACCBUserSettings* st = s->settings;
  ASSERT_NE(st, nullptr);
  EXPECT_STREQ(st->unnamed1, "u1");
  EXPECT_STREQ(st->defaultView, "week");
  EXPECT_STREQ(st->interval, "30");
  EXPECT_STREQ(st->unnamed2, "u2");
  EXPECT_STREQ(st->defaultAlarmStart, "15");
  EXPECT_STREQ(st->notifyEmail, "jo@x");
  EXPECT_STREQ(st->allCalendarTZIDs, "all");
  EXPECT_STREQ(st->timeZone, "Europe/Oslo");
  // st was read before this call and is used again after it, so the checks below also depend on
  // the settings record being refilled in place.
  acstore_set_userSettings(s.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, "UTC");
  EXPECT_EQ(st->defaultView, nullptr);
  EXPECT_STREQ(st->timeZone, "UTC");
  EXPECT_EQ(acstore_set_userAppearance(nullptr, "t", "i", "c", "f", "1"), nullptr);

  // The three results follow the release convention: 0 after freeing and clearing the holder, 2
  // when the holder is already null, 1 for a null address.
  EXPECT_EQ(free_e_ACCBUserSettings(&s->settings), 0);
  EXPECT_EQ(s->settings, nullptr);
  EXPECT_EQ(free_e_ACCBUserSettings(&s->settings), 2);
  EXPECT_EQ(free_e_ACCBUserSettings(nullptr), 1);
  EXPECT_EQ(free_e_ACCBUserAppearance(&s->appearance), 0);
  EXPECT_EQ(free_e_ACCBUserAppearance(nullptr), 1);
  // This store never received preferences, so its holder is null from the start and gives 2
  // without an earlier release.
  EXPECT_EQ(free_e_OVKUserPrefs(&s->uprefs), 2);
  EXPECT_EQ(free_e_OVKUserPrefs(nullptr), 1);
}

TEST(AcStore, ListMembership) {
  Multi list({"cal1$Mine", "cal2", "cal10$Ten"});
  struct Row {
    const char* calid;
    int subscribed;
    int freebusy;
  };
  // The subscribed test accepts the part before "$" as well as the whole entry, while the
  // free/busy test wants the whole entry. Hence "cal1" gives 1 and 0, but "cal1$Mine" gives 1 and
  // 1. "cal" guards against matching a mere beginning, and "CAL2" shows that letter case counts.
  const Row rows[] = {
      {"cal1", 1, 0}, {"cal2", 1, 1}, {"cal10", 1, 0}, {"cal", 0, 0},
      {"cal1$Mine", 1, 1}, {"CAL2", 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.calid);
    EXPECT_EQ(isInSubscribedList(list.get(), r.calid), r.subscribed);
    EXPECT_EQ(isInFreebusyList(list.get(), r.calid), r.freebusy);
  }
  EXPECT_EQ(isInSubscribedList(nullptr, "cal1"), 0);
  EXPECT_EQ(isInFreebusyList(list.get(), nullptr), 0);
  // This row holds only its null terminator, a different case from the null list tested above.
  Multi empty({});
  EXPECT_EQ(isInSubscribedList(empty.get(), "cal1"), 0);
}

TEST(AcStore, PreferenceArrays) {
  char** array = nullptr;
  Multi list({"a", "b"});
  // The extra string goes after the copied entries. The same variable is passed to each later
  // call, which must replace the former content and not add to it.
  set_uprefs_array(&array, list.get(), "c");
  EXPECT_EQ(Read(array), (Strings{"a", "b", "c"}));
  set_uprefs_array(&array, nullptr, "x");
  EXPECT_EQ(Read(array), (Strings{"x"}));
  set_uprefs_array(&array, list.get(), nullptr);
  EXPECT_EQ(Read(array), (Strings{"a", "b"}));
  // With neither a list nor an extra string the result is a null array, not an empty one.
  set_uprefs_array(&array, nullptr, nullptr);
  EXPECT_EQ(array, nullptr);
}

TEST(AcStore, DefaultCalendarJoinsTheListsWithoutDirectory) {
  Store s = NewStore("cal1");
  Multi subscribed({"cal1$Mine"});
  Multi freebusy({"cal1$Mine"});
  Multi sets({"set1", "set2"});
  acstore_set_uprefs(s.get(), "Europe/Oslo", "set1", "1", sets.get(), subscribed.get(),
                     freebusy.get());
  OVKUserPrefs* p = s->uprefs;
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->timezone, "Europe/Oslo");
  EXPECT_STREQ(p->defaultset, "set1");
  EXPECT_STREQ(p->firstday, "1");
  EXPECT_EQ(Read(p->sets), (Strings{"set1", "set2"}));
  // The two lists start out alike but end differently, by the matching rules of the ListMembership
  // test: "cal1$Mine" already counts as cal1 for subscriptions, whereas free/busy lacks an exact
  // "cal1" and gets it appended.
  EXPECT_EQ(Read(p->subscribed), (Strings{"cal1$Mine"})) << "present under its display name";
  EXPECT_EQ(Read(p->freebusy), (Strings{"cal1$Mine", "cal1"})) << "exact match only";

  // Nulls clear the plain members, yet both lists still receive the default calendar and so hold
  // one entry each.
  acstore_set_uprefs(s.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(p, s->uprefs) << "the record is reused";
  EXPECT_EQ(p->timezone, nullptr);
  EXPECT_EQ(Read(p->sets), (Strings{"<null>"}));
  EXPECT_EQ(Read(p->subscribed), (Strings{"cal1"}));
  EXPECT_EQ(Read(p->freebusy), (Strings{"cal1"}));
  EXPECT_EQ(acstore_set_uprefs(nullptr, "x", nullptr, nullptr, nullptr, nullptr, nullptr),
            nullptr);
}

TEST(AcStore, DomainPreferencesOffKeepExactCopies) {
  ovktest::Slapd slapd;
  ASSERT_TRUE(slapd.ok()) << slapd.error();
  layertest::Config cfg;
  cfg.Set("local.ugldaphost", ovktest::Slapd::kHost)
      .Set("local.ugldapport", std::to_string(slapd.port()))
      .Set("local.ugldapbasedn", ovktest::Slapd::kSuffix)
      .Set("local.ugldapbinddn", ovktest::Slapd::kRootDn)
      .Set("local.ugldapbindcred", slapd.root_pw())
      .Set("service.ldapretryinterval", "0")
      .Set("calstore.subscribed.include.defaultcalendar", "no")
      .Set("calstore.freebusy.include.defaultcalendar", "no");
  ovkDirectory* dir = ovk_directory_new(3, 6, nullptr);
  ASSERT_NE(dir, nullptr);
  // The directory becomes global to the process here, which is why the end of the test has to take
  // it back before other tests run.
  ovk_directory_set_pref_global(dir);
  {
    // The inner scope ends the store's life before the directory is withdrawn and freed.
    Store s = NewStore("cal1");
    Multi subscribed({"x"});
    Multi freebusy({"cal1$Mine"});
    acstore_set_uprefs(s.get(), nullptr, nullptr, nullptr, nullptr, subscribed.get(),
                       freebusy.get());
    // With both settings at "no", "cal1" is not added to either list, in contrast to the test
    // without a directory.
    EXPECT_EQ(Read(s->uprefs->subscribed), (Strings{"x"}));
    EXPECT_EQ(Read(s->uprefs->freebusy), (Strings{"cal1$Mine"}));
    acstore_set_uprefs(s.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(s->uprefs->subscribed, nullptr);
    EXPECT_EQ(s->uprefs->freebusy, nullptr);
    // Only the free/busy setting changes, with the same store and directory. The next call must
    // pick it up and leave the subscribed list null.
    cfg.Set("calstore.freebusy.include.defaultcalendar", "yes");
    acstore_set_uprefs(s.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(s->uprefs->subscribed, nullptr);
    EXPECT_EQ(Read(s->uprefs->freebusy), (Strings{"cal1"}));
  }
  // The global pointer is reset before the free, so that it never refers to a released directory.
  ovk_directory_set_pref_global(nullptr);
  ovk_directory_free(&dir);
}

}  // namespace
