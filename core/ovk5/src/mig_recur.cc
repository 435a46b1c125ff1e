// The migration store's rebuild of a series master: the current store's master update
// (compiled into this library from core/ac), after the master's date lists, and on a
// rules change its rules, are cleared.
#include "calparser_comp.h"
#include "internal/store.h"
#include "ovk5recur.h"
#include "strarray.h"

using namespace permit;

extern "C" {

OVK_EXPORT int ac_FetchAndModifyMasterComponent(ac_store* store, CALDB_CALPROPS* calprops,
                                                const char* uid, const CALDB_COMPONENT* changed,
                                                CALDB_COMPONENT** master, int is_event,
                                                int start_changed, const char* tzid,
                                                uint32_t flags, int clear_lists,
                                                int rules_changed) {
  if (master == nullptr || changed == nullptr) return 0;
  CompList read;
  ReadMaster(store, calprops, uid, is_event, tzid, flags, &read);
  CALDB_COMPONENT* m = CompAt(read.get(), 0);
  if (m == nullptr) return 0;
  if (clear_lists) {
    if (rules_changed || (changed->modflags & (CALDB_MOD_EXDATELIST | CALDB_MOD_RRULELIST))) {
      strarray_free_and_destroy(&m->rrules);
      strarray_free_and_destroy(&m->exrules);
    }
    strarray_free_and_destroy(&m->rdates);
    strarray_free_and_destroy(&m->exdates);
    strarray_free_and_destroy(&m->internalrdates);
    strarray_free_and_destroy(&m->internalexdates);
  }
  ModifyMaster(m, changed, start_changed, master);
  return 0;
}

}  // extern "C"
