/*
 * libfollow: the calendars a user owns ("ovkCalendarOwned") and has subscribed to
 * ("ovkSubscribed"), each value calendar id "$" name, and the default calendar
 * ("ovkCalendar"). Each operation is a small read-modify-write of the user's entry
 * through an attribute context (uyattrs.h), or, for the _simpleLdap variants, a direct
 * deletion or addition of one value.
 *
 * A value belongs to calendar id X when it begins with X "$" (case-sensitive), so
 * user1:work never matches a value of user1:workshop. A value without "$" (the bare
 * calendar id) is the older form.
 *
 * Every operation returns 0 whatever happens: a failure leaves the entry as it was.
 * language_id is a language id of the character-set library (negative: the current
 * session's language). With service.wcap.createcalendars.dbonly on, the owned-list
 * additions and the _simpleLdap operations do nothing. No locks.
 */
#ifndef FOLLOW_DIRSUP_H
#define FOLLOW_DIRSUP_H

#include "ldappool.h"
#include "ovk_api.h"

OVK_BEGIN_C

struct ovkDirectory;

/* Stores the pool of these operations; directory is not used. */
OVK_EXPORT void core_dirsup_set_ldpool(struct ovkDirectory* directory, LdPoolCtx* pool);

OVK_EXPORT int subscribeCalendar(const char* calid, const char* name, int language_id,
                                 const char* uid);
OVK_EXPORT int unsubscribeCalendar(const char* calid, const char* name, int language_id,
                                   const char* uid);
OVK_EXPORT int setDefaultCalendar(const char* calid, int language_id, const char* uid);
OVK_EXPORT int AddCalendarToOwnerList(const char* calid, const char* name, int language_id,
                                      const char* uid);
OVK_EXPORT int RemoveCalendarFromOwnerList(const char* calid, const char* name, int language_id,
                                           const char* uid);
OVK_EXPORT int AddCalendarToOwnerList_simpleLdap(const char* uid, const char* calid,
                                                 const char* old_name, const char* new_name,
                                                 int language_id);
OVK_EXPORT int RemoveCalendarFromOwnerList_simpleLdap(const char* calid, const char* name,
                                                      int language_id, const char* uid);
OVK_EXPORT int RemoveCalendarFromSubscribeList_simpleLdap(const char* calid, const char* name,
                                                          int language_id, const char* uid);

OVK_END_C

#endif
