/*
 * Formats fixed moments for several languages and zones and looks for parts of the result.
 * Searching for parts, not comparing whole strings, leaves punctuation and field order to ICU's
 * locale data. The custom zone procedure is a process-wide setting, so the test that installs it
 * also removes it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "glossa.h"

namespace {

std::string Take(char* s) {
  std::string out = s != nullptr ? s : "<null>";
  std::free(s);
  return out;
}

constexpr time_t kMarch15 = 1079361000;  // 2004-03-15 14:30:00 UTC

TEST(GlossaDateTest, LocalizedDateInTheGivenZone) {
  // 14:30 UTC less 8 hours is 6:30; Los Angeles is still on standard time on this date.
  std::string la = Take(GLOSSA_GetDateString("en", "America/Los_Angeles", kMarch15));
  EXPECT_NE(la.find("Mar 15, 2004"), std::string::npos) << la;
  EXPECT_NE(la.find("6:30"), std::string::npos) << la;
  EXPECT_NE(la.find("PST"), std::string::npos) << la;
  // Both fallbacks at once: a null language gives English and an unknown zone gives UTC, where
  // 14:30 reads 2:30 on a 12-hour clock.
  std::string utc = Take(GLOSSA_GetDateString(nullptr, "No/Such_Zone", kMarch15));
  EXPECT_NE(utc.find("2:30"), std::string::npos) << utc;
  std::string fr = Take(GLOSSA_GetDateString("fr", "Europe/Paris", kMarch15));
  EXPECT_NE(fr.find("2004"), std::string::npos) << fr;
  EXPECT_NE(fr.find("15:30"), std::string::npos) << fr;
  EXPECT_NE(fr.find("mars"), std::string::npos) << fr;
}

TEST(GlossaDateTest, BeyondTwentyThirtyEight) {
  // This value does not fit in 32 bits, so it needs a 64-bit time_t.
  std::string s = Take(GLOSSA_GetDateString("en", "UTC", 4102444800));  // 2100-01-01
  EXPECT_NE(s.find("2100"), std::string::npos) << s;
}

int EightHoursWest(const char*, time_t, unsigned int* hours, unsigned int* minutes, char* sign) {
  *hours = 8;
  *minutes = 0;
  *sign = '-';
  return 0;
}

TEST(GlossaDateTest, CustomZoneProcedureGivesTheOffset) {
  GLOSSA_SetCustomTimeZoneProc(EightHoursWest, 1);
  std::string s = Take(GLOSSA_GetDateString("en", "Custom/Zone", kMarch15));
  EXPECT_NE(s.find("6:30"), std::string::npos) << s;
  // With enable 0 the procedure is dropped even though it is passed in; ICU does not know
  // "Custom/Zone", so UTC applies.
  GLOSSA_SetCustomTimeZoneProc(EightHoursWest, 0);
  s = Take(GLOSSA_GetDateString("en", "Custom/Zone", kMarch15));
  EXPECT_NE(s.find("2:30"), std::string::npos) << s;
}

}  // namespace
