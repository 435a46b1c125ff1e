// People named in migrated components brought up to the directory: organizer mail
// and common name, attendees by mail address and calendar id; an attendee that
// cannot be resolved moves into the description between delimiters.
#include <prprf.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "calargs.h"
#include "caldb.h"
#include "compstore.h"
#include "dbenv.h"
#include "ovk5db.h"
#include "ovk5mig.h"
#include "ovk_directory.h"
#include "strarray.h"
#include "userattr.h"
#include "userlookup.h"

OVK_EXPORT LdPoolCtx* ldpool = nullptr;

namespace {

// Prints only when verbose is exactly 2; otherwise the arguments are not evaluated. The do-while
// makes it one statement, so it can stand under an unbraced if.
#define TRACE(fd, verbose, ...)                  \
  do {                                           \
    if ((verbose) == 2) PR_fprintf(fd, __VA_ARGS__); \
  } while (0)

bool Empty(const char* s) { return s == nullptr || *s == '\0'; }

// The copy is made before the old text is freed, so a failed strdup leaves the field as it was.
// value must not be null.
void Replace(char** field, const char* value) {
  char* copy = strdup(value);
  if (copy == nullptr) return;
  free(*field);
  *field = copy;
}

// The organizer uid's attribute, copied into *field when it is unset.
void FillFromDirectory(const char* uid, const char* attribute, char** field) {
  // A value already present wins over the directory. The look-up's status is not used; a value
  // left null means nothing to copy.
  if (!Empty(*field)) return;
  char* value = nullptr;
  userattr_get_by_string(ldpool, uid, attribute, &value, nullptr);
  if (value != nullptr) Replace(field, value);
  userattr_free(value);
}

bool Contains(const array_t* list, const char* text) {
  return text != nullptr && list != nullptr && strarray_indexof(list, text, 0) >= 0;
}

bool AllIn(const array_t* part, const array_t* whole) {
  for (unsigned int i = 0; i < array_count(part); i++)
    if (!Contains(whole, strarray_elementat(part, i))) return false;
  return true;
}

array_t* CopyTexts(const array_t* list) {
  array_t* copy = strarray_new();
  for (unsigned int i = 0; copy != nullptr && i < array_count(list); i++)
    strarray_append(copy, strarray_elementat(list, i));
  return copy;
}

// A series scan of the source takes each exception date out of the master together
// with its recurrence date: both come back from the master as the default format-5
// database stores it, when the record's dates are all among the stored ones.
void RestoreStoredDates(CALDB_COMPONENT* m) {
  if (gpCalDB == nullptr || m->uid == nullptr || m->calid == nullptr) return;
  CALDB_CALPROPS* cal = nullptr;
  if (ovk5_pvt_ReadCalProps(nullptr, m->calid, &cal) != 0 || cal == nullptr) return;
  CALDB_COMPONENT* stored = nullptr;
  // The stored lists are taken only if they contain every date the record has. With record dates
  // A, C and stored dates A, B, C plus exception B, the stored lists are used; a record date D
  // missing from the store keeps the record's lists.
  if (ovk5_pvt_ReadComponent(nullptr, cal, m->type, m->uid, 0, 0x20000, nullptr, &stored) == 0 &&
      stored != nullptr && AllIn(m->rdates, stored->rdates) &&
      AllIn(m->exdates, stored->exdates)) {
    // Both copies must exist before either old list is freed, so the master never ends up with one
    // list restored and the other lost.
    array_t* rdates = CopyTexts(stored->rdates);
    array_t* exdates = CopyTexts(stored->exdates);
    if (rdates != nullptr && exdates != nullptr) {
      strarray_free_and_destroy(&m->rdates);
      strarray_free_and_destroy(&m->exdates);
      m->rdates = rdates;
      m->exdates = exdates;
    } else {
      strarray_free_and_destroy(&rdates);
      strarray_free_and_destroy(&exdates);
    }
  }
  caldb_FreeComponent(&stored);
  caldb_FreeCalProps(&cal);
}

// A format-5 master lists its occurrences as recurrence dates, an exception date
// for each occurrence taken out; the current store finds a series' instances through
// the master's internal recurrence dates and its masters by the master bit.
void MapSeriesMaster(CALDB_COMPONENT* m) {
  if (m->type != CALDB_COMP_RECURRING_EVENT && m->type != CALDB_COMP_RECURRING_TODO) return;
  if (m->flags.link) return;
  m->flags.master = 1;
  // Must come before the internal dates are derived, since they are computed from the lists this
  // call may replace: recurrence dates A, B, C with exception B give A, C.
  RestoreStoredDates(m);
  if (array_count(m->internalrdates) > 0) return;
  array_t* held = strarray_new();
  if (held == nullptr) return;
  for (unsigned int i = 0; i < array_count(m->rdates); i++) {
    const char* date = strarray_elementat(m->rdates, i);
    if (date != nullptr && !Contains(m->exdates, date)) strarray_append(held, date);
  }
  strarray_free_and_destroy(&m->internalrdates);
  m->internalrdates = held;
}

// Returns 0, or -1 when memory for the description runs out; attendees already moved by then stay
// moved. Failed directory look-ups are not errors.
int MapComponent(CALDB_COMPONENT* c, void* context, PRFileDesc* fd, int verbose,
                 const char* name) {
  MapSeriesMaster(c);
  CALDB_ORGANIZER* org = c->organizer;
  if (org == nullptr) {
    TRACE(fd, verbose, "\tNo Organizer Found\n");
  } else if (!Empty(org->userid)) {
    FillFromDirectory(org->userid, "mail", &c->orgemail);
    FillFromDirectory(org->userid, "cn", &org->cn);
  }
  // A link gets its organizer filled in, but its attendees and description are left alone.
  if (c->flags.link) return 0;
  unsigned int count = c->attendees != nullptr ? array_count(c->attendees) : 0;
  TRACE(fd, verbose, "\tAttendees Found:\t%d\n", static_cast<int>(count));
  if (count == 0) return 0;
  // The index moves on only past a kept attendee. After a removal the next one slides into the
  // same slot: dropping 1 of 0, 1, 2 puts the old 2 at index 1.
  for (unsigned int i = 0; i < array_count(c->attendees);) {
    auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(c->attendees, i));
    if (AttendeeMapping(a, context, fd, verbose) == 0) {
      i++;
      continue;
    }
    const char* old = c->description != nullptr ? c->description : "";
    const char* addr = a->caladdress != nullptr ? a->caladdress : "";
    // The 30 spare bytes have to hold both delimiters and the terminating null; longer delimiters
    // would be cut off by snprintf.
    size_t room = strlen(old) + strlen(addr) + 30;
    char* text = static_cast<char*>(malloc(room));
    if (text == nullptr) {
      TRACE(fd, verbose, "\n\n%s:Failure during space allocation\n\n", name);
      return -1;
    }
    snprintf(text, room, "%s%s%s%s", old, OVK5_MIG_DELIM, addr, OVK5_MIG_DELIM);
    free(c->description);
    c->description = text;
    TRACE(fd, verbose, "\t\tDeleting attendee\n");
    // addr may point into the attendee, so removing and freeing it has to wait until the text has
    // been built.
    array_removeat(c->attendees, i);
    caldb_FreeAttendee(&a);
  }
  return 0;
}

