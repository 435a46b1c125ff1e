/*
 * libicalread: the time-zone table. The VTIMEZONE components of the time-zone file
 * "data\timezones.ics" (relative to the working directory), sorted by TZID with a
 * case-sensitive comparison; each entry (CAL_VTIMEZONE, caltz.h) carries the parsed
 * record, its crossover list and an ICU zone built from its rules. Also the start and
 * end of the parser library and the builders of VTIMEZONE components.
 *
 * Conventions: results 0 success, 1 bad arguments, 3 out of memory. Entries
 * returned by the lookups are borrowed from the table and valid until it is
 * reloaded or unloaded. The table is loaded during start-up and only read
 * afterwards; loading, reloading and unloading are not thread-safe.
 */
#ifndef ICALREAD_CALPARSER_TZ_H
#define ICALREAD_CALPARSER_TZ_H

#include <time.h>

#include "array.h"
#include "calparser_keywords.h"
#include "calparser_token.h"
#include "caltz.h"
#include "ovk_api.h"
#include "prot.h"

OVK_BEGIN_C

#define CALPARSER_TIMEZONE_FILE "data\\timezones.ics"
#define CALPARSER_FALLBACK_TZID "Africa/Casablanca"

/* ---- Library start and end --------------------------------------------- */

/* 0; 1 the keyword table, 2 the time-zone table could not be created; 3
 * recurrence_init failed. On success the day cache is built. */
OVK_EXPORT int parser_init(void);
/* Unloads the table and ends the recurrence library; 0. */
OVK_EXPORT int parser_uninit(void);
/* recurrence_GenerateDates (repeater.h) in the ICU zone of tzid, else of fallback,
 * else of "Africa/Casablanca" (each miss logged). */
OVK_EXPORT int parser_GenerateDates(time_t start, const array_t* rrules, const array_t* rdates,
                                    const array_t* exrules, const array_t* exdates, int bound,
                                    array_t* dates, const char* tzid, const char* fallback,
                                    int include_start);

/* ---- The table ------------------------------------------------------------ */

/* Loads the default file once; 0. */
OVK_EXPORT int calparser_loadDefaultTimeZoneList(void);
/* Frees the table; the next use loads it again. 0. */
OVK_EXPORT int calparser_unloadTimeZoneList(void);
/* Replace the entries after a successful parse of another file or stream: 0; -1 the
 * file cannot be opened, 1 no stream or the text cannot be parsed (the table is
 * kept). */
OVK_EXPORT int calparser_loadTimeZoneListFromFile(const char* path);
OVK_EXPORT int calparser_loadTimeZoneList(protstream* stream);
/* Lookups by TZID (case-sensitive); NULL when absent. */
OVK_EXPORT CAL_VTIMEZONE* calparser_lookupCalVTimeZone(const char* tzid);
OVK_EXPORT CALDB_VTIMEZONE* calparser_lookupTimeZone(const char* tzid);
/* The entry's ICU zone (icu::TimeZone*), or NULL. */
OVK_EXPORT void* lookup_libnls_timezone(const char* tzid);
OVK_EXPORT int calparser_isValidTimeZoneID(const char* tzid);
/* *zones = a new array holding the table's own entries (free the array only). 0; 1
 * NULL argument; 3 out of memory. */
OVK_EXPORT int calparser_getAllTimeZones(array_t** zones);
/* Text to time in tzid (NULL: the default zone; a "Z" text: UTC): 0; 1 NULL argument
 * or no ICU zone found (the text read as UTC); 2 invalid text. *flag: the text is a
 * date. */
OVK_EXPORT int calparser_applyTimeZoneToString(time_t* t, int* flag, const char* text,
                                               const char* tzid);
/* Writes YYYYMMDDTHHMMSS, the wall clock of tzid at t, into *out (length bytes): 0;
 * 1 NULL arguments, length below 16, empty table or unknown zone; 3 conversion
 * failure. */
OVK_EXPORT int calparser_applyTimeZoneToTimeT(const char* tzid, time_t t, char** out,
                                              int length);
struct PRFileDesc;
OVK_EXPORT void calparser_debugPrintAllTimeZones(struct PRFileDesc* file);

/* ---- Helpers over entries -------------------------------------------------- */

/* A new ICU zone for the entry: a rule-based one with both parts (the changes of its
 * crossover list over the years the list covers, its yearly rules after them), a fixed
 * one with only a standard part; NULL without a standard part. Caller owns. */
OVK_EXPORT void* create_SimpleTimeZone(const CAL_VTIMEZONE* zone);
/* The first entry of zones whose ICU zone id equals name ignoring case, or NULL. */
OVK_EXPORT CAL_VTIMEZONE* array_findTimeZone(const char* name, const array_t* zones);
OVK_EXPORT time_t CAL_VTIMEZONE_DateTimeApplyTimeZone(const char* text,
                                                      const CAL_VTIMEZONE* zone);

/* ---- Builders of VTIMEZONE components ---------------------------------------
 * it stands on the BEGIN token and is left on the END token of the component (or
 * the last token read). Only pass 1 builds; other passes move it past the tokens. */

OVK_EXPORT int calparser_create_vtimezone_from_tokens(const array_t* tokens,
                                                      array_iterator* it, array_t* zones,
                                                      int pass, iCal_Token_t method);
/* kind: ICAL_DAYLIGHT or ICAL_STANDARD; the part is appended to parts. */
OVK_EXPORT int calparser_create_vzone_from_tokens(const array_t* tokens, array_iterator* it,
                                                  array_t* parts, iCal_Token_t kind, int pass,
                                                  iCal_Token_t method);
OVK_EXPORT int calparser_populateCalVTimeZoneProp(const CALPARSER_TOKEN* token,
                                                  CAL_VTIMEZONE* zone);
OVK_EXPORT int calparser_populateCalVZoneProp(const CALPARSER_TOKEN* token, CAL_VZONE* part);
/* 1 when the entry has a standard part. */
OVK_EXPORT int calparser_isValidVTimeZone(const CAL_VTIMEZONE* zone);
/* Always 1. */
OVK_EXPORT int calparser_isValidZone(const CAL_VZONE* part);

OVK_END_C

#ifdef __cplusplus
/* The process-wide table. */
class OVK_EXPORT CALPARSER_TIMEZONE_LIST {
 public:
  /* The singleton; the first call creates it and loads the default file (a failure
   * leaves an empty table). NULL when memory runs out. */
  static CALPARSER_TIMEZONE_LIST* Instance();
  /* Destroys the singleton. */
  static void Destroy();

  int init();
  int reloadListFromFile(const char* path);
  int reloadList(protstream* stream);
  void removeAllTimeZones();
  CAL_VTIMEZONE* lookup(const char* tzid);
  void* lookup_libnls_timezone(const char* tzid);
  int applyTimeZoneToString(time_t* t, int* flag, const char* text, const char* tzid);
  int applyTimeZoneToTimeT(const char* tzid, time_t t, char** out, int length);
  int getAllTimeZones(array_t** zones);
  void debugPrintAllTimeZones(struct PRFileDesc* file);

  array_t* zones; /* of CAL_VTIMEZONE*, sorted by TZID; NULL when none is loaded */

 private:
  CALPARSER_TIMEZONE_LIST() : zones(nullptr) {}
  ~CALPARSER_TIMEZONE_LIST() { removeAllTimeZones(); }
};
#endif

#endif
