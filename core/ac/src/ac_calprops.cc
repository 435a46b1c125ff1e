// Calendar properties changed on a user's behalf, and the defaults of new calendars.
#include <strings.h>

#include <string>

#include "ac_calprops.h"
#include "calacl.h"
#include "calargs.h"
#include "caldb.h"
#include "callang.h"
#include "calparser_comp.h"
#include "calists.h"
#include "config.h"
#include "internal/default_acl.h"
#include "internal/permit.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "strarray.h"
#include "userattr.h"

// Changes a calendar's stored properties for a user and fills in the defaults of new calendars.
// Both setters read the stored record and check the session user's rights on it before they write.
// The argument path then edits that record in ac_modify_calprops, which also brings the primary
// owner's directory lists into line, while the record path writes the caller's record as it
// stands, or creates the calendar when none can be read. Database writes go through WriteProps,
// and results travel twice, as the return code and in the error record.
PERMIT_BINDS_OWN(ac_getDefaultACL);
PERMIT_BINDS_OWN(ac_set_calprops);
PERMIT_BINDS_OWN(ac_set_calprops_no_argv);
PERMIT_BINDS_OWN(ac_modify_calprops);

namespace permit {

constexpr int kPrefAllowCreate = 1;
constexpr int kPrefAllowPublicWrite = 3;
constexpr uint8_t kChanged = 0x40;
constexpr uint32_t kReadShift = 28;
constexpr uint32_t kWriteShift = 24;
constexpr int kNotFound = -30990;

const char* NullName(const char* s) { return s != nullptr ? s : "<null>"; }

// The result is recorded even when it is 0, so a caller working through a list gets a record for
// successes too. A missing id is stored as "<null>".
ac_err* Record(const char* calid, int result, int index) {
  return ac_err_new(NullName(calid), result, 1, 1, index, 4, 0, 0, 0, nullptr);
}

// The changed flag is raised before the write and dropped only after success. With new_calendar
// the store itself refuses an existing key, which covers a calendar that appears between the
// caller's existence check and this write.
int WriteProps(CALDB_CALPROPS* p, bool new_calendar) {
  // The store's write modes in Berkeley DB 4.2's numbering: 22 no overwrite.
  constexpr uint32_t kNoOverwrite = 22;
  p->storeflags |= kChanged;
  int rc = caldb_WriteCalProps(nullptr, p, new_calendar ? kNoOverwrite : 0);
  // Written: nothing left for the store to write back when the record is freed (a
  // calendar deleted afterwards would come back).
  if (rc == 0) p->storeflags &= static_cast<uint8_t>(~kChanged);
  return rc;
}

// The value of a switch argument: 0 or 1; -1 for any other value, -2 when absent.
int SwitchArg(char** argv, const char* name, int* raw) {
  const char* v = cal_parseutil_arg_value(argv, name);
  // *raw is left untouched when the argument is absent, so callers may read it only after -1. For
  // example "read=1" gives 1, "read=5" gives -1 with *raw 5 for the log line, and no "read" gives
  // -2, which leaves the property alone.
  if (v == nullptr) return -2;
  *raw = static_cast<int>(cal_parseutil_getInteger(v, -1));
  return *raw == 0 || *raw == 1 ? *raw : -1;
}

// A ";"-list argument applied with set; 0, 8 when the list cannot be made.
int ListArg(CALDB_CALPROPS* p, char** argv, const char* name,
            int (*set)(CALDB_CALPROPS*, char**, int)) {
  if (!cal_parseutil_is_an_arg(argv, name)) return 0;
  const char* v = cal_parseutil_arg_value(argv, name);
  char** list = nullptr;
  int count = 0;
  // An argument that is present without a value skips the parsing and reaches set with a count of
  // 0, which empties the property. An absent argument has already returned and leaves it
  // unchanged.
  if (v != nullptr && cal_parseutil_get_semicolon_list(v, &list, &count) != 0) return 8;
  int rc = set(p, list, count);
  cal_parseutil_free_char_list(&list, count);
  return rc == 0 ? 0 : 8;
}

bool CreationAllowed(const char* login) {
  return ovk_directory_get_domain_pref_switch_login(ovk_directory_get_pref_global(), login,
                                                    kPrefAllowCreate, 0) != 0;
}

// The calendar id names the login's own calendar: the login itself or "login:name".
bool OwnCalendarId(const char* calid, const char* login) {
  // The prefix alone would not do: for login "ann" the id "anna" also starts with it, but its
  // character at index 3 is "a", so it is refused, while "ann" and "Ann:work" pass. Reading
  // calid[n] stays inside the text because its first n characters have just matched.
  size_t n = strlen(login);
  if (strncasecmp(calid, login, n) != 0) return false;
  return calid[n] == '\0' || calid[n] == ':';
}

}  // namespace permit