// A calendar id usable in a look-up: valid and without "/".
bool UsableCalid(const char* id) {
  return cal_parseutil_isValidCalid(id) && strchr(id, '/') == nullptr;
}

}  // namespace

// Returns 1 when no directory handle can be made. On success the handle is installed as the global
// preference and is not freed here.
OVK_EXPORT int dir_init(void) {
  ovkDirectory* dir = ovk_directory_new(3, 6, nullptr);
  if (dir == nullptr) return 1;
  ovk_directory_set_pref_global(dir);
  return 0;
}

// Copies the first address found, which the caller frees. Status 2 counts as success and is
// returned as 0. Without a result *mail is left untouched, so the caller must set it to null
// first.
OVK_EXPORT int ovk511_userattr_get_default_mail_from_calid(const char* calid, char** mail,
                                                           PRFileDesc* fd, int verbose) {
  array_t* mails = nullptr;
  int rc = userattr_search_mail_with_calid(calid, &mails, nullptr);
  if ((rc == 0 || rc == 2) && mails != nullptr && array_count(mails) > 0) {
    *mail = strdup(strarray_elementat(mails, 0));
  }
  if (rc == 1)
    TRACE(fd, verbose, "\t\tStatus %d calid = %s no entries found.\n", rc,
          calid != nullptr ? calid : "NULL");
  strarray_free_and_destroy(&mails);
  return rc == 2 ? 0 : rc;
}

