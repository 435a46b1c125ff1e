// Subscriptions, owned calendars and the default calendar of a user's entry, against a
// real slapd.
#include "dirsup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "persona_fixture.h"

namespace {

using personatest::Dn;
using Strings = std::vector<std::string>;

class DirsupTest : public personatest::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    core_dirsup_set_ldpool(nullptr, pool_);
  }
  void TearDown() override {
    core_dirsup_set_ldpool(nullptr, nullptr);
    DirectoryTest::TearDown();
  }
  void SetList(const char* attr, const Strings& values) {
    std::string ldif = "dn: " + Dn("bob") + "\nchangetype: modify\nreplace: " + attr + "\n";
    for (const auto& v : values) ldif += std::string(attr) + ": " + v + "\n";
    ASSERT_EQ(0, slapd_.Modify(ldif));
  }
  Strings Get(const char* attr) {
    Strings v = Values(Dn("bob"), attr);
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(DirsupTest, SubscribeAndUnsubscribe) {
  SetList("ovkSubscribed", {"team1$Old", "team10$X"});
  EXPECT_EQ(subscribeCalendar("team1", "Team", -1, "bob"), 0);
  EXPECT_EQ(Get("ovkSubscribed"), Strings({"team1$Team", "team10$X"}));
  EXPECT_EQ(subscribeCalendar("team2", "", -1, "bob"), 0);
  EXPECT_EQ(Get("ovkSubscribed"), Strings({"team1$Team", "team10$X", "team2$team2"}));

  // Without a name only a bare calendar id is removed; with one (even empty) the
  // calendar's value whatever its name.
  SetList("ovkSubscribed", {"team1$Team", "team1", "team10$X"});
  EXPECT_EQ(unsubscribeCalendar("team1", nullptr, -1, "bob"), 0);
  EXPECT_EQ(Get("ovkSubscribed"), Strings({"team1$Team", "team10$X"}));
  EXPECT_EQ(unsubscribeCalendar("team1", "", -1, "bob"), 0);
  EXPECT_EQ(Get("ovkSubscribed"), Strings({"team10$X"}));
  EXPECT_EQ(unsubscribeCalendar("team1", "Whatever", -1, "nobody"), 0);
}

TEST_F(DirsupTest, DefaultCalendarAddsAValue) {
  EXPECT_EQ(setDefaultCalendar("bob", -1, "bob"), 0);
  EXPECT_EQ(Get("ovkCalendar"), Strings({"bob"}));
  EXPECT_EQ(setDefaultCalendar("bob:work", -1, "bob"), 0);
  EXPECT_EQ(Get("ovkCalendar"), Strings({"bob", "bob:work"}));
}

TEST_F(DirsupTest, OwnedListAndTheDatabaseOnlySwitch) {
  EXPECT_EQ(AddCalendarToOwnerList("team1", nullptr, -1, "bob"), 0);
  EXPECT_EQ(Get("ovkCalendarOwned"), Strings({"team1$"}));
  EXPECT_EQ(AddCalendarToOwnerList("team1", "Team", -1, "bob"), 0);
  EXPECT_EQ(Get("ovkCalendarOwned"), Strings({"team1$Team"}));
  EXPECT_EQ(RemoveCalendarFromOwnerList("team1", "", -1, "bob"), 0);
  EXPECT_EQ(Get("ovkCalendarOwned"), Strings());

  config_.Set("service.wcap.createcalendars.dbonly", "yes");
  EXPECT_EQ(AddCalendarToOwnerList("team1", "Team", -1, "bob"), 0);
  EXPECT_EQ(Get("ovkCalendarOwned"), Strings());
}

TEST_F(DirsupTest, RenameAndRemoveByDirectOperations) {
  SetList("ovkCalendarOwned", {"team1$Team"});
  EXPECT_EQ(AddCalendarToOwnerList_simpleLdap("bob", "team1", "Team", "Crew", -1), 0);
  EXPECT_EQ(Get("ovkCalendarOwned"), Strings({"team1$Crew"}));

  // A stale old name: its deletion is refused, the addition goes ahead.
  SetList("ovkCalendarOwned", {"team1$Other"});
  EXPECT_EQ(AddCalendarToOwnerList_simpleLdap("bob", "team1", "Team", "Crew", -1), 0);
  EXPECT_EQ(Get("ovkCalendarOwned"), Strings({"team1$Crew", "team1$Other"}));

  EXPECT_EQ(RemoveCalendarFromOwnerList_simpleLdap("team1", "Other", -1, "bob"), 0);
  EXPECT_EQ(Get("ovkCalendarOwned"), Strings({"team1$Crew"}));
  SetList("ovkSubscribed", {"team1$Crew", "team2$"});
  EXPECT_EQ(RemoveCalendarFromSubscribeList_simpleLdap("team2", nullptr, -1, "bob"), 0);
  EXPECT_EQ(Get("ovkSubscribed"), Strings({"team1$Crew"}));

  config_.Set("service.wcap.createcalendars.dbonly", "yes");
  EXPECT_EQ(RemoveCalendarFromSubscribeList_simpleLdap("team1", "Crew", -1, "bob"), 0);
  EXPECT_EQ(Get("ovkSubscribed"), Strings({"team1$Crew"}));
}

}  // namespace
