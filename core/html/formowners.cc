// Owners and access entries in the calendar dialog.
#include "formowners.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "calacl.h"
#include "formconv.h"
#include "internal/pageview_internal.h"
#include "ovk_loginid.h"
#include "pageview.h"
#include "userattr.h"

namespace {

// Counts bytes without the terminating zero, so a who of exactly 128 bytes still passes
// aclWhoChecked. The header states the same limit to callers, and the two must stay in step.
constexpr size_t kWhoMax = 128;

// Null at each missing link (holder, page context or properties), so callers need one test. The
// properties remain the page context's; callers change them in place and never free them.
CALDB_CALPROPS* DialogProps(int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  return holder != nullptr && holder->context != nullptr ? holder->context->calprops : nullptr;
}

// The typed name as a full login id in the domain of the editing user; empty when either
// does not parse or the result cannot be an entry's who.
std::string CanonicalName(const CBUserStat* user, const char* typed) {
  if (typed == nullptr) return "";
  ovkLoginId own{};
  // The editor's own login is parsed first because its domain completes a short name: "bob" typed
  // by a user of domain D becomes bob in D.
  if (ovk_loginid_init(&own, user->login, nullptr, nullptr, nullptr) != 0) return "";
  ovkLoginId lid{};
  if (ovk_loginid_init(&lid, typed, nullptr, ovk_loginid_get_domain(&own), nullptr) != 0)
    return "";
  const char* full = ovk_loginid_get_loginid(&lid);
  if (full == nullptr || !aclWhoChecked(full)) return "";
  // The return copies the text into a std::string, so what the caller gets does not depend on lid,
  // which ends here.
  return full;
}

// Only the return code decides; the attributes fetched are released at once on both outcomes. Any
// nonzero code counts as unknown.
bool KnownUser(const std::string& name) {
  userattr_result* result = nullptr;
  int rc = userattr_get_all(static_cast<LdPoolCtx*>(pageview::html_admin_ldpool), name.c_str(),
                            &result);
  userattr_free_all(&result);
  return rc == 0;
}

bool OwnerPresent(const CALDB_CALPROPS* props, const std::string& name) {
  for (unsigned i = 0; i < array_count(props->owners); ++i) {
    auto* owner = static_cast<const char*>(array_elementat(props->owners, i));
    if (owner != nullptr && strncasecmp(owner, name.c_str(), name.size()) == 0) return true;
  }
  return false;
}

// The comparison is exact, as in Remove_ACL, so a who that differs only in case is a different
// user here. Null entries and entries without a who are skipped.
bool UserPresent(const CALDB_CALPROPS* props, const std::string& name) {
  for (unsigned i = 0; i < array_count(props->acl); ++i) {
    auto* ace = static_cast<const CALDB_ACE*>(array_elementat(props->acl, i));
    if (ace != nullptr && ace->who != nullptr && name == ace->who) return true;
  }
  return false;
}

// The four commands end here even when they changed nothing, so the dialog is shown again with its
// current lists and any recorded error.
int ReshowCalendarDialog(int slot, form_command_context* context) {
  return form_reshow_dialog(slot, context, "new_cal");
}

}  // namespace

