/*
 * libprotoverbs: the user-preference commands (get_userprefs, set_userprefs,
 * change_password) and the calendar-property commands (get_calprops, set_calprops,
 * search_calprops, addlink), with the printers they share.
 *
 * Conventions as in wcap.h. Texts returned as char* are NULL on success or a new
 * English error text that the caller frees with free(); they never reach a reply.
 * Preferences live in the user's directory entry and are read and changed through the
 * user-attribute layer (uyattrs.h, uyvalues.h) over the administrative pool.
 */
#ifndef PROTOVERBS_WCAP_PREFS_H
#define PROTOVERBS_WCAP_PREFS_H

#include "uyattrs.h"
#include "uyvalues.h"
#include "wcap.h"

OVK_BEGIN_C

/* The change operation mkattrchg applies to each item: (context, uid, name, value or
 * NULL, n); NULL or an error text. */
typedef char* (*wcap_attr_change_fn)(UYUserAttributes* context, const char* uid,
                                     const char* name, const char* value, int n);

/* ---- User preferences ------------------------------------------------------------- */

/* From the dispatcher: message NULL, from_set 0, fmt_out NULL (read from the
 * arguments). From wcap_set_userprefs: the change's error text or NULL, 1 and its
 * fmt-out; the request is not counted again. 0. */
OVK_EXPORT int wcap_get_userprefs(http_request* request, const char* message, int from_set,
                                  const char* fmt_out);
/* The reply printers: the preferences of the session's user (target NULL) or of
 * target, the server preferences when allowed, the error number, the headers. 0. */
OVK_EXPORT int wcap_helper_get_userprefs_in_ical_and_print_headers(
    http_request* request, ac_store* store, const char* target, const char* message,
    const char* charset, const char* fmt_out);
OVK_EXPORT int wcap_helper_get_userprefs_in_xml_and_print_headers(
    http_request* request, ac_store* store, const char* target, const char* message,
    const char* charset, const char* fmt_out);
/* format: 3 iCalendar, 1 XML. NULL, or the attribute layer's error text. */
OVK_EXPORT char* output_userattrval_array(http_request* request, ac_store* store,
                                          const char* target, int format);
/* Prints one entry; *counter counts the entries printed. domain: appended to uid
 * values after "@", or NULL. The entry's values may be blanked in place (XML). */
OVK_EXPORT void output_userattrval_elem(http_request* request, int* counter,
                                        UYAttrValueEntry* entry, int format,
                                        const char* domain);
/* The preference reply of what the change left; 0 when refused before any change. */
OVK_EXPORT int wcap_set_userprefs(http_request* request);
/* NULL when the change was committed, else an error text. */
OVK_EXPORT char* usradm_setattrs(http_request* request, ac_store* store, const char* target);
/* Applies the ":"-separated name=value items of text (cut in place) with operation;
 * convert: "^" in ovkSet values stands for ":" (always so in ovkSubscribed values).
 * NULL, or the first error text of the operation. */
OVK_EXPORT char* mkattrchg(UYUserAttributes* context, char* text, wcap_attr_change_fn operation,
                           int convert);
/* Replaces every "^" by ":" in place. */
OVK_EXPORT void replaceHatWithColon(char* text);
/* 1 when changing the attribute is refused (a protected attribute whose domain
 * preference is off for login, or for the configuration without login), else 0. */
OVK_EXPORT int check_valid_change(const char* name, const char* login);
/* 1 when the store's user may read and change target's preferences and lists (target
 * NULL: any user of the administrator's domain), else 0. */
OVK_EXPORT int wcap_hasAdminGetSetUserPrefPriveledge(ac_store* store, const char* target);
OVK_EXPORT int wcap_change_password(http_request* request);
/* NULL when the password was changed, else an error text. */
OVK_EXPORT char* change_password_helper(http_request* request);

/* ---- Calendar properties ------------------------------------------------------------ */

OVK_EXPORT int wcap_get_calprops(http_request* request);
OVK_EXPORT int wcap_set_calprops(http_request* request);
/* At most 200 calendars per reply. */
OVK_EXPORT int wcap_search_calprops(http_request* request);
OVK_EXPORT int wcap_addlink(http_request* request);
/* *lists receives a block of multiple slots: slot i holds the NULL-terminated
 * name=value list (at most 19 entries) of the i-th "cal" argument, or NULL. The caller
 * frees every entry, every slot and the block with free(). 1 when an argument is
 * missing or the block cannot be created, else 0. */
OVK_EXPORT int get_calprop_argv(char** args, int count, int multiple, char**** lists);
/* One line (format 3) or element (format 1) per name: the value of
 * "service.wcap.<name>", unescaped. names may be blanked in place (XML). 0. */
OVK_EXPORT int serverprefs_to_output(http_request* request, char** names, int count, int format);

OVK_END_C

#endif