using namespace permit;

extern "C" {

OVK_EXPORT int ac_SetArray(array_t** list, char** texts, int count) {
  if (list == nullptr) return -1;
  // The old list is freed before the texts are read, so texts must not point into it. *list must
  // be null or a valid list on entry. After a failed append it holds the texts added so far.
  strarray_free_and_destroy(list);
  *list = strarray_new();
  if (*list == nullptr) return -1;
  for (int i = 0; i < count && texts != nullptr; i++) {
    const char* t = texts[i];
    // Null and empty texts are dropped and a text already in the list is skipped, so "a;b;;a" ends
    // as "a", "b" in the order of first appearance.
    if (t == nullptr || *t == '\0' || strarray_indexof(*list, t, 0) >= 0) continue;
    if (strarray_append(*list, t) < 0) return -1;
  }
  return 0;
}

OVK_EXPORT int ac_SetOwners(CALDB_CALPROPS* calprops, char** texts, int count) {
  return calprops != nullptr ? ac_SetArray(&calprops->owners, texts, count) : -1;
}

OVK_EXPORT int ac_SetCategory(CALDB_CALPROPS* calprops, char** texts, int count) {
  return calprops != nullptr ? ac_SetArray(&calprops->categories, texts, count) : -1;
}

OVK_EXPORT int ac_modify_string_calprop(char** field, const char* value, const char* name,
                                        char** argv, const char* command) {
  if (field == nullptr) return 8;
  if (value != nullptr) {
    // The copy is made before the old text is freed, so the field survives a lack of memory and
    // value may even point at the field's own text.
    char* copy = strdup(value);
    if (copy == nullptr) {
      qzlog(nullptr, QZLOG_CRIT, "%s: %s: Ran out of memory allocating calendar property \"%s\".",
            kAc, OrUnknown(command), OrUnknown(name));
      return 8;
    }
    free(*field);
    *field = copy;
  } else if (cal_parseutil_is_an_arg(argv, name)) {
    free(*field);
    *field = nullptr;
  }
  return 0;
}

OVK_EXPORT int ac_modify_calprops(CALDB_CALPROPS* p, char** argv, const char* login,
                                  const char* calid, const char* command) {
  // The steps run on the record in memory and nothing reaches the database until all of them have
  // succeeded. After a failure p may be partly changed, so the caller should drop it and not write
  // it.
  if (p == nullptr) return 8;
  const char* cmd = OrUnknown(command);
  const char* who = OrUnknown(login);
  const char* cal = OrUnknown(calid);
  CalProps kept;
  // This copy of the properties as they were read must be taken before the first change, because
  // it is what gets written back when the directory update fails after the database write.
  if (caldb_copyConstructor_calProps(p, kept.out()) != 0) return 8;
  int result = 0;
  if (ListArg(p, argv, "owners", ac_SetOwners) != 0) {
    qzlog(nullptr, QZLOG_CRIT, "%s: %s: Ran out of memory allocating owner list.", kAc, cmd);
    result = 8;
  }
  if (cal_parseutil_is_an_arg(argv, "acl")) {
    array_t* texts = nullptr;
    cal_parseutil_get_semicolon_array(cal_parseutil_arg_value(argv, "acl"), &texts);
    // The argument replaces the whole access-control list and does not add to it. When no texts
    // come out of the value, the list stays empty.
    acl_misc_FreeACEList(&p->acl);
    if (texts != nullptr) acl_create_ace_list(texts, &p->acl);
    strarray_free_and_destroy(&texts);
  }
  struct Field {
    const char* name;
    char** field;
  };
  const Field fields[] = {{"name", &p->name},       {"desc", &p->description},
                          {"master", &p->calmaster}, {"charset", &p->charset},
                          {"lang", &p->language},    {"tzid", &p->tzid}};
  for (const Field& f : fields) {
    // The check sits at the top of the loop so that a failed owner list, or a failed earlier
    // field, keeps the remaining fields from being tried and its code from being overwritten.
    if (result != 0) break;
    result = ac_modify_string_calprop(f.field, cal_parseutil_arg_value(argv, f.name), f.name, argv,
                                      command);
  }
  if (result == 0 && ListArg(p, argv, "categories", ac_SetCategory) != 0) {
    qzlog(nullptr, QZLOG_CRIT, "%s: %s: Ran out of memory allocating category list.", kAc, cmd);
    result = 8;
  }
  int raw = 0;
  if (result == 0) {
    int v = SwitchArg(argv, "read", &raw);
    if (v == -1) {
      qzlog(nullptr, QZLOG_WARNING,
            "%s: %s: User \"%s\" failed to change read permission on \"%s\".  Bad read value "
            "\"%d\".",
            kAc, cmd, who, cal, raw);
      result = 8;
    } else if (v >= 0) {
      // The read switch fills the top four bits of access and the other 28 must survive. With
      // read=1, 0x01800000 becomes 0x11800000; with read=0 the top digit goes back to 0.
      p->access = (p->access & ~(0xfu << kReadShift)) | (static_cast<uint32_t>(v) << kReadShift);
    }
  }
  if (result == 0) {
    int v = SwitchArg(argv, "write", &raw);
    if (v == -1) {
      qzlog(nullptr, QZLOG_WARNING,
            "%s: %s: User \"%s\" failed to change write permission on \"%s\".  Bad write value "
            "\"%d\".",
            kAc, cmd, who, cal, raw);
      result = 8;
    } else if (v >= 0) {
      // Asking for public write where the domain does not allow it is no error: the value drops to
      // 0, a warning is logged and the other arguments still take effect. The caller gets 0
      // although the calendar is not publicly writable.
      if (v == 1 && !ovk_directory_get_domain_pref_switch_login(ovk_directory_get_pref_global(),
                                                                 login, kPrefAllowPublicWrite, 0)) {
        qzlog(nullptr, QZLOG_WARNING,
              "%s: %s: User \"%s\" failed to change write permission on \"%s\".  Server doesn't "
              "allow public writable calendars.",
              kAc, cmd, who, cal);
        v = 0;
      }
      // The write switch is the four bits just below the read switch. With write=0, 0x11800000
      // becomes 0x10800000, so the read switch is kept.
      p->access = (p->access & ~(0xfu << kWriteShift)) | (static_cast<uint32_t>(v) << kWriteShift);
    }
  }
  if (result == 0) {
    int v = SwitchArg(argv, "doublebooking", &raw);
    if (v == -1) {
      qzlog(nullptr, QZLOG_WARNING,
            "%s: %s: User \"%s\" failed to change double booking  on \"%s\".  Bad read value "
            "\"%d\".",
            kAc, cmd, who, cal, raw);
      result = 8;
    } else if (v == 1) {
      // The stored bit has the opposite sense of the argument: doublebooking=1 clears the
      // no-overlap bit and doublebooking=0 sets it. Without the argument neither branch runs and
      // the bit stays.
      p->access &= ~CALDB_CALPROPS_NOOVERLAP;
    } else if (v == 0) {
      p->access |= CALDB_CALPROPS_NOOVERLAP;
    }
  }
  if (result != 0) return result;
  // Not found: the calendar was deleted since its properties were read.
  if (int rc = WriteProps(p); rc != 0) {
    // Only the not-found code is told apart, as 29; other store errors become 8. The directory has
    // not been touched yet, so there is nothing to undo on this path.
    if (rc != kNotFound) return 8;
    qzlog(nullptr, QZLOG_ERR, "%s: %s: Calendar \"%s\" not found in db.", kAc, cmd, cal);
    return 29;
  }

  bool named = cal_parseutil_is_an_arg(argv, "name");
  int owned = named ? CALIST_REPLACE : CALIST_LEAVE;
  int subscribed = CALIST_LEAVE;
  // Subscriptions need refreshing only on a rename, and only if the owner subscribes to this
  // calendar. The "$" closes the id, so "ann:work" is not found through an entry that begins
  // "ann:work2". A failed lookup counts as not subscribed and does not fail the call.
  if (named && p->primaryowner != nullptr && calid != nullptr) {
    std::string prefix = std::string(calid) + "$";
    int found = 0;
    if (userattr_in_attrval_list(p->primaryowner, "ovkSubscribed", prefix.c_str(),
                                 static_cast<int>(prefix.size()), &found) == 0 && found)
      subscribed = CALIST_REPLACE;
  }
  // Unlike the other switches, a value other than 0 or 1 is not refused here. It gives -1 and
  // leaves the free/busy list as it is.
  int fb = SwitchArg(argv, "fbinclude", &raw);
  int freebusy = fb == 1 ? CALIST_ADD : fb == 0 ? CALIST_REMOVE : CALIST_LEAVE;
  // Nothing to change in the owner's lists: no directory round trip.
  if (owned == CALIST_LEAVE && subscribed == CALIST_LEAVE && freebusy == CALIST_LEAVE) return 0;
  // The database write comes first, so a failure here must take it back: the copy kept at the
  // start is written over the new properties and the caller gets 8.
  if (updateCalendarLists(calid, p->name, owned, subscribed, freebusy, p->language,
                          p->primaryowner) != 0) {
    WriteProps(kept.get());
    return 8;
  }
  return 0;
}

OVK_EXPORT int ac_set_calprops(char** argv, const char* calid, ac_store* store, int index,
                               ac_err** error) {
  static const char* const kCmd = "SetCalProps";
  // An explicit id wins over the session's calendar. Both may be null, and then the error record
  // carries "<null>".
  const char* id = calid != nullptr ? calid : (store != nullptr ? store->defaultcalid : nullptr);
  const char* login = store != nullptr ? store->userid : nullptr;
  int result;
  if (id == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s: Missing calendar name to modify.", kAc, kCmd);
    result = 8;
  } else if (login == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s: Missing owner name need to check permissions.", kAc, kCmd);
    result = 8;
  } else {
    CalProps stored;
    // Existence is tested before rights, so a user without rights can tell a calendar that is not
    // there (29) from one he may not change (28).
    if (caldb_ReadCalProps(nullptr, id, stored.out()) != 0 || !stored) {
      qzlog(nullptr, QZLOG_ERR, "%s: %s: Calendar \"%s\" not found in db.", kAc, kCmd, id);
      result = 29;
    } else if (acl_checkaccess_command(stored.get(), login, nullptr, 17,
                                       ac_isAdminOverrideAccessControl(store->adminflag, login)) !=
               0) {
      qzlog(nullptr, QZLOG_ERR, "%s: %s: User \"%s\" not allowed to set properties for calendar %s.",
            kAc, kCmd, login, id);
      result = 28;
    } else {
      result = ac_modify_calprops(stored.get(), argv, login, id, kCmd);
    }
  }
  if (error != nullptr) *error = Record(id, result, index);
  return result;
}

OVK_EXPORT int ac_set_calprops_no_argv(CALDB_CALPROPS* calprops, ac_store* store, int index,
                                       ac_err** error) {
  static const char* const kCmd = "SetCalProps";
  const char* login = store != nullptr ? store->userid : nullptr;
  if (store == nullptr || login == nullptr || calprops == nullptr || calprops->calid == nullptr) {
    if (error != nullptr) *error = Record(nullptr, 8, index);
    return 8;
  }
  const char* id = calprops->calid;
  CalProps stored;
  // When no stored record can be read, the call turns into a creation, which applies its own rules
  // on ids and permissions and fills the error record itself.
  if (caldb_ReadCalProps(nullptr, id, stored.out()) != 0 || !stored)
    return ac_createcalendar_no_argv(calprops, store, error);
  int result = 0;
  // Rights are judged on the stored record, not on the caller's, whose owners and access list
  // could say anything. The caller's record is then written whole, with no merging, so it must be
  // complete. The directory lists are not updated on this path.
  if (acl_checkaccess_command(stored.get(), login, nullptr, 17,
                              ac_isAdminOverrideAccessControl(store->adminflag, login)) != 0) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s: User \"%s\" not allowed to set properties for calendar %s.",
          kAc, kCmd, login, id);
    result = 28;
  } else if (WriteProps(calprops) != 0) {
    result = 8;
  }
  if (error != nullptr) *error = Record(id, result, index);
  return result;
}

