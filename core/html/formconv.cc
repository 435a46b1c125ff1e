// What the form handlers share: ending a handler, display errors, the tab, the
// recurrence modifier, keyed field names, reload addresses and preference attributes.
#include "formconv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "callang.h"
#include "calerr.h"
#include "calurl.h"
#include "internal/pageview_internal.h"
#include "pageprefs.h"
#include "pageutil.h"
#include "qzlog.h"
#include "userattr.h"
#include "uyattrs.h"

namespace {

// Null text and a failed encoding both give an empty string, so callers can concatenate the result
// unchecked.
std::string Encoded(const char* text) {
  char* e = url_Encode(text != nullptr ? text : "");
  std::string s = e != nullptr ? e : "";
  free(e);
  return s;
}

char* Copy(const std::string& s) { return strdup(s.c_str()); }

// A directory change that failed is logged with its message, which the caller frees.
bool Done(char* err, const char* call, const char* attribute) {
  // A null message means success. Any other message is owned here and freed after logging.
  if (err == nullptr) return true;
  qzlog(nullptr, 3, "form_change_user_attribute: %s(%s): %s", call, attribute, err);
  free(err);
  return false;
}

}  // namespace

extern "C" {

const char* form_given(_CALDICT* arguments, const char* name) {
  if (arguments == nullptr || name == nullptr) return nullptr;
  auto* v = static_cast<const char*>(caldict_get(arguments, name, 0));
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

int form_tab(_CALDICT* arguments) {
  auto* v = arguments != nullptr ? static_cast<const char*>(caldict_get(arguments, "i_tab", 0))
                                 : nullptr;
  // An "i_tab" that is present but empty still goes to safe_atoi, with 1 as its default.
  return v != nullptr ? safe_atoi(v, 1) : 1;
}

int form_reshow_dialog(int slot, form_command_context* context, const char* dialog) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  // Without a page context the result is still 1, but formResult is left untouched.
  if (holder == nullptr || holder->context == nullptr) return 1;
  ContextInfo* page = holder->context;
  holder->state = 1;
  // A dialog name too long for the view field is cut off rather than written past its end.
  snprintf(page->view, sizeof page->view, "%s:main", dialog != nullptr ? dialog : "");
  page->tab = form_tab(context != nullptr ? context->arguments : nullptr);
  if (context != nullptr) context->formResult = 1;
  return 1;
}

int form_reshow_dialog_keeping_tab(int slot, form_command_context* context, const char* dialog) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->context == nullptr) return 1;
  // Saved first, because form_reshow_dialog overwrites the tab with the one from the form.
  const int tab = holder->context->tab;
  form_reshow_dialog(slot, context, dialog);
  holder->context->tab = tab;
  return context != nullptr ? context->formResult : 1;
}

void form_reset_display_errors(ContextInfo* page) {
  if (page == nullptr) return;
  if (page->displayErrors != nullptr) display_error_entry_FreeList(&page->displayErrors);
  page->displayErrors = array_new();
}

void form_ensure_display_errors(ContextInfo* page) {
  if (page != nullptr && page->displayErrors == nullptr) page->displayErrors = array_new();
}

void form_add_display_error(ContextInfo* page, const char* subject, int code, int detail) {
  if (page == nullptr) return;
  // Handlers can add errors without a prior reset. If the list still cannot be made, the error is
  // dropped.
  form_ensure_display_errors(page);
  if (page->displayErrors == nullptr) return;
  display_error_entry* e =
      display_error_entry_new("0", 0, subject != nullptr ? subject : "", code, detail, 0);
  if (e != nullptr) array_append(page->displayErrors, e);
}

int form_repeat_modifier(_CALDICT* arguments) {
  const char* v = form_given(arguments, "e_repeatModifier");
  if (v == nullptr) return 1;
  // Both names are matched exactly, including case; other spellings fall through to 1.
  if (strcmp(v, "THISANDFUTURE") == 0) return 2;
  if (strcmp(v, "THISANDALL") == 0) return 4;
  return 1;
}

const char* form_repeat_modifier_text(int modifier) {
  return modifier == 2 ? "2" : modifier == 4 ? "4" : "1";
}

// With prefix "del_" and count 2, "del_a_b_c" splits into "a" and "b_c", and "del_a_" into "a" and
// an empty part, but "del_a" fails for want of a second separator. Splitting comes before
// decoding, so an underscore that only appears through decoding never separates parts.
int form_keyed_field(const char* name, const char* prefix, int count, unsigned decode,
                     char** parts) {
  if (name == nullptr || prefix == nullptr || parts == nullptr || count <= 0) return -1;
  size_t n = strlen(prefix);
  if (strncmp(name, prefix, n) != 0) return -1;
  const char* p = name + n;
  std::string pieces[32];
  // The limit protects the fixed array and also keeps the shift into the decode mask within its 32
  // bits.
  if (count > 32) return -1;
  for (int i = 0; i < count; ++i) {
    const char* end = i + 1 < count ? strchr(p, '_') : p + strlen(p);
    if (end == nullptr) return -1;
    pieces[i].assign(p, static_cast<size_t>(end - p));
    p = *end != '\0' ? end + 1 : end;
  }
  for (int i = 0; i < count; ++i) {
    char* text = (decode & (1u << i)) != 0 ? full_Decode(pieces[i].c_str()) : Copy(pieces[i]);
    if (text == nullptr) {
      // Texts already handed out are freed and nulled again, so a failure halfway leaves the
      // caller nothing to release.
      for (int j = 0; j < i; ++j) {
        free(parts[j]);
        parts[j] = nullptr;
      }
      return -1;
    }
    parts[i] = text;
  }
  return 0;
}

