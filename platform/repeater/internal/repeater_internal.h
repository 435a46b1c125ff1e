// Shared internals of librepeater; not exported.
#pragma once

#include <cstdint>
#include <ctime>

#include <unicode/timezone.h>

namespace repeater {

// A date and wall-clock time; month 1-12.
struct WallTime {
  int year = 0;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

enum class TextKind { kDate, kWallClock, kUtc };

enum class DayCheck {
  kExists,     // the day must exist in its month
  kUpTo31,     // any day 1-31; one past the month's end counts on into the next
};

// Reads "YYYYMMDD", "YYYYMMDDTHHMMSS" or "YYYYMMDDTHHMMSSZ" (the ninth character is
// not examined; a 16th character other than "Z" is ignored). False for anything else
// or a field out of range.
bool ParseText(const char* text, DayCheck check, WallTime* wall, TextKind* kind);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t year, int month, int day);
void CivilFromDays(int64_t days, int64_t* year, int* month, int* day);

// The wall-clock fields read as UTC seconds, and back.
int64_t WallToSeconds(const WallTime& wall);
WallTime SecondsToWall(int64_t seconds);

// Wall clock of zone to UTC and back; a NULL zone is UTC. Gaps take the offset before
// the change, repeated times the first reading (daylight time).
int64_t WallToUtc(const WallTime& wall, const icu::TimeZone* zone);
WallTime UtcToWall(int64_t utc, const icu::TimeZone* zone);

// "YYYYMMDDTHHMMSS" into buf (16 bytes); false for a year outside 0-9999.
bool FormatWall(const WallTime& wall, char* buf);

}  // namespace repeater