// Returns 1 for an address that is missing or not usable, which makes MapComponent move the
// attendee into the description. A usable address the directory does not know returns 0, so that
// attendee stays.
OVK_EXPORT int AttendeeMapping(CALDB_ATTENDEE* a, void*, PRFileDesc* fd, int verbose) {
  const char* addr = a->caladdress;
  if (addr == nullptr) {
    TRACE(fd, verbose, "\t\tpAddr not found. pCalID=%s\n", a->calid != nullptr ? a->calid : "NULL");
    return 1;
  }
  if (strcasestr(addr, "mailto:") != nullptr) {
    // 7 is the length of "mailto:", so "mailto:ann" is checked and looked up as "ann".
    if (strlen(addr) < 7 || !UsableCalid(addr + 7) || strchr(addr, '/') != nullptr) {
      TRACE(fd, verbose, "\t\tInvalid calid:%s.\n", addr);
      return 1;
    }
    array_t* calids = nullptr;
    array_t* cns = nullptr;
    int group = 0;
    int rc = userattr_search_calids_with_mail(addr + 7, nullptr, &calids, &cns, nullptr, &group);
    if (rc != 0) {
      TRACE(fd, verbose, "\t\tCalid for %s not found.\n", addr);
    } else {
      // The first match is taken and fills only empty fields; the mailto address itself is kept.
      if (Empty(a->calid) && calids != nullptr && array_count(calids) > 0)
        Replace(&a->calid, strarray_elementat(calids, 0));
      if (Empty(a->cn) && cns != nullptr && array_count(cns) > 0)
        Replace(&a->cn, strarray_elementat(cns, 0));
      TRACE(fd, verbose, "\t\tAttendeeMapping: %s %s %s\n", addr, a->calid ? a->calid : "",
            a->cn ? a->cn : "");
    }
    strarray_free_and_destroy(&calids);
    strarray_free_and_destroy(&cns);
    return 0;
  }
  if (!UsableCalid(addr)) {
    TRACE(fd, verbose, "\t\tInvalid calid:%s.\n", addr);
    return 1;
  }
  char* mail = nullptr;
  if (ovk511_userattr_get_default_mail_from_calid(addr, &mail, fd, verbose) != 0) {
    TRACE(fd, verbose, "\t\tMail for %s not found.\n", addr);
    free(mail);
    return 0;
  }
  TRACE(fd, verbose, "\t\tMail for %s is %s.\n", addr, mail != nullptr ? mail : "");
  // The calendar id gives way to the mail address, and the attendee takes over the allocated text.
  // addr points at the old address, so it must not be used after the free.
  if (mail != nullptr) {
    free(a->caladdress);
    a->caladdress = mail;
  }
  return 0;
}

OVK_EXPORT int EventMapping(CALDB_VEVENT* event, void* context, PRFileDesc* fd, int verbose) {
  if (event == nullptr) return 0;
  return MapComponent(&event->comp, context, fd, verbose, "EventMapping");
}

OVK_EXPORT int ToDoMapping(CALDB_VTODO* todo, void* context, PRFileDesc* fd, int verbose) {
  if (todo == nullptr) return 0;
  return MapComponent(&todo->comp, context, fd, verbose, "ToDoMapping");
}

OVK_EXPORT int GseMapping(CALDB_GSE_ENTRY* entry, void* context, PRFileDesc* fd, int verbose) {
  if (entry == nullptr || entry->component == nullptr) return 0;
  int rc = 0;
  // Type 0 is handled as an event and 1 as a to-do; an entry of another type passes unchanged with
  // 0. The casts rely on the type matching what component points to.
  if (entry->type == 0)
    rc = EventMapping(reinterpret_cast<CALDB_VEVENT*>(entry->component), context, fd, verbose);
  else if (entry->type == 1)
    rc = ToDoMapping(reinterpret_cast<CALDB_VTODO*>(entry->component), context, fd, verbose);
  return rc != 0 ? -1 : 0;
}