OVK_EXPORT int ac_set_calprops_array_no_argv(array_t* list, ac_store* store, array_t** errors) {
  if (errors == nullptr || list == nullptr) return 8;
  *errors = array_new();
  if (*errors == nullptr) return 8;
  // A failing element does not stop the loop, and the return value stays 0. Callers have to look
  // at the records, whose index is the element's position in the list.
  for (unsigned int i = 0; i < array_count(list); i++) {
    ac_err* e = nullptr;
    ac_set_calprops_no_argv(static_cast<CALDB_CALPROPS*>(array_elementat(list, i)), store,
                            static_cast<int>(i), &e);
    if (e != nullptr) array_append(*errors, e);
  }
  return 0;
}

OVK_EXPORT int ac_createcalendar_no_argv(CALDB_CALPROPS* calprops, ac_store* store,
                                         ac_err** error) {
  static const char* const kCmd = "CreateCalendar";
  const char* login = store != nullptr ? store->userid : nullptr;
  const char* id = calprops != nullptr ? calprops->calid : nullptr;
  int result = 0;
  // The id is tested first: it is null when calprops is, so the test of primaryowner never follows
  // a null record.
  if (id == nullptr || calprops->primaryowner == nullptr || login == nullptr) {
    result = 10;
  } else if (!CreationAllowed(login)) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s: Service does not allow users to create calendars.", kAc,
          kCmd);
    result = 10;
  } else if (!cal_parseutil_isValidCalid(id)) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s: Unable to create calendar identifier.", kAc, kCmd);
    result = 30;
  } else if (!OwnCalendarId(id, login) && !ovk_directory_login_is_site_admin(login)) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s: User \"%s\" not allowed to create calendar \"%s\".", kAc,
          kCmd, login, id);
    result = 28;
  } else {
    CalProps existing;
    // A calendar found here gives 25. One created by someone else after this read is refused by
    // the no-overwrite write instead and gives 10.
    if (caldb_ReadCalProps(nullptr, id, existing.out()) == 0 && existing) {
      qzlog(nullptr, QZLOG_ERR, "%s: %s: Calendar \"%s\" already exists in database.", kAc, kCmd,
            id);
      result = 25;
    } else if (WriteProps(calprops, true) != 0) {
      qzlog(nullptr, QZLOG_ERR, "%s: %s: Writing Calendar to database failed.", kAc, kCmd);
      result = 10;
    }
  }
  if (error != nullptr)
    *error = ac_err_new(NullName(id), result, 1, 1, 0, 4, 0, 0, 0, nullptr);
  return result;
}

