// The migration access layer's writes into the target database DBH: components
// stored with their recurrence sets kept consistent (no access check, no scheduling
// entries, sequence numbers 0), deletions by id, and cancellations of a range.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "ac.h"
#include "ac_gse.h"
#include "ac_import.h"
#include "ac_reply.h"
#include "calargs.h"
#include "calib.h"
#include "caldb.h"
#include "calparser_comp.h"
#include "calparser_time.h"
#include "compquery.h"
#include "grantlist.h"
#include "iso8601.h"
#include "ovk5mig.h"
#include "ovk5recur.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "qzlog.h"
#include "strarray.h"

OVK_EXPORT char* Rule = nullptr;

extern int sourceIs511;

// The access layer's helpers this edition shares.
extern "C" {
CALDB_COMPONENT* getExistingComponentAndFreeRestOfList(array_t** list, int32_t rid, int modifier);
void removeCompsFromList(array_t* list, const array_t* to_remove);
}

namespace {

constexpr uint32_t kAllButCancel = 0xfff7ffffu;
constexpr int kPrefTimezone = 54;
constexpr int kPrefFilterPrivate = 26;

int gRewrite = 0;
int32_t gRid = 0;

int32_t TextToTime(const char* text, const char* tzid) {
  if (text == nullptr || *text == '\0') return 0;
  time_t t = 0;
  if (calparser_datez_to_timet(text, &t, nullptr, tzid) != 0) return 0;
  return static_cast<int32_t>(t);
}

bool Given(const char* s) { return s != nullptr && *s != '\0'; }

CALDB_COMPONENT* At(const array_t* list, unsigned int i) {
  return static_cast<CALDB_COMPONENT*>(array_elementat(list, i));
}

CALDB_COMPONENT* Copy(const CALDB_COMPONENT* c) {
  CALDB_COMPONENT* copy = nullptr;
  if (c == nullptr || calparser_copyConstructorComponent(c, &copy) != 0) return nullptr;
  return copy;
}

bool HasRecurrence(const CALDB_COMPONENT* c) {
  return array_count(c->rrules) > 0 || array_count(c->rdates) > 0 ||
         array_count(c->exrules) > 0 || array_count(c->exdates) > 0;
}

void MakeMaster(CALDB_COMPONENT* m) {
  m->type = (m->type == 0 || m->type == 10) ? 10 : 11;
  m->rid = 0;
  m->flags.master = 1;
}

void FreeList(array_t** list) { caldb_FreeList(list, 8); }

void AppendRecord(array_t* errors, ac_err* e) {
  if (e != nullptr) array_append(errors, e);
}

// The text of the component's original-start property, NULL without one.
const char* OriginalStart(const CALDB_COMPONENT* c) {
  const char* x = getOriginalDtStartXToken(c->xprops);
  if (x == nullptr) return nullptr;
  const char* colon = strrchr(x, ':');
  return colon != nullptr ? colon + 1 : x;
}

// The stored master of uid's series (type 10 or 11), NULL when there is none.
CALDB_COMPONENT* StoredMaster(ac_store* store, CALDB_CALPROPS* props, const char* uid,
                              bool events, const char* tzid) {
  if (uid == nullptr) return nullptr;
  array_t* found = nullptr;
  ac_ReadCompsByComponentIDHelper(store, props, uid, nullptr, 1, kAllButCancel, &found, events,
                                  tzid, 0x20000);
  CALDB_COMPONENT* master = nullptr;
  for (unsigned int i = 0; master == nullptr && i < array_count(found); i++) {
    CALDB_COMPONENT* c = At(found, i);
    if (c != nullptr && c->rid == 0 && (c->type == 10 || c->type == 11)) {
      array_removeat(found, i);
      master = c;
    }
  }
  FreeList(&found);
  return master;
}

void RemoveText(array_t* list, const char* text) {
  int i;
  while (list != nullptr && (i = strarray_indexof(list, text, 0)) >= 0) {
    free(strarray_elementat(list, static_cast<unsigned>(i)));
    array_removeat(list, static_cast<unsigned>(i));
  }
}

}  // namespace

