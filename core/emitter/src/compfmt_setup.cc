// The output-format descriptor as the translators read it.
#include "acstore.h"
#include "calemitter.h"
#include "callang.h"
#include "compcmp.h"

namespace {

// Casts const away because the descriptor's text fields are plain char pointers. Nothing is
// copied, so the text must stay valid for as long as the descriptor is read.
char* Borrow(const char* s) { return const_cast<char*>(s); }

}  // namespace

extern "C" cal_compfmt* cal_emit_SetupCompFmt(
    cal_compfmt* f, int stat_index, int brief, ac_store* store, const char* tzid, int events,
    int todos, const char* session_id, int relax_domain, time_t range_start, time_t range_end,
    const char* calid, int error_number, int components, int login_failed, int stat_kind,
    int earlier_errors, int calendar_errors, int export_form, int busy_only, int expanded,
    const char* tzid_out, int alarm_form, int plain, int attendee_form, int detail,
    int no_calprops) {
  if (f == nullptr) return nullptr;
  // Fields that get no assignment in this function, such as calcount, maxresults and word24, keep
  // what the caller's memory held.
  f->part = CAL_COMPFMT_WHOLE;
  f->str2 = nullptr;
  f->stamp = 0;
  if (store != nullptr) {
    f->userid = store->userid;
    // A calid of "other" is used as given, while a null one falls back to the store's default.
    f->calid = calid != nullptr ? Borrow(calid) : store->defaultcalid;
    f->hasstore = 1;
    f->language = Borrow(cal_i18n_get_sessionlanguagestring(store->languageid));
  } else {
    // Static, because the descriptor keeps pointing at it after the return. Both ids share this
    // one array, and a calid passed without a store is ignored.
    static char anonymous[] = "anonymous";
    f->userid = anonymous;
    f->calid = anonymous;
    f->hasstore = 0;
    f->language = nullptr;
  }
  f->sessionid = Borrow(session_id);
  f->relaxdomain = relax_domain;
  f->statindex = stat_index;
  f->brief = brief;
  f->tzid = Borrow(tzid);
  f->tzidout = Borrow(tzid_out);
  f->events = events;
  f->todos = todos;
  f->errorno = error_number;
  f->rangestart = static_cast<intptr_t>(range_start);
  f->rangeend = static_cast<intptr_t>(range_end);
  f->components = components;
  f->loginfailed = login_failed;
  f->statkind = stat_kind;
  f->noenvelope = 0;
  f->earliererrors = earlier_errors;
  f->calerrors = calendar_errors;
  f->exportform = export_form;
  f->busyonly = busy_only;
  f->expanded = expanded;
  f->alarmform = alarm_form;
  f->attendeeform = attendee_form;
  f->plain = plain;
  f->detail = detail;
  // The file fields have no parameter and are cleared on each call, so a reused descriptor does
  // not carry over an earlier file name.
  f->filenameflag = 0;
  f->filename = nullptr;
  f->filesize = 0;
  f->nocalprops = no_calprops;
  return f;
}
