/* What the form handlers share: how a handler ends (a re-shown dialog or a pending
 * script), the display errors of a dialog, the reading of the tab, the recurrence
 * modifier and keyed field names, the reload address of a page, and the change of a
 * multi-valued preference attribute of the user.
 *
 * Every procedure takes the request's slot (cal_html_GetContext) and does nothing for a
 * slot without a request. A form field is "given" when the dictionary holds the name
 * (case ignored) with a value of at least one character. Returned texts are the
 * caller's: release them with free(). */
#ifndef PAGEVIEW_FORMCONV_H
#define PAGEVIEW_FORMCONV_H

#include "array.h"
#include "caldict.h"
#include "ovk_api.h"

OVK_BEGIN_C

struct ContextInfo;
struct form_command_context;

/* form_reshow_dialog that keeps the tab the page context has (1 without a context);
 * the form result. */
OVK_EXPORT int form_reshow_dialog_keeping_tab(int slot, struct form_command_context* context,
                                              const char* dialog);

/* The value of a given field, borrowed from the dictionary; NULL when not given (also
 * for a NULL dictionary or name). */
OVK_EXPORT const char* form_given(_CALDICT* arguments, const char* name);

/* The dialog's tab: "i_tab" read with safe_atoi (default 1); 1 when "i_tab" is absent. */
OVK_EXPORT int form_tab(_CALDICT* arguments);

/* Shows the dialog again: state word 1, view "<dialog>:main", the tab of the form, form
 * result 1. Returns 1. */
OVK_EXPORT int form_reshow_dialog(int slot, struct form_command_context* context,
                                  const char* dialog);

/* The display errors of the page context. Reset: the list is freed and replaced by an
 * empty one. Ensure: an empty list when there is none. Add: ensures the list and appends
 * an entry {"0", 0, subject, code, detail}; a NULL subject counts as empty; an entry
 * that cannot be made is skipped. */
OVK_EXPORT void form_reset_display_errors(struct ContextInfo* page);
OVK_EXPORT void form_ensure_display_errors(struct ContextInfo* page);
OVK_EXPORT void form_add_display_error(struct ContextInfo* page, const char* subject, int code,
                                       int detail);

/* "e_repeatModifier": "THISANDFUTURE" 2, "THISANDALL" 4, anything else or none 1. */
OVK_EXPORT int form_repeat_modifier(_CALDICT* arguments);
/* The modifier as deletions pass it: "2", "4", else "1". Static text. */
OVK_EXPORT const char* form_repeat_modifier_text(int modifier);

/* The source tag of every store and deletion the form handlers ask for. */
#define FORM_COMPONENT_SOURCE "PLEXA"

/* Splits a keyed field name: `prefix` followed by `count` parts separated by "_"; the
 * last part takes the rest of the name. Bit i of `decode` decodes part i with
 * full_Decode. On success parts[0..count-1] are new texts and the result is 0; -1 (no
 * part set) when the name does not begin with the prefix or has fewer parts. */
OVK_EXPORT int form_keyed_field(const char* name, const char* prefix, int count,
                                unsigned decode, char** parts);

/* The address of a page of the interface, with the form arguments (NULL: the request's
 * arguments): the domain prefix, the base address,
 * "/command.shtml?view=<view>&id=<session>", "&crc=<checksum>" when with_crc is
 * non-zero, "&date=<date>", `after_date` as it is, "&tzid=" when "tzid" is given, then
 * "&group=" (or else "&calid=") when given, then `at_end` as it is. The view, the
 * session id, the date and the form values are URL-encoded (url_Encode), so the address
 * holds no quote, backslash or line break of its own; `after_date` and `at_end` are the
 * handler's pairs, their values encoded with form_pair. NULL on no memory. */
OVK_EXPORT char* form_reload_address(int slot, _CALDICT* arguments, const char* view,
                                     int with_crc, const char* after_date, const char* at_end);
/* "&<name>=<value URL-encoded>"; a NULL value counts as empty. */
OVK_EXPORT char* form_pair(const char* name, const char* value);

/* Replaces the page context's pending script with target, address and closing (NULL
 * counts as empty) and sets the form result to 2. Returns 2. */
OVK_EXPORT int form_pending_script(int slot, struct form_command_context* context,
                                   const char* target, const char* address,
                                   const char* closing);

/* Changes one multi-valued preference attribute ("ovkSubscribed", "ovkFreeBusy",
 * "ovkSet") of the request's user: in the directory entry (removing the values that
 * begin with the first remove_length bytes of `remove` when `remove` is given (0: the
 * value equal to `remove`), adding
 * `add` when given and remove_only is 0), then in the session's cached copy
 * (ChangeUserPrefs_inAC_MF). 0 when done; -1 when the user's attributes could not be
 * opened (neither copy changes) or the directory refused the change (the cached copy
 * is left alone). */
OVK_EXPORT int form_change_user_attribute(int slot, const char* attribute, const char* remove,
                                          int remove_length, const char* add, int remove_only);

/* After group or subscription changes: the session's preference-reload callback (when
 * set), then SetUserPrefs, so the next page sees the new lists. */
OVK_EXPORT void form_reload_prefs(int slot);

OVK_END_C

#ifdef __cplusplus
/* The zone the request's page shows times in (getTimezone), released with the holder. */
struct FormZone {
  explicit FormZone(int slot);
  ~FormZone();
  FormZone(const FormZone&) = delete;
  FormZone& operator=(const FormZone&) = delete;
  char* text;
};
#endif

#endif
