// Series operations of the current store only: the master rebuilt for changed rules,
// the master's dates copied to instances, deletions of matching components through
// scheduling and recurrence ids from starts.
#include "ac_gse.h"
#include "ac_recur.h"
#include "calib.h"
#include "calparser_comp.h"
#include "calparser_time.h"
#include "internal/store.h"
#include "iso8601.h"
#include "strarray.h"

PERMIT_BINDS_OWN(ac_FetchAndModifyMasterComponent);

using namespace permit;

namespace {

// The UTC date-times of dates moved by offset seconds, as a series whose start moves.
void ShiftDates(array_t* dates, time_t offset) {
  for (unsigned int i = 0; offset != 0 && i < array_count(dates); i++) {
    const char* text = strarray_elementat(dates, i);
    time_t t = 0;
    int date_only = 0;
    char moved[32];
    if (text == nullptr || strlen(text) != 16 || text[15] != 'Z' ||
        calparser_datez_to_timet(text, &t, &date_only, nullptr) != 0 || date_only ||
        cal_time_timet_to_datez(t + offset, moved) != 0)
      continue;
    strarray_modifyat(dates, i, moved);
  }
}

}  // namespace

extern "C" {

OVK_EXPORT int ac_ModifyExistingCompsWithExDatesRDates(array_t** instances,
                                                       const CALDB_COMPONENT* master, int) {
  if (instances == nullptr || master == nullptr) return 0;
  for (unsigned int i = array_count(*instances); i-- > 0;)
    if (CALDB_COMPONENT* c = CompAt(*instances, i))
      calparser_ModifyRecurringComponentExDateRDate(c, master);
  return 0;
}

OVK_EXPORT int ac_FetchAndModifyMasterComponent(ac_store* store, CALDB_CALPROPS* calprops,
                                                const char* uid, const CALDB_COMPONENT* changed,
                                                CALDB_COMPONENT** master, int is_event,
                                                int time_changed, const char* tzid,
                                                uint32_t flags, int rules_changed,
                                                int rules_reset, int kind) {
  if (master == nullptr || changed == nullptr) return 0;
  CompList read;
  int rc = ReadMaster(store, calprops, uid, is_event, tzid, flags, &read);
  CALDB_COMPONENT* m = CompAt(read.get(), 0);
  if (rc != 0 || m == nullptr) return rc;
  if (!rules_changed) return ModifyMaster(m, changed, time_changed, master);
  // Deleted instances stay deleted under the new rules unless the change names the
  // exclusions itself or drops the rules.
  array_t* excluded = nullptr;
  if (!rules_reset && !(changed->modflags & CALDB_MOD_EXDATELIST)) {
    excluded = m->exdates;
    m->exdates = nullptr;
  }
  strarray_free_and_destroy(&m->rdates);
  strarray_free_and_destroy(&m->exdates);
  strarray_free_and_destroy(&m->internalrdates);
  strarray_free_and_destroy(&m->internalexdates);
  if (kind == 1 || kind == 2 || rules_reset) {
    strarray_free_and_destroy(&m->rrules);
    strarray_free_and_destroy(&m->exrules);
  }
  CALDB_COMPONENT* built = nullptr;
  if (calparser_copyConstructorComponent(changed, &built) != 0 || built == nullptr) {
    strarray_free_and_destroy(&excluded);
    return 3;
  }
  calparser_getComponentModFields(m, built, built->type);
  if (array_count(excluded) > 0) {
    // They keep naming the dates they deleted when the series moves: by the changed
    // instance's move from its own date, or the master's.
    const time_t from = changed->rid != 0 ? getOriginalStartTimeXTokenVal(changed) : m->start;
    ShiftDates(excluded, static_cast<time_t>(changed->start) - from);
    strarray_free_and_destroy(&built->exdates);
    built->exdates = excluded;
  } else {
    strarray_free_and_destroy(&excluded);
  }
  if (built->rrules == nullptr && m->rrules != nullptr) {
    built->rrules = m->rrules;
    m->rrules = nullptr;
  }
  if (built->exrules == nullptr && m->exrules != nullptr) {
    built->exrules = m->exrules;
    m->exrules = nullptr;
  }
  built->rid = 0;
  *master = built;
  return 0;
}

OVK_EXPORT int ac_DeleteMatchingCompsIfNecessary(int, ac_store* store, CALDB_CALPROPS* calprops,
                                                 const char* uid, const char* rid, int modifier,
                                                 int* count, int todo, const char* command,
                                                 uint32_t sequence, int remove_mailto,
                                                 const char* tzid, uint32_t flags,
                                                 const char* source, int option, int repair) {
  int rc = repair ? ac_DeleteCompsByComponentIDHelperGSE(store, calprops, uid, rid, modifier,
                                                         count, todo, sequence, remove_mailto,
                                                         tzid, flags, source, option)
                  : ac_DeleteCompsInternalByComponentIDHelperGSE(
                        store, calprops, uid, rid, modifier, count, todo, sequence,
                        remove_mailto, tzid, flags, source, option);
  // Nothing stored to delete is not a failure.
  if (rc == 10000 || rc == 59) return 0;
  if (rc != 0)
    qzlog(nullptr, QZLOG_DEBUG, "%s: %s: Deleting some components from calendar \"%s\" failed.",
          kAc, OrUnknown(command),
          calprops != nullptr && calprops->calid != nullptr ? calprops->calid : "<unknown>");
  return rc;
}

OVK_EXPORT void ac_UpdateRecurrenceID(array_t* list) {
  for (unsigned int i = 0; i < array_count(list); i++)
    if (CALDB_COMPONENT* c = CompAt(list, i)) c->rid = c->start;
}

}  // extern "C"