extern "C" {

OVK_EXPORT int ac_WriteComponentsToDBandGSE(int result, array_t* list, const char*,
                                            CALDB_CALPROPS* calprops, uint32_t, array_t*,
                                            ac_gse_err**, int write_flag, const char* language) {
  if (array_count(list) == 0 || write_flag == 0) return result;
  for (unsigned int i = 0; i < array_count(list); i++) {
    CALDB_COMPONENT* c = At(list, i);
    if (gRewrite && c->rid != 0 && c->rid != gRid) continue;
    free(c->language);
    c->language = language != nullptr ? strdup(language) : nullptr;
    c->sequence = 0;
    if (caldb_WriteComponent(DBH, calprops, c, 0) != 0) return 14;
  }
  return result;
}

OVK_EXPORT int ovk_ac_DeleteCompsByComponentIDHelperGSE(ac_store* store, CALDB_CALPROPS* calprops,
                                                       const char* uid, const char* rid,
                                                       int modifier, int* count, int kind,
                                                       uint32_t sequence, int remove_mailto,
                                                       const char* tzid, uint32_t,
                                                       const char* language,
                                                       int force_new_reply) {
  array_t* found = nullptr;
  bool events = kind == 0;
  int rc = ac_ReadCompsByComponentIDHelper(store, calprops, uid, rid, modifier, kAllButCancel,
                                           &found, events, tzid, 0);
  if (rc != 0) {
    if (count != nullptr) *count = 0;
    FreeList(&found);
    return rc;
  }
  if (sequence == 0 && array_count(found) > 0) sequence = At(found, 0)->sequence + 1;
  ac_UpdateComponentListStateToCancelOrReplyDeleted(found, sequence, store, remove_mailto,
                                                    force_new_reply);
  array_t* starts = strarray_new();
  array_t* rids = strarray_new();
  for (unsigned int i = array_count(found); i-- > 0;) {
    CALDB_COMPONENT* c = At(found, i);
    char text[32];
    if (const char* orig = OriginalStart(c)) {
      int32_t t = TextToTime(orig, nullptr);
      if (t != 0 && cal_time_timet_to_datez(t, text) == 0) strarray_append(starts, text);
    }
    if (c->rid != 0 && cal_time_timet_to_datez(c->rid, text) == 0) strarray_append(rids, text);
  }
  caldb_DeleteComponent(DBH, calprops, kind, uid, TextToTime(rid, tzid), 0, At(found, 0));
  if (count != nullptr) *count = static_cast<int>(array_count(found));
  FreeList(&found);

  array_t* remaining = nullptr;
  ac_ReadCompsByComponentIDHelper(store, calprops, uid, nullptr, 4, kAllButCancel, &remaining,
                                  events, tzid, 0);
  array_t* masters = nullptr;
  int was511 = sourceIs511;
  sourceIs511 = 0;
  rc = ac_ReadCompsByComponentIDHelper(store, calprops, uid, nullptr, 1, kAllButCancel, &masters,
                                       events, tzid, 0x20000);
  if (was511) sourceIs511 = 1;
  if (rc == 10000) rc = 0;
  CALDB_COMPONENT* master = At(masters, 0);
  if (master != nullptr && (master->type == 10 || master->type == 11)) {
    if (master->exdates == nullptr) master->exdates = strarray_new();
    master->sequence = sequence;
    for (unsigned int i = 0; i < array_count(starts); i++) {
      const char* text = strarray_elementat(starts, i);
      if (strarray_indexof(master->exdates, text, 0) < 0) strarray_append(master->exdates, text);
    }
    for (unsigned int i = 0; i < array_count(rids); i++) {
      RemoveText(master->internalrdates, strarray_elementat(rids, i));
      RemoveText(master->attendeerdates, strarray_elementat(rids, i));
    }
    bool instances = false;
    for (unsigned int i = 0; i < array_count(remaining); i++)
      if (At(remaining, i)->rid != 0) instances = true;
    if (instances)
      ac_WriteComponentsToDBandGSE(0, masters, calprops != nullptr ? calprops->calid : nullptr,
                                   calprops, 0, nullptr, nullptr, 1, language);
  }
  FreeList(&masters);
  FreeList(&remaining);
  strarray_free_and_destroy(&starts);
  strarray_free_and_destroy(&rids);
  return rc;
}


OVK_EXPORT int ovk_ac_storecomponents_with_comp_or_argv(
    CALDB_COMPONENT* comp, char**, int use_argv, const char* uid_arg, const char* rid_arg,
    int modifier, int rchange, int method, const char* tzid_arg, array_t* calids, ac_store* store,
    char** out_uid, char** out_rid, int* out_modifier, array_t** errors, int kind,
    const char* language, int store_type, int expand_arg, int rewrite, char* rule) {
  gRewrite = rewrite;
  Rule = rule;
  const char* login = store != nullptr ? store->userid : nullptr;
  *errors = array_new();
  if (*errors == nullptr) {
    gRewrite = 0;
    return 0;
  }
  const bool todo = kind != 0;
  const int failure = todo ? 15 : 14;
  const char* name = todo ? "storetodos" : "storeevents";
  int early = 0;
  char* until = static_cast<char*>(calloc(18, 1));
  if (until == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s: Failure in allocating space.", "ac", name);
    early = 14;
  }
  const char* uid = nullptr;
  const char* rid = nullptr;
  const char* tzid = nullptr;
  if (!use_argv) {
    uid = Given(uid_arg) ? uid_arg : nullptr;
    rid = Given(rid_arg) ? rid_arg : nullptr;
    tzid = Given(tzid_arg) ? tzid_arg : nullptr;
  }
  if (store_type == 2 && uid == nullptr) early = 62;
  char* zone_pref = ovk_directory_get_domain_pref_string_login(ovk_directory_get_pref_global(),
                                                               login, kPrefTimezone, nullptr);
  std::string default_zone = Given(zone_pref) ? zone_pref : "UTC";
  free(zone_pref);
  int32_t rid_time = 0;
  if (rid != nullptr) {
    rid_time = TextToTime(rid, tzid);
    gRid = rid_time;
  }
  if (modifier == 3) rchange = 0;

  unsigned int count = array_count(calids);
  bool use_store = count == 0;
  if (use_store) count = 1;
  bool outputs_set = false;
  int number = 0;
  std::string last_calid;
  for (unsigned int idx = 0; idx < count; idx++) {
    number = early;
    const char* calid = use_store ? (store != nullptr ? store->defaultcalid : nullptr)
                                  : strarray_elementat(calids, idx);
    last_calid = calid != nullptr ? calid : "";
    CALDB_CALPROPS* props = nullptr;
    CALDB_COMPONENT* stored = nullptr;
    CALDB_COMPONENT* newc = use_argv ? nullptr : comp;
    array_t* list = nullptr;
    array_t* all = nullptr;
    array_t* removed = nullptr;
    CALDB_COMPONENT* master = nullptr;
    bool recurring = false;
    bool linked = false;
    bool start_changed = false;
    int cmp = 1;
    uint32_t stored_seq = 0;
    uint32_t new_seq = 0;
    uint32_t state_word = 0;
    int mod = modifier;
    int rc_local = rchange;
    std::string stored_uid = uid != nullptr ? uid : "";
    if (number == 0 && rid != nullptr) {
      caldb_ReadCalProps(DBH, calid, &props);
      array_t* found = nullptr;
      int rc = ac_ReadCompsByComponentIDHelper(store, props, uid, rid, mod, kAllButCancel, &found,
                                               !todo, tzid, 0);
      if (rc != 0) printf("Read Error\n");
      if (array_count(found) > 1) recurring = true;
      stored = getExistingComponentAndFreeRestOfList(&found, rid_time, mod);
      FreeList(&found);
      if (rc == 0 || rc == 10000) {
        if (store_type == 2 && stored == nullptr) number = 62;
        if (store_type == 1 && stored != nullptr) number = 63;
      }
    }
    if (number == 0 && stored != nullptr) {
      if (stored->rid != 0) recurring = true;
      stored_seq = stored->sequence;
      if (stored->uid != nullptr) stored_uid = stored->uid;
      if (stored->flags.link) {
        caldb_FreeComponent(&stored);
        number = todo ? 32 : 31;
        linked = true;
      }
    }
    if (number == 0 && stored == nullptr && method == 4) number = failure;
    CALDB_COMPONENT* held = number == 0 && stored == nullptr && newc != nullptr && rid_time != 0
                                ? StoredMaster(store, props, uid, !todo, tzid)
                                : nullptr;
    if (held != nullptr) {
      // A new instance of a stored series is written as an instance; the master is kept
      // and lists it among its instances.
      CALDB_COMPONENT* one = Copy(newc);
      list = array_new();
      char text[32];
      if (held->internalrdates == nullptr) held->internalrdates = strarray_new();
      if (one == nullptr || list == nullptr || held->internalrdates == nullptr ||
          cal_time_timet_to_datez(rid_time, text) != 0) {
        caldb_FreeComponent(&one);
        caldb_FreeComponent(&held);
        number = failure;
      } else {
        one->rid = rid_time;
        array_append(list, one);
        state_word = one->state;
        if (strarray_indexof(held->internalrdates, text, 0) < 0)
          strarray_append(held->internalrdates, text);
        MakeMaster(held);
        master = held;
      }
    } else if (number == 0 && stored == nullptr && newc != nullptr) {
      int n = 0;
      CALDB_COMPONENT* given = newc;
      if (urlencoded_expand_component_no_argv(&list, default_zone.c_str(), tzid, mod, rc_local,
                                              kind, &given, expand_arg, 0, &n, until) != 0)
        number = failure;
      CALDB_COMPONENT* first = At(list, 0);
      if (first != nullptr) {
        state_word = first->state;
        if (array_count(list) > 1 || first->rid != 0) {
          master = Copy(first);
          if (master != nullptr) {
            MakeMaster(master);
            free(master->rruntil);
            master->rruntil = strdup(until);
            master->rcount = static_cast<uint32_t>(n);
          }
        }
      }
    } else if (number == 0 && stored != nullptr && newc != nullptr) {
      calparser_ResetAttendeeState(newc->attendees);
      bool sched = method == 1 || method == 2;
      if (sched) {
        newc->forcenewreply = isCriticalChange(stored, newc) ? 1 : 0;
        if (stored->rid == 0 &&
            ((array_count(stored->rrules) == 0 && array_count(newc->rrules) > 0) ||
             (array_count(stored->rdates) == 0 && array_count(newc->rdates) > 0))) {
          rc_local = 1;
          recurring = true;
          newc->forcenewreply = 1;
          mod = 4;
        }
      }
      new_seq = method == 4 ? stored_seq : stored_seq + 1;
      if (sched) newc->sequence = stored_seq;
      cmp = calparser_CompareComponent(stored, newc);
      if (cmp == 2) {
        newc->state = stored->state;
        newc->sequence = stored->sequence;
      }
      getRemovedAttendees(stored, newc, &removed, 0);
      start_changed = newc->start != stored->start;
      if (!hasOriginalDtStartXToken(newc->xprops))
        if (const char* x = getOriginalDtStartXToken(stored->xprops))
          calparser_addStringToPropertyArray(&newc->xprops, x);
      calparser_getComponentModFields(stored, newc, newc->type);
      caldb_FreeComponent(&stored);
      state_word = newc->state;
    }
    bool proceed = number == 0 && !linked && cmp != 0 && newc != nullptr;
    bool existing = proceed && list == nullptr;
    if (existing && !recurring) {
      CALDB_COMPONENT* one = Copy(newc);
      list = array_new();
      if (one == nullptr || list == nullptr) {
        caldb_FreeComponent(&one);
        number = failure;
      } else {
        one->rid = 0;
        array_append(list, one);
      }
    } else if (existing) {
      const bool events = !todo;
      if (rc_local && mod == 1) number = 14;
      int answer = 0;
      if (number == 0 && !rc_local && mod != 1) {
        answer = haveRulesChanged(store, props, uid, newc, events, start_changed, tzid, 0);
        if (answer == 1 || answer == 2) {
          if (mod == 2 || mod == 3)
            number = 14;
          else
            rc_local = 1, start_changed = true;
        } else if ((answer == 3 && (newc->modflags & CALDB_MOD_DTSTART)) ||
                   (answer == 4 && events && (newc->modflags & CALPARSER_MOD_DTEND)) ||
                   (answer == 5 && !events && (newc->modflags & CALPARSER_MOD_DUE))) {
          rc_local = 1;
          start_changed = true;
        }
      }
      if (number == 0 && rc_local && method != 4) {
        if (!HasRecurrence(newc)) newc->rid = 0;
        int n = 0;
        CALDB_COMPONENT* given = newc;
        if (urlencoded_expand_component_no_argv(&list, default_zone.c_str(), tzid, mod, rc_local,
                                                kind, &given, expand_arg, 0, &n, until) != 0)
          number = failure;
        if (mod == 4) {
          ac_FetchAndModifyMasterComponent(store, props, uid, newc, &master, events, start_changed,
                                           tzid, 0, 1, answer == 1 || answer == 2);
          if (master != nullptr) {
            free(master->rruntil);
            master->rruntil = strdup(until);
            master->rcount = static_cast<uint32_t>(n);
          }
        }
        if (method == 1 || method == 2) {
          new_seq++;
          if (!HasRecurrence(newc)) caldb_FreeComponent(&master);
        }
        ac_FetchAllCompsWithUID(uid, props, &all, events, 0);
        removeCompsFromList(all, list);
      } else if (number == 0) {
        array_t* dates = nullptr;
        ac_FetchAndModifyExistingCompsThatMatch(0, store, props, uid, rid, mod, &list, newc,
                                                events, start_changed, tzid, 0, &dates);
        if (mod == 4)
          ac_FetchAndModifyMasterComponent(store, props, uid, newc, &master, events, start_changed,
                                           tzid, 0, 0, answer == 1 || answer == 2);
        else if (mod == 1)
          ac_UpdateMasterWithNewExDateAndRDate(store, props, uid, newc, &master, events,
                                               start_changed, tzid, 0, dates, 0);
        strarray_free_and_destroy(&dates);
        if (master != nullptr) calparser_ResetAttendeeState(master->attendees);
        ac_UpdateRecurrenceFlags(store, props, uid, events, tzid, 0, &list);
        if (start_changed && (method == 1 || method == 2)) {
          caldb_DeleteComponent(DBH, props, kind, stored_uid.c_str(), rid_time, 0, nullptr);
          new_seq++;
        }
        if (method == 1 || method == 2) {
          ac_FetchAllCompsWithUID(uid, props, &all, events, 0);
          removeCompsFromList(all, list);
        }
      }
      if (master != nullptr) MakeMaster(master);
    }
    if (proceed && number == 0) {
      if ((method == 1 || method == 2) && store != nullptr && login != nullptr &&
          At(list, 0) != nullptr &&
          strncasecmp(At(list, 0)->calid != nullptr ? At(list, 0)->calid : "", login,
                      strlen(login)) != 0) {
        ac_SetSentByOfOrganizerIfNecessary(list, store->mail);
        ac_SetSentByOfOrganizerIfNecessary(all, store->mail);
      }
      ac_UpdateSequenceNumberAndComponentsStateOnRecurringEventsIfNecessary(
          new_seq, list, method, stored_seq, state_word, 0);
      ac_UpdateSequenceNumberAndComponentsStateOnRecurringEventsIfNecessary(
          new_seq, all, method, stored_seq, state_word, 0);
      if (props == nullptr) caldb_ReadCalProps(DBH, calid, &props);
      int first = ac_WriteComponentsToDBandGSE(0, list, calid, props, 0, removed, nullptr, 1,
                                               language);
      int others = ac_WriteComponentsToDBandGSE(0, all, calid, props, 0, removed, nullptr, 1,
                                                language);
      if (master != nullptr) {
        array_t* one = array_new();
        if (one != nullptr) {
          array_append(one, master);
          master = nullptr;
          ac_UpdateSequenceNumberAndComponentsStateOnRecurringEventsIfNecessary(
              new_seq, one, method, stored_seq, state_word, 0);
          int m = ac_WriteComponentsToDBandGSE(0, one, calid, props, 0, removed, nullptr, 1,
                                                 language);
          if (others == 0) others = m;
          FreeList(&one);
        }
      }
      number = first != 0 ? first : others;
    }
    if (!outputs_set && At(list, 0) != nullptr) {
      outputs_set = true;
      if (out_uid != nullptr) *out_uid = At(list, 0)->uid ? strdup(At(list, 0)->uid) : nullptr;
      if (out_rid != nullptr) *out_rid = nullptr;
      if (out_modifier != nullptr) *out_modifier = 4;
    }
    FreeList(&list);
    FreeList(&all);
    caldb_FreeComponent(&master);
    caldb_FreeComponent(&stored);
    caldb_FreeCalProps(&props);
    caldb_FreeList(&removed, 100);
    AppendRecord(*errors, ac_err_new(last_calid.c_str(), number, 1, 1, static_cast<int32_t>(idx),
                                     0, 0, kind, 0, nullptr));
  }
  free(until);
  AppendRecord(*errors, ac_err_new(last_calid.c_str(), number, 1, 0, 0, 0, 0, kind, 0, nullptr));
  gRewrite = 0;
  return number;
}

OVK_EXPORT int ovk_ac_storecomponents_with_comp(CALDB_COMPONENT* comp, const char* uid,
                                                const char* rid, int modifier, int rchange,
                                                int method, const char* tzid, array_t* calids,
                                                ac_store* store, char** out_uid, char** out_rid,
                                                int* out_modifier, array_t** errors, int kind,
                                                const char* language, int store_type,
                                                int expand_arg, int rewrite, char* rule) {
  return ovk_ac_storecomponents_with_comp_or_argv(comp, nullptr, 0, uid, rid, modifier, rchange,
                                                  method, tzid, calids, store, out_uid, out_rid,
                                                  out_modifier, errors, kind, language,
                                                  store_type, expand_arg, rewrite, rule);
}

// The request-argument form stores nothing in this edition.
OVK_EXPORT int ac_storecomponents(char**, array_t*, ac_store*, char**, char**, int*, array_t**,
                                  int, const char*) {
  return 0;
}

OVK_EXPORT int ovk_ac_deletecomponents_by_id(const char* calid, const char* uids, const char* rids,
                                             const char* modifiers, const char* tzid,
                                             ac_store* store, int comptype, int,
                                             const char* language) {
  const bool todo = comptype == 2;
  const char* name = todo ? "deletetodos_by_id" : "deleteevents_by_id";
  const int failure = comptype == 1 ? 6 : 16;
  if (calid == nullptr && store != nullptr) calid = store->defaultcalid;
  if (uids == nullptr || rids == nullptr || modifiers == nullptr) {
    qzlog(nullptr, QZLOG_WARNING, "%s: %s: Component Identifier(s) to delete incorrectly passed in.",
          "ac", name);
    return failure;
  }
  array_t* ul = nullptr;
  array_t* rl = nullptr;
  array_t* ml = nullptr;
  cal_parseutil_get_semicolon_array(uids, &ul);
  cal_parseutil_get_semicolon_array(rids, &rl);
  cal_parseutil_get_semicolon_array(modifiers, &ml);
  if (array_count(ul) != array_count(rl))
    qzlog(nullptr, QZLOG_WARNING, "%s: %s: UID list size different than RID list size", "ac", name);
  unsigned int n = array_count(ul);
  if (array_count(rl) < n) n = array_count(rl);
  if (array_count(ml) < n) n = array_count(ml);
  CALDB_CALPROPS* props = nullptr;
  int number = 0;
  for (unsigned int i = 0; i < n; i++) {
    const char* uid = strarray_elementat(ul, i);
    const char* rid = strarray_elementat(rl, i);
    int mod = cal_time_getModifier(strarray_elementat(ml, i));
    if (mod < 1 || mod > 4) mod = 1;
    if (i == 0) caldb_ReadCalProps(DBH, calid, &props);
    int deleted = 0;
    int rc = ovk_ac_DeleteCompsByComponentIDHelperGSE(store, props, uid, Given(rid) ? rid : nullptr,
                                                      mod, &deleted, todo ? 1 : 0, 0, 0, tzid, 0,
                                                      language, 1);
    number = deleted == 0 ? (rc == 10000 ? 59 : failure) : rc;
  }
  caldb_FreeCalProps(&props);
  strarray_free_and_destroy(&ul);
  strarray_free_and_destroy(&rl);
  strarray_free_and_destroy(&ml);
  return number;
}

OVK_EXPORT int ac_deletecomponents_by_range(const char* dtstart, const char* dtend,
                                            const char* tzid, array_t* calids, ac_store* store,
                                            int comptype, array_t** errors, const char* language,
                                            int force_new_reply) {
  const char* name = comptype == 1   ? "deleteevents_by_range"
                     : comptype == 2 ? "deletetodos_by_range"
                                     : "deletecomponents_by_range";
  const int failure = comptype == 1 ? 22 : comptype == 2 ? 23 : 21;
  *errors = array_new();
  if (*errors == nullptr) return 0;
  int32_t start = 0, end = 0;
  if (dtstart != nullptr && dtend != nullptr) {
    start = TextToTime(dtstart, nullptr);
    end = TextToTime(dtend, nullptr);
  }
  const char* login = store != nullptr ? store->userid : nullptr;
  int override = ac_isAdminOverrideAccessControl(store != nullptr ? store->adminflag : 0, login);
  unsigned int count = array_count(calids);
  bool use_store = count == 0;
  if (use_store) count = 1;
  int number = 0;
  std::string last;
  for (unsigned int i = 0; i < count; i++) {
    const char* calid = use_store ? (store != nullptr ? store->defaultcalid : nullptr)
                                  : strarray_elementat(calids, i);
    last = calid != nullptr ? calid : "";
    CALDB_CALPROPS* props = nullptr;
    int rc = acl_openCalendar_and_checkaccess_delete_method_command(nullptr, calid, login,
                                                                    nullptr, override, &props);
    if (rc != 0) {
      number = ac_log_checkaccess_state(rc, name, login, calid);
    } else {
      bool hidden =
          ovk_directory_get_domain_pref_switch_login(ovk_directory_get_pref_global(), login,
                                                     kPrefFilterPrivate, 1) &&
          !(override || (login != nullptr && ovk_directory_login_is_site_admin(login)) ||
            ac_isPrimaryOwner(login, props) || ac_isOwner(login, props));
      CALDB_COMPQUERYDATA q;
      memset(&q, 0, sizeof q);
      q.start = start;
      q.end = end;
      q.statemask = kAllButCancel;
      q.tzid = const_cast<char*>(tzid);
      q.options = hidden ? 0x6000 : 0;
      for (int kindn = 0; kindn < 2; kindn++) {
        bool events = kindn == 0;
        if (events ? comptype == 2 : comptype == 1) continue;
        array_t* found = nullptr;
        if (caldb_QueryComponents(nullptr, props, events ? 1003 : 2003, &q, &found) != 0) {
          qzlog(nullptr, QZLOG_ERR,
                events ? "%s: %s: Failure in retreiving events from calendar \"%s\"."
                       : "%s: %s: Failure in retreiving todos from calendar \"%s\".",
                "ac", name, calid);
          number = failure;
        }
        for (unsigned int k = 0; k < array_count(found); k++) {
          CALDB_COMPONENT* c = At(found, k);
          // Decided as the cancel-or-reply update decides it (case-blind).
          bool originating = isOriginatingComponent(c) != 0;
          array_t* one = array_new();
          if (one == nullptr) continue;
          array_append(one, c);
          ac_UpdateComponentListStateToCancelOrReplyDeleted(
              one, originating ? c->sequence + 1 : c->sequence, store, 0, force_new_reply);
          if (ac_writeGSEHelper(one, login, props, 0, nullptr, nullptr, language) != 0) {
            qzlog(nullptr, QZLOG_ERR, "%s: %s: Failure in deleting events from calendar \"%s\".",
                  "ac", name, calid);
            number = failure;
          }
          array_delete(one);
        }
        FreeList(&found);
      }
    }
    caldb_FreeCalProps(&props);
    AppendRecord(*errors, ac_err_new(last.c_str(), number, 1, 1, static_cast<int32_t>(i), 1, 1,
                                     comptype, 0, nullptr));
  }
  AppendRecord(*errors, ac_err_new(last.c_str(), number, 1, 0, 0, 1, 1, comptype, 0, nullptr));
  return number;
}

}  // extern "C"
