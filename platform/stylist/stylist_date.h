// A date and time in a time zone, over ICU's Gregorian calendar.
#ifndef STYLIST_DATE_H
#define STYLIST_DATE_H

#include <ctime>

#include "ovk_api.h"
#include "stylist.h"

class OVK_EXPORT DateTime {
 public:
  // Now, in the process's default zone.
  DateTime();
  // `iso` is "YYYYMMDD", "YYYYMMDDTHHMMSS" (wall time in `zone`) or the same with "Z"
  // (UTC). An unknown zone is read as UTC; a text of another form gives the epoch.
  DateTime(const String& iso, const String& zone);
  DateTime(const DateTime&) = delete;
  DateTime& operator=(const DateTime&) = delete;
  ~DateTime();

  static String getDefaultTimeZone();
  // The wall time in the zone as "YYYYMMDDTHHMMSS".
  String toISO8601() const;
  time_t getTime() const;
  // Calendar steps: the day of the month is kept, or cut to the month's last day.
  void nextMonth();
  void prevMonth();
  void prevDay();
  void nextDay();
  // 1 Sunday to 7 Saturday.
  int getDayOfWeek() const;

 private:
  void* calendar_;  // UCalendar*
};

#endif