OVK_EXPORT int ac_getDefaultACL(array_t** list, const char* login) {
  if (list == nullptr) return -1;
  // The old entries go first, whichever source supplies the new ones. The built-in list is the
  // fallback both for an empty default text and for a text that yields no entries.
  acl_misc_FreeACEList(list);
  const std::string text = ac_acl::DefaultAclText(login);
  if (!text.empty()) {
    array_t* texts = nullptr;
    cal_parseutil_get_semicolon_array(text.c_str(), &texts);
    if (texts != nullptr) acl_create_ace_list(texts, list);
    strarray_free_and_destroy(&texts);
    if (*list != nullptr) return 0;
  }
  return ac_acl::BuiltInAcl(list);
}

OVK_EXPORT int ac_addDefaultACL(CALDB_CALPROPS* calprops, const char* login) {
  // Despite the word "add", existing entries of the record are replaced.
  return calprops != nullptr ? ac_getDefaultACL(&calprops->acl, login) : -1;
}

OVK_EXPORT int ac_setup_default_calprops_values(CALDB_CALPROPS* calprops, const char* owner,
                                                ac_store* session) {
  if (calprops == nullptr) return -1;
  // The switch defaults to 1, so double booking is allowed unless the configuration turns it off.
  // The bit is only ever set here; a record that already carries it keeps it.
  if (!config_get_switch(config_getdefaultcache(), "user.allow.doublebook", 1))
    calprops->access |= CALDB_CALPROPS_NOOVERLAP;
  // On -1 the record keeps the values set so far. Without a session the language is looked up with
  // id -1.
  if (owner == nullptr || !Replace(&calprops->primaryowner, owner)) return -1;
  const char* lang = cal_i18n_get_sessionlanguagestring(session != nullptr ? session->languageid : -1);
  if (lang == nullptr || !Replace(&calprops->language, lang)) return -1;
  return ac_addDefaultACL(calprops, owner);
}

}  // extern "C"
