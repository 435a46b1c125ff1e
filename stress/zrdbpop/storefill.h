/*
 * libstorefill: fills the calendar database with generated calendars, events and todos
 * through the calendar-database layer (the database plug-in the process loaded, its
 * default database).
 *
 * Conventions: the settings records are zero-filled allocations that the caller frees
 * with free() (an event or todo settings record owns its component settings, freed
 * first). A percentage p is a chance: 100 always, 0 never, otherwise dbpop_rand(0, 100)
 * < p. A range is low, high with low not above high. Not safe for concurrent calls: the
 * C library's random generator is shared and reseeded by the writers.
 */
#ifndef STOREFILL_STOREFILL_H
#define STOREFILL_STOREFILL_H

#include <stdint.h>

#include "caldb_records.h"
#include "ovk_api.h"

OVK_BEGIN_C

typedef struct DBPOP_INDEX_SETTINGS {
  int32_t calendarsLow;
  int32_t calendarsHigh;
  int32_t eventsLow;
  int32_t eventsHigh;
  int32_t todosLow;
  int32_t todosHigh;
  int32_t shortNames; /* non-zero: ids and owners "%s%d" */
  int32_t startLow;   /* seconds since 1970 */
  int32_t startHigh;
} DBPOP_INDEX_SETTINGS;

typedef struct DBPOP_COMPONENT_SETTINGS {
  int32_t allDayPercent;
  int32_t alarmPercent;
  int32_t attendeePercent;
  int32_t recurPercent;
  int32_t field5; /* not read */
  int32_t tombstonePercent;
  int32_t descriptionLow;
  int32_t descriptionHigh;
  int32_t field9;  /* not read */
  int32_t field10; /* not read */
} DBPOP_COMPONENT_SETTINGS;

typedef struct DBPOP_EVENT_SETTINGS {
  DBPOP_COMPONENT_SETTINGS* component; /* owned */
} DBPOP_EVENT_SETTINGS;

typedef struct DBPOP_TODO_SETTINGS {
  DBPOP_COMPONENT_SETTINGS* component; /* owned */
  int32_t duePercent;
  int32_t completedPercent;
} DBPOP_TODO_SETTINGS;

typedef struct DBPOP_CALENDAR_SETTINGS {
  int32_t publicReadPercent;
  int32_t publicWritePercent;
  int32_t timezonePercent;
  int32_t calmasterPercent;
  int32_t languagePercent;
  int32_t descriptionLow;
  int32_t descriptionHigh;
  int32_t ownersLow;
  int32_t ownersHigh;
  int32_t categoriesLow;
  int32_t categoriesHigh;
} DBPOP_CALENDAR_SETTINGS;

/* The caller's record: only prefix, first and last are read. */
typedef struct DBPOP_USER_RANGE {
  int32_t field1;
  int32_t field2;
  const char* prefix;
  int32_t first;
  int32_t last;
} DBPOP_USER_RANGE;

/* New records (NULL, logged, when memory runs out); release with free(). */
OVK_EXPORT DBPOP_INDEX_SETTINGS* dbpop_CreateIndexSettings(int32_t calendarsLow,
    int32_t calendarsHigh, int32_t eventsLow, int32_t eventsHigh, int32_t todosLow,
    int32_t todosHigh, int32_t startLow, int32_t startHigh);
OVK_EXPORT DBPOP_COMPONENT_SETTINGS* dbpop_CreateComponentSettings(int32_t allDayPercent,
    int32_t alarmPercent, int32_t attendeePercent, int32_t recurPercent, int32_t field5,
    int32_t tombstonePercent, int32_t descriptionLow, int32_t descriptionHigh, int32_t field9,
    int32_t field10);
OVK_EXPORT DBPOP_EVENT_SETTINGS* dbpop_CreateEventSettings(int32_t allDayPercent,
    int32_t alarmPercent, int32_t attendeePercent, int32_t recurPercent, int32_t field5,
    int32_t tombstonePercent, int32_t descriptionLow, int32_t descriptionHigh, int32_t field9,
    int32_t field10);
OVK_EXPORT DBPOP_TODO_SETTINGS* dbpop_CreateTodoSettings(int32_t allDayPercent,
    int32_t alarmPercent, int32_t attendeePercent, int32_t recurPercent, int32_t field5,
    int32_t tombstonePercent, int32_t descriptionLow, int32_t descriptionHigh, int32_t field9,
    int32_t field10, int32_t duePercent, int32_t completedPercent);
OVK_EXPORT DBPOP_CALENDAR_SETTINGS* dbpop_CreateCalendarSettings(int32_t publicReadPercent,
    int32_t publicWritePercent, int32_t timezonePercent, int32_t calmasterPercent,
    int32_t languagePercent, int32_t descriptionLow, int32_t descriptionHigh, int32_t ownersLow,
    int32_t ownersHigh, int32_t categoriesLow, int32_t categoriesHigh);

/* A random value from low to high, both included, for every range of int32_t; bounds
 * given the wrong way round are taken as the range between them. */
OVK_EXPORT int32_t dbpop_rand(int32_t low, int32_t high);
OVK_EXPORT int32_t dbpop_rand_that_works(int32_t low, int32_t high);
OVK_EXPORT int dbpop_percentInState(int32_t percent);
OVK_EXPORT void dbpop_MD5Hash(const char* text, unsigned char digest[16]);

/* 0. */
OVK_EXPORT int dbpop_CreateRandomCalProp(CALDB_CALPROPS* calprops, DBPOP_INDEX_SETTINGS* index,
                                         DBPOP_CALENDAR_SETTINGS* calendar);
/* Appends one event, or the instances of a daily recurring one, to list. 0. */
OVK_EXPORT int dbpop_CreateRandomEvent(CALDB_CALPROPS* calprops, DBPOP_INDEX_SETTINGS* index,
                                       DBPOP_EVENT_SETTINGS* event, array_t* list, int number);
OVK_EXPORT int dbpop_CreateRandomTodo(CALDB_CALPROPS* calprops, DBPOP_INDEX_SETTINGS* index,
                                      DBPOP_TODO_SETTINGS* todo, array_t* list, int number);
/* 0, or 12 when a list cannot be made. */
OVK_EXPORT int dbpop_WriteRandomEventRecords(CALDB_CALPROPS* calprops,
                                             DBPOP_INDEX_SETTINGS* index,
                                             DBPOP_EVENT_SETTINGS* event);
OVK_EXPORT int dbpop_WriteRandomTodoRecords(CALDB_CALPROPS* calprops,
                                            DBPOP_INDEX_SETTINGS* index,
                                            DBPOP_TODO_SETTINGS* todo);
/* 0, or 12 when a new calendar's owner text cannot be made. */
OVK_EXPORT int dbpop_WriteRandomCalendars(DBPOP_USER_RANGE* users, DBPOP_INDEX_SETTINGS* index,
                                          DBPOP_CALENDAR_SETTINGS* calendar,
                                          DBPOP_EVENT_SETTINGS* event, DBPOP_TODO_SETTINGS* todo);

OVK_END_C

#endif
