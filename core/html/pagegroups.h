/* Calendar groups of the page layer: a group (CBGroup) and one calendar of a group or of
 * the subscribed list (CBGroupCal), and the reading of the stored group text, one value
 * of the user's "ovkSet":
 *   name=NAME$calendar=ID;ID$tzmode=MODE$tz=TZID$mergeInDayView=MERGE$description=TEXT
 * Nothing in it is escaped: a name holds no "$" and no ";", a calendar id no ";" or "$".
 *
 * A CBGroup owns its strings, its calendars array (never NULL after new_CBGroup) and
 * every CBGroupCal in it; a CBGroupCal owns its two strings. NULL records are ignored
 * by the release operations. */
#ifndef PAGEVIEW_PAGEGROUPS_H
#define PAGEVIEW_PAGEGROUPS_H

#include "array.h"
#include "ovk_api.h"

OVK_BEGIN_C

struct CBUserStat;

typedef struct CBGroup {
  char* originalDisplayName; /* the name when loaded or when editing began; may be NULL */
  char* displayName;         /* the key of the group; "All" for the all-calendars group */
  array_t* calendars;        /* of CBGroupCal* */
  char* description;
  int dayViewUnmerged;       /* 1: stored as MERGE "false"; the view opens the day view */
  char* tzid;                /* NULL or empty when the group sets none */
} CBGroup;

typedef struct CBGroupCal {
  char* calid;
  char* displayName; /* may be NULL */
} CBGroupCal;

/* Caller owns; release with delete_CBGroup. */
OVK_EXPORT CBGroup* new_CBGroup(void);
/* Deep copy into a fresh target; returns target. Nothing is done when either is NULL. */
OVK_EXPORT CBGroup* copy_CBGroup(CBGroup* target, CBGroup* source);
OVK_EXPORT void delete_CBGroup(CBGroup* group);
OVK_EXPORT void delete_and_zero_CBGroup(CBGroup** group);
/* Caller owns; release with delete_CBGroupCal. */
OVK_EXPORT CBGroupCal* new_CBGroupCal(void);
OVK_EXPORT void delete_CBGroupCal(CBGroupCal* cal);
OVK_EXPORT void delete_and_zero_CBGroupCal(CBGroupCal** cal);
/* Appends a record of a subscribed entry "calid$name" (or a bare calid) to list. The
 * entry is not changed. */
OVK_EXPORT void appendSubscribedCal(array_t* list, char* entry);
/* Borrowed from groups: the first group named exactly name; NULL when none. */
OVK_EXPORT CBGroup* findGroup(array_t* groups, char* name);
/* Borrowed from groups: the first group with a calendar whose id is exactly calid. */
OVK_EXPORT CBGroup* findGroupWithCal(array_t* groups, char* calid);
/* Reads one stored group text and appends the group to state->groups (made when
 * missing); calendar names come from state->subscribed. A text without "name=" and a
 * later "$calendar=" adds nothing. The text is not changed. */
OVK_EXPORT void parseGroup(char* text, struct CBUserStat* state);

OVK_END_C

#endif