extern "C" {

int aclWhoChecked(const char* who) {
  if (who == nullptr) return 0;
  size_t n = strlen(who);
  if (n == 0 || n > kWhoMax) return 0;
  // The bytes are read as unsigned so that those from 0x80 up, as in UTF-8 text, pass; as signed
  // chars they would be negative and fall under the 0x20 test.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(who); *p != 0; ++p)
    if (*p <= 0x20 || *p == 0x7f || *p == '^' || *p == ';') return 0;
  return 1;
}

// Does not look for entries who already has, so a second call adds a second pair;
// AddUser_FormHandling_Function asks UserPresent first.
void Add_Default_ACL(const char* who, int slot) {
  CALDB_CALPROPS* props = DialogProps(slot);
  if (props == nullptr || !aclWhoChecked(who)) return;
  if (props->acl == nullptr) props->acl = array_new();
  if (props->acl == nullptr) return;
  CALDB_ACE* all = acl_caldb_ace_NEW(1, 1, 1, who, "");
  if (all == nullptr) return;
  array_append(props->acl, all);
  // The component entry is optional: when it can't be made, the first entry stays in the list
  // alone.
  CALDB_ACE* components = acl_caldb_ace_NEW(1, 1, 0, who, "");
  if (components != nullptr) array_append(props->acl, components);
}

void Remove_ACL(const char* who, int slot, form_command_context*) {
  CALDB_CALPROPS* props = DialogProps(slot);
  if (props == nullptr || who == nullptr) return;
  // Runs from the end because a removal moves only later elements, which have been looked at
  // already. With matches at 3 and 4, index 4 goes first and 3 is still in its place.
  for (unsigned i = array_count(props->acl); i > 0; --i) {
    auto* ace = static_cast<CALDB_ACE*>(array_elementat(props->acl, i - 1));
    if (ace != nullptr && ace->who != nullptr && strcmp(ace->who, who) == 0) {
      // Taken out of the array before it is freed, so the list never holds a pointer to a released
      // entry.
      array_removeat(props->acl, i - 1);
      caldb_FreeACE(&ace);
    }
  }
}

void addInvalidUserInPrivacyListError(ContextInfo* page, const char* name) {
  form_ensure_display_errors(page);
  form_add_display_error(page, name, 142, -1);
}

// Returns 0 without a reshow only when the holder, user, page or command is missing. A name that
// is empty, refused or already present just brings the dialog back.
int AddOwner_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr ||
      context == nullptr)
    return 0;
  const std::string name = CanonicalName(holder->user, form_given(context->arguments,
                                                                   "add_owner_name"));
  CALDB_CALPROPS* props = holder->context->calprops;
  if (!name.empty() && props != nullptr && !OwnerPresent(props, name)) {
    // The lookup comes after the presence test, so a name already listed causes neither a lookup
    // nor an error.
    if (!KnownUser(name)) {
      addInvalidUserInPrivacyListError(holder->context, name.c_str());
    } else {
      if (props->owners == nullptr) props->owners = array_new();
      // Owners are plain malloc strings, unlike access entries; RemoveOwner_FormHandling_Function
      // releases them with free, so whatever is added here must come from strdup or malloc.
      char* copy = strdup(name.c_str());
      if (props->owners != nullptr && copy != nullptr)
        array_append(props->owners, copy);
      else
        free(copy);
    }
  }
  return ReshowCalendarDialog(slot, context);
}

int AddUser_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr ||
      context == nullptr)
    return 0;
  const std::string name = CanonicalName(holder->user, form_given(context->arguments,
                                                                   "add_user_name"));
  CALDB_CALPROPS* props = holder->context->calprops;
  if (!name.empty() && props != nullptr && !UserPresent(props, name)) {
    if (KnownUser(name))
      Add_Default_ACL(name.c_str(), slot);
    else
      addInvalidUserInPrivacyListError(holder->context, name.c_str());
  }
  return ReshowCalendarDialog(slot, context);
}

int RemoveOwner_FormHandling_Function(int slot, form_command_context* context) {
  CALDB_CALPROPS* props = DialogProps(slot);
  if (context == nullptr) return 0;
  // Without properties the count starts at 0 and the loop is skipped, yet the dialog is still
  // shown again.
  for (unsigned i = props != nullptr ? array_count(props->owners) : 0; i > 0; --i) {
    auto* owner = static_cast<char*>(array_elementat(props->owners, i - 1));
    if (owner == nullptr) continue;
    // The field name carries the stored owner text itself, so it must be built before owner is
    // freed below.
    if (form_given(context->arguments, (std::string("remove_owner_") + owner).c_str()) !=
        nullptr) {
      array_removeat(props->owners, i - 1);
      free(owner);
    }
  }
  return ReshowCalendarDialog(slot, context);
}

// The two default entries of a user share one who, so a single remove_user_ field takes out both.
int RemoveUser_FormHandling_Function(int slot, form_command_context* context) {
  CALDB_CALPROPS* props = DialogProps(slot);
  if (context == nullptr) return 0;
  unsigned i = 0;
  while (props != nullptr && i < array_count(props->acl)) {
    auto* ace = static_cast<CALDB_ACE*>(array_elementat(props->acl, i));
    if (ace != nullptr && ace->who != nullptr &&
        form_given(context->arguments, (std::string("remove_user_") + ace->who).c_str()) !=
            nullptr) {
      array_removeat(props->acl, i);
      caldb_FreeACE(&ace);
      // No step forward after a removal: the next entry has slid into index i. For A, B, B with B
      // removed, index 1 matches twice, the count drops to 1 and the loop ends.
      continue;
    }
    ++i;
  }
  return ReshowCalendarDialog(slot, context);
}

}  // extern "C"
