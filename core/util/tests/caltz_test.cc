// Time-zone wrappers: creation, release with an ICU zone object, and list release.
#include "caltz.h"

#include <gtest/gtest.h>

#include <unicode/simpletz.h>

#include "layer_testutil.h"

namespace {

// Builds time-zone wrappers, releases them and counts the ICU zones destroyed along the way.
// CountedZone raises this counter in its destructor, and the counter is shared by the whole
// process, so a test that reads it resets it first. FullZone fills the nested records, string
// lists and arrays, so that one release has to go through all of them.
int g_zones_deleted = 0;

// An ICU zone that counts its destruction.
class CountedZone : public icu::SimpleTimeZone {
 public:
  // The raw offset is in milliseconds: -8 * 3600 * 1000 is -28,800,000, eight hours behind GMT.
  CountedZone() : icu::SimpleTimeZone(-8 * 3600 * 1000, icu::UnicodeString(u"Test/Zone")) {}
  ~CountedZone() override { g_zones_deleted++; }
};

CAL_VTIMEZONE* FullZone() {
  CAL_VTIMEZONE* z = CAL_VTIMEZONE_NEW();
  z->data->tzid = strdup("Test/Zone");
  z->data->xprops = layertest::Strings({"X-A:1"});
  z->standard = CAL_VZONE_NEW();
  z->standard->data->tznames = layertest::Strings({"TST"});
  z->daylight = CAL_VZONE_NEW();
  z->daylight->data->rrules = layertest::Strings({"FREQ=YEARLY"});
  z->daylight->data->rdates = array_new();
  // The wrapper takes over this object: no test deletes it, and the count shows that
  // CAL_VTIMEZONE_FREE does.
  z->icuzone = new CountedZone();
  z->aliases = layertest::Strings({"Test/Alias"});
  z->crossovers = array_new();
  // The crossover is a number stored in the pointer itself, so the slot has nothing to free.
  array_append(z->crossovers, reinterpret_cast<void*>(static_cast<intptr_t>(1000)));
  return z;
}

TEST(CalTz, NewHoldsZeroedDataRecords) {
  CAL_VTIMEZONE* z = CAL_VTIMEZONE_NEW();
  ASSERT_NE(z, nullptr);
  ASSERT_NE(z->data, nullptr);
  EXPECT_EQ(z->data->tzid, nullptr);
  EXPECT_EQ(z->daylight, nullptr);
  EXPECT_EQ(z->standard, nullptr);
  EXPECT_EQ(z->icuzone, nullptr);
  EXPECT_EQ(CAL_VTIMEZONE_FREE(&z), 0);
  EXPECT_EQ(z, nullptr);

  CAL_VZONE* v = CAL_VZONE_NEW();
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->data, nullptr);
  EXPECT_EQ(v->data->offsetto, 0);
  EXPECT_EQ(CAL_VZONE_FREE(&v), 0);
  EXPECT_EQ(v, nullptr);
}

TEST(CalTz, FreeReleasesIcuZoneAndParts) {
  g_zones_deleted = 0;
  CAL_VTIMEZONE* z = FullZone();
  EXPECT_EQ(CAL_VTIMEZONE_FREE(&z), 0);
  EXPECT_EQ(z, nullptr);
  EXPECT_EQ(g_zones_deleted, 1);
}

TEST(CalTz, ZoneWithoutDaylightAndNullHolders) {
  CAL_VTIMEZONE* z = FullZone();
  // Releasing the part through the member's own address also clears the member, so the wrapper's
  // release then meets a missing daylight part instead of a dangling one.
  CAL_VZONE_FREE(&z->daylight);
  EXPECT_EQ(z->daylight, nullptr);
  EXPECT_EQ(CAL_VTIMEZONE_FREE(&z), 0);
  EXPECT_EQ(CAL_VTIMEZONE_FREE(&z), 0);
  EXPECT_EQ(CAL_VTIMEZONE_FREE(nullptr), 0);
  EXPECT_EQ(CAL_VZONE_FREE(nullptr), 0);
  // A wrapper whose data record went already.
  CAL_VZONE* v = CAL_VZONE_NEW();
  comp_util_FreeZone(&v->data);
  EXPECT_EQ(CAL_VZONE_FREE(&v), 0);
}

TEST(CalTz, FreeListLeavesEmptyListToCaller) {
  g_zones_deleted = 0;
  array_t* list = array_new();
  for (int i = 0; i < 3; i++) array_append(list, FullZone());
  EXPECT_EQ(CAL_VTIMEZONE_FreeCalVTimeZoneList(list), 0);
  EXPECT_EQ(array_count(list), 0u);
  EXPECT_EQ(g_zones_deleted, 3);
  // Appending again shows that the emptied array is still usable; this zone has no ICU object, so
  // the release must also cope with that.
  array_append(list, CAL_VTIMEZONE_NEW());
  EXPECT_EQ(CAL_VTIMEZONE_FreeCalVTimeZoneList(list), 0);
  EXPECT_EQ(array_count(list), 0u);
  array_delete(list);
  EXPECT_EQ(CAL_VTIMEZONE_FreeCalVTimeZoneList(nullptr), 0);
}

}  // namespace