char* form_pair(const char* name, const char* value) {
  // Only the value is encoded; the name goes in as it stands.
  return Copy(std::string("&") + (name != nullptr ? name : "") + "=" + Encoded(value));
}

char* form_reload_address(int slot, _CALDICT* arguments, const char* view, int with_crc,
                          const char* after_date, const char* at_end) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr) return nullptr;
  CBUserStat* user = holder->user;
  // Without form arguments the ones stored for the user supply the time zone, group and calendar.
  if (arguments == nullptr) arguments = user->args;
  std::string a;
  if (user->proxyURL != nullptr) a += user->proxyURL;
  a += user->baseURL;
  a += "/command.shtml?";
  a += "view=" + Encoded(view);
  a += "&id=" + Encoded(user->sessionId);
  if (with_crc) a += "&crc=" + std::to_string(user->crc);
  a += "&date=" + Encoded(user->date);
  if (after_date != nullptr) a += after_date;
  if (const char* tzid = form_given(arguments, "tzid")) a += "&tzid=" + Encoded(tzid);
  // A group takes precedence: with group "g1" and calid "u1" both given, only "&group=g1" is
  // added.
  if (const char* group = form_given(arguments, "group"))
    a += "&group=" + Encoded(group);
  else if (const char* calid = form_given(arguments, "calid"))
    a += "&calid=" + Encoded(calid);
  if (at_end != nullptr) a += at_end;
  return Copy(a);
}

int form_pending_script(int slot, form_command_context* context, const char* target,
                        const char* address, const char* closing) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder != nullptr && holder->context != nullptr) {
    // The new text is complete before the old script is freed, so the arguments may point into the
    // old one.
    std::string s = std::string(target != nullptr ? target : "") +
                    (address != nullptr ? address : "") + (closing != nullptr ? closing : "");
    free(holder->context->pendingScript);
    holder->context->pendingScript = Copy(s);
  }
  // The result becomes 2 even when there was no page context to hold the script.
  if (context != nullptr) context->formResult = 2;
  return 2;
}

// The directory is changed first and the session's cached copy only after the commit succeeded, so
// a refused change does not leave the cache ahead of the directory.
int form_change_user_attribute(int slot, const char* attribute, const char* remove,
                               int remove_length, const char* add, int remove_only) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || attribute == nullptr) return -1;
  CBUserStat* user = holder->user;
  auto* pool = static_cast<LdPoolCtx*>(pageview::html_admin_ldpool);
  UYUserAttributes* attrs = nullptr;
  char* err = UYInitUserAttributes(pool, &attrs, user->login,
                                   cal_i18n_get_sessionlanguagestring(user->sessionLanguage));
  // Either a message or missing attributes counts as failure; both are released here before
  // anything has been changed.
  if (err != nullptr || attrs == nullptr) {
    qzlog(nullptr, 3, "form_change_user_attribute: UYInitUserAttributes(%s): %s", user->login,
          err != nullptr ? err : "no attributes");
    free(err);
    UYFreeUserAttributes(&attrs);
    return -1;
  }
  bool ok = true;
  if (remove != nullptr)
    ok = Done(userattr_remove_by_string(attrs, user->login, attribute, remove,
                                        remove_length > 0 ? remove_length : 0),
              "userattr_remove_by_string", attribute);
  // Each step runs only if the one before it succeeded. A failed removal therefore skips the
  // addition and the commit too.
  if (ok && add != nullptr && !remove_only)
    ok = Done(userattr_add_by_string(attrs, user->login, attribute, add),
              "userattr_add_by_string", attribute);
  if (ok) ok = Done(UYCommitUserAttributes(pool, &attrs, user->login), "UYCommitUserAttributes",
                    attribute);
  UYFreeUserAttributes(&attrs);
  if (!ok) return -1;
  // An exact removal compares the terminating NUL too, as the directory's does.
  int key_length = remove == nullptr      ? 0
                   : remove_length > 0 ? remove_length
                                       : static_cast<int>(strlen(remove)) + 1;
  // For remove "ab" and length 0 the key length is 3, counting the NUL, so "abc" does not match;
  // with length 2 it is a prefix and "abc" does. With remove_only set, add is withheld here just
  // as it was from the directory.
  ChangeUserPrefs_inAC_MF(attribute, remove, key_length, remove_only ? nullptr : add,
                          remove_only ? 1 : 0, slot);
  return 0;
}

void form_reload_prefs(int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr) return;
  CBUserStat* user = holder->user;
  // The callback is optional, but it has to run before SetUserPrefs, which then sets up the
  // preferences from the reloaded state.
  if (user->reloadPrefs != nullptr) user->reloadPrefs(user->httpSession);
  SetUserPrefs(slot);
}

}  // extern "C"

FormZone::FormZone(int slot) : text(getTimezone(slot)) {}
// The holder owns the zone text. Its copying is disabled because two holders of one pointer would
// free it twice.
FormZone::~FormZone() { free(text); }
