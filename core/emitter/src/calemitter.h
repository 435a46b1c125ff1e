/*
 * liboutformats: the output-translator dispatch. The database-translator plug-ins
 * (type 7) that the plug-in framework has loaded are found once and filed under the
 * content type each reports; a component container is rendered into a protocol stream
 * by the translator of a requested content type. Also fills the output-format
 * descriptor every translator reads.
 *
 * Discovery is not locked: call calemitter_Init (or a first render) during start-up,
 * after the plug-ins are loaded and before requests run in parallel. The translators'
 * tables are borrowed from the framework.
 */
#ifndef CALEMITTER_H
#define CALEMITTER_H

#include <time.h>

#include "array.h"
#include "ovk_api.h"
#include "prot.h"
#include "zrapi_functable.h"

OVK_BEGIN_C

struct cal_comparray;
struct cal_miscinfo;
struct cal_compfmt;
struct ac_store;

/* 1 when the translators are ready; 0 when none are loaded (tried again on the next
 * call) or a plug-in gave no table. */
OVK_EXPORT int check_dbtranslators(void);
/* 0 when check_dbtranslators returns 1, else 1. */
OVK_EXPORT int calemitter_Init(void);
/* The table of the translator for type: "text/xml", "text/calendar" and "text/js" name
 * their slots; any other type the first translator that reported exactly it; NULL when
 * none. */
OVK_EXPORT DBTFuncs* dbtfuncs_from_mimetype(const char* type);
/* Renders through the translator of type: -1 when discovery fails, 1 when no
 * translator serves the type, else the translator's result left in *rc (0 when rc is
 * NULL). */
OVK_EXPORT int cal_emit_Translate(struct cal_comparray* components, array_t* errors,
                                  array_t* earlier_errors, struct cal_compfmt* format,
                                  const char* language, protstream* stream, int* rc,
                                  const char* type, struct cal_miscinfo* misc);
/* The same under a component format string (mask); a failure of the translator's
 * content-type call is returned as it is. */
OVK_EXPORT int cal_emit_TranslatePropFmt(struct cal_comparray* components,
                                         struct cal_miscinfo* misc, array_t* errors,
                                         array_t* earlier_errors, struct cal_compfmt* format,
                                         const char* language, const char* mask,
                                         protstream* stream, int* rc, const char* type);
/* Fills the descriptor from the 26 values and returns it (NULL for NULL). Every text
 * is borrowed from the store and the caller: the descriptor must not be released with
 * cal_compfmt_Free. With a store the user id and language come from it and the calendar
 * id from calid or else the store's default; without one both ids are "anonymous". */
OVK_EXPORT struct cal_compfmt* cal_emit_SetupCompFmt(
    struct cal_compfmt* format, int stat_index, int brief, struct ac_store* store,
    const char* tzid, int events, int todos, const char* session_id, int relax_domain,
    time_t range_start, time_t range_end, const char* calid, int error_number,
    int components, int login_failed, int stat_kind, int earlier_errors, int calendar_errors,
    int export_form, int busy_only, int expanded, const char* tzid_out, int alarm_form,
    int plain, int attendee_form, int detail, int no_calprops);

OVK_END_C

#endif
