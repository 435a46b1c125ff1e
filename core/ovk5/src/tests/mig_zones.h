// A zone table of the migration tests in which the default zone differs from UTC.
#pragma once

#include "calparser_tz.h"
#include "ovk_testsupport.h"

namespace migtest {

// For the life of the object the zone table holds only "UTC" and a default zone
// "Africa/Casablanca" with summer time (+0100 from the last Sunday of March to the last
// of October), so that times read in the one and the other differ; afterwards the
// table is read again from the instance's file.
class SummerTimeDefaultZone {
 public:
  SummerTimeDefaultZone() {
    ovktest::WriteFile(dir_.file("timezones.ics"),
                       "BEGIN:VCALENDAR\n"
                       "BEGIN:VTIMEZONE\nTZID:Africa/Casablanca\n"
                       "BEGIN:STANDARD\nDTSTART:19701025T020000\nTZOFFSETFROM:+0100\n"
                       "TZOFFSETTO:+0000\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\nEND:STANDARD\n"
                       "BEGIN:DAYLIGHT\nDTSTART:19700329T010000\nTZOFFSETFROM:+0000\n"
                       "TZOFFSETTO:+0100\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\nEND:DAYLIGHT\n"
                       "END:VTIMEZONE\n"
                       "BEGIN:VTIMEZONE\nTZID:UTC\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
                       "TZOFFSETFROM:+0000\nTZOFFSETTO:+0000\nEND:STANDARD\nEND:VTIMEZONE\n"
                       "END:VCALENDAR\n");
    loaded_ = calparser_loadTimeZoneListFromFile(dir_.file("timezones.ics").c_str()) == 0;
  }
  ~SummerTimeDefaultZone() { calparser_unloadTimeZoneList(); }
  SummerTimeDefaultZone(const SummerTimeDefaultZone&) = delete;
  SummerTimeDefaultZone& operator=(const SummerTimeDefaultZone&) = delete;
  bool loaded() const { return loaded_; }

 private:
  ovktest::TempDir dir_{"zones"};
  bool loaded_ = false;
};

}  // namespace migtest
