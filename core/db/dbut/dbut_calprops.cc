// Calendar-property getters and setters, the secondary-database writes, and the
// printing of a property and of an access-control entry.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "caldb.h"
#include "compfmt.h"
#include "dbutcalprops.h"
#include "strarray.h"

namespace {

// The access bits: read code in the top four, write code in the next four, then the
// flag bits.
constexpr int kReadShift = 28;
constexpr int kWriteShift = 24;
constexpr uint32_t kCodeMask = 0xfu;
constexpr int kHighestAccess = 4;
// Write flags of the secondary-database writes.
constexpr uint32_t kSecondaryWriteFlags = 22;

// Writes the record back through the policy unless writes are deferred.
int WriteBack(dbut_handle* handle, CALDB_CALPROPS* calprops) {
  if (handle != nullptr && handle->bDeferWrites) return 0;
  return dbut_WriteCalProps(handle, calprops);
}

// Replaces a text field with a copy of value: false when value is NULL (the field is
// cleared) or the copy fails.
bool Replace(char** field, const char* value) {
  free(*field);
  *field = nullptr;
  if (value == nullptr) return false;
  *field = strdup(value);
  return *field != nullptr;
}

bool ListHolds(const array_t* list, const char* name) {
  for (unsigned i = 0; i < array_count(list); i++) {
    if (dbut_strcmp(strarray_elementat(list, i), name) == 0) return true;
  }
  return false;
}

int SetList(dbut_handle* handle, CALDB_CALPROPS* calprops, array_t** list,
            const char* const* names, int replace) {
  if (replace != 0) {
    strarray_free_and_destroy(list);
    *list = strarray_new();
    if (*list == nullptr) return -1;
  } else if (*list == nullptr) {
    *list = strarray_new();
    if (*list == nullptr) return -1;
  }
  for (const char* const* n = names; n != nullptr && *n != nullptr; n++) {
    if (replace == 0 && ListHolds(*list, *n)) continue;
    if (strarray_append(*list, *n) < 0) return -1;
  }
  return WriteBack(handle, calprops);
}

// Removes every element equal to one of names; the number removed.
int RemoveFromList(array_t* list, const char* const* names) {
  int removed = 0;
  for (const char* const* n = names; n != nullptr && *n != nullptr; n++) {
    for (unsigned i = 0; i < array_count(list);) {
      char* element = strarray_elementat(list, i);
      if (dbut_strcmp(element, *n) == 0) {
        array_removeat(list, i);
        free(element);
        removed++;
      } else {
        i++;
      }
    }
  }
  return removed;
}

void PrintTime(FILE* out, int32_t t) {
  char text[256];
  cal_strgmtime(text, sizeof text, "%b %d, %Y %H:%M:%S", static_cast<time_t>(t));
  fprintf(out, "%s GMT", text);
}

void PrintText(FILE* out, const char* text) {
  if (text != nullptr) fputs(text, out);
}

const char* AccessName(uint32_t code) {
  return code <= static_cast<uint32_t>(kHighestAccess) + 1 ? gtasCalAccess[code] : "";
}

void PrintList(FILE* out, const array_t* list) {
  for (unsigned i = 0; i < array_count(list); i++) {
    const char* element = strarray_elementat(list, i);
    fprintf(out, "%s%s", i == 0 ? "" : ",", element != nullptr ? element : "");
  }
}

const char* OnOff(uint32_t access, uint32_t bit) { return (access & bit) != 0 ? "on" : "off"; }
const char* YesNo(bool value) { return value ? "yes" : "no"; }

// A bounded writer into the caller's buffer; output that does not fit is cut.
class Out {
 public:
  Out(char* buffer, size_t size) : buffer_(buffer), size_(size) {
    if (size_ > 0) buffer_[0] = '\0';
  }
  void Put(const char* text) {
    if (size_ == 0) return;
    size_t n = strlen(text);
    size_t room = size_ - 1 - used_;
    if (n > room) n = room;
    memcpy(buffer_ + used_, text, n);
    used_ += n;
    buffer_[used_] = '\0';
  }

 private:
  char* buffer_;
  size_t size_;
  size_t used_ = 0;
};

struct Right {
  char letter;
  const char* name;
};
const Right kRights[] = {{'r', "read"},
                         {'w', "write"},
                         {'d', "delete"},
                         {'s', "schedule"},
                         {'f', "freebusy"},
                         {'z', "self-admin"},
                         {'e', "act-on-behalf-Reply"},
                         {'i', "act-on-behalf-Invite"},
                         {'c', "act-on-behalf"}};

// Access-control entry flags.
constexpr uint8_t kAceGrant = 0x80;
constexpr uint8_t kAceComponents = 0x40;
constexpr uint8_t kAceCalProps = 0x20;

}  // namespace

extern "C" {

OVK_EXPORT const char* dbut_GetCalProp(const CALDB_CALPROPS* calprops, int number) {
  if (calprops == nullptr) return nullptr;
  switch (number) {
    case DBUT_CALPROP_DESCRIPTION: return calprops->description;
    case DBUT_CALPROP_PARENT: return calprops->parent;
    case DBUT_CALPROP_CALID: return calprops->calid;
    case DBUT_CALPROP_EMAIL: return calprops->calmaster;
    case DBUT_CALPROP_NAME: return calprops->name;
    case DBUT_CALPROP_CHARSET: return calprops->charset;
    case DBUT_CALPROP_LANGUAGE: return calprops->language;
    case DBUT_CALPROP_PRIMARYOWNER: return calprops->primaryowner;
    default: return nullptr;
  }
}

OVK_EXPORT int dbut_GetReadAccess(const CALDB_CALPROPS* calprops) {
  return static_cast<int>((calprops->access >> kReadShift) & kCodeMask);
}

OVK_EXPORT int dbut_GetWriteAccess(const CALDB_CALPROPS* calprops) {
  return static_cast<int>((calprops->access >> kWriteShift) & kCodeMask);
}

OVK_EXPORT int dbut_GetDoubleBook(const CALDB_CALPROPS* calprops) {
  return (calprops->access & CALDB_CALPROPS_NOOVERLAP) == 0 ? 1 : 0;
}

OVK_EXPORT int dbut_SetCalProp(dbut_handle* handle, CALDB_CALPROPS* calprops, int number,
                               char* text) {
  if (calprops == nullptr) {
    free(text);
    return -1;
  }
  char** field = nullptr;
  switch (number) {
    case DBUT_CALPROP_DESCRIPTION: field = &calprops->description; break;
    case DBUT_CALPROP_EMAIL: field = &calprops->calmaster; break;
    case DBUT_CALPROP_NAME: field = &calprops->name; break;
    case DBUT_CALPROP_CHARSET: field = &calprops->charset; break;
    case DBUT_CALPROP_LANGUAGE: field = &calprops->language; break;
    default: break;
  }
  if (field != nullptr) {
    free(*field);
    *field = text;
  }
  return WriteBack(handle, calprops);
}

OVK_EXPORT int dbut_SetPrimaryOwner(dbut_handle* handle, CALDB_CALPROPS* calprops,
                                    const char* name) {
  if (calprops == nullptr) return -1;
  if (!Replace(&calprops->primaryowner, name)) return -1;
  return WriteBack(handle, calprops);
}

OVK_EXPORT int dbut_SetCalPropsTZID(dbut_handle* handle, CALDB_CALPROPS* calprops,
                                    const char* tzid) {
  if (calprops == nullptr) return -1;
  if (!Replace(&calprops->tzid, tzid)) return -1;
  return WriteBack(handle, calprops);
}

OVK_EXPORT int dbut_DeletePrimaryOwner(dbut_handle* handle, CALDB_CALPROPS* calprops) {
  if (calprops == nullptr) return -1;
  free(calprops->primaryowner);
  calprops->primaryowner = nullptr;
  return WriteBack(handle, calprops);
}

OVK_EXPORT int dbut_SetOwners(dbut_handle* handle, CALDB_CALPROPS* calprops,
                              const char* const* names, int replace) {
  if (calprops == nullptr) return -1;
  return SetList(handle, calprops, &calprops->owners, names, replace);
}

OVK_EXPORT int dbut_SetCategory(dbut_handle* handle, CALDB_CALPROPS* calprops,
                                const char* const* names, int replace) {
  if (calprops == nullptr) return -1;
  return SetList(handle, calprops, &calprops->categories, names, replace);
}

OVK_EXPORT int dbut_DeleteOwners(dbut_handle* handle, CALDB_CALPROPS* calprops,
                                 const char* const* names) {
  if (calprops == nullptr) return -1;
  if (RemoveFromList(calprops->owners, names) == 0) return 1;
  return WriteBack(handle, calprops);
}

OVK_EXPORT int dbut_DeleteCategory(dbut_handle* handle, CALDB_CALPROPS* calprops,
                                   const char* const* names) {
  if (calprops == nullptr) return -1;
  RemoveFromList(calprops->categories, names);
  return WriteBack(handle, calprops);
}

OVK_EXPORT int dbut_SetReadAccess(dbut_handle* handle, CALDB_CALPROPS* calprops, int code) {
  if (calprops == nullptr) return -1;
  if (code < 0 || code > kHighestAccess) return 1;
  calprops->access = (calprops->access & ~(kCodeMask << kReadShift)) |
                     (static_cast<uint32_t>(code) << kReadShift);
  return WriteBack(handle, calprops);
}

OVK_EXPORT int dbut_SetWriteAccess(dbut_handle* handle, CALDB_CALPROPS* calprops, int code) {
  if (calprops == nullptr) return -1;
  if (code < 0 || code > kHighestAccess) return 1;
  calprops->access = (calprops->access & ~(kCodeMask << kWriteShift)) |
                     (static_cast<uint32_t>(code) << kWriteShift);
  return WriteBack(handle, calprops);
}

OVK_EXPORT int dbut_SetDoubleBook(dbut_handle* handle, CALDB_CALPROPS* calprops, int value) {
  if (calprops == nullptr) return -1;
  if (value == 1) {
    calprops->access &= ~CALDB_CALPROPS_NOOVERLAP;
  } else {
    calprops->access |= CALDB_CALPROPS_NOOVERLAP;
  }
  return WriteBack(handle, calprops);
}

// Without a secondary database the store would take the primary one: refused.
OVK_EXPORT int dbut_WriteCalPropsNew(dbut_handle* handle, CALDB_CALPROPS* calprops) {
  if (handle == nullptr || handle->pSecondaryDB == nullptr || calprops == nullptr) return -1;
  dbut_OpenDB(handle, handle->iOpenFlags);
  int rc = caldb_WriteCalProps(handle->pSecondaryDB, calprops, kSecondaryWriteFlags);
  dbut_CloseDB(handle);
  return rc;
}

OVK_EXPORT int dbut_WriteCalPropsOld(dbut_handle* handle, CALDB_CALPROPS* calprops) {
  if (handle == nullptr || handle->pSecondaryDB == nullptr || calprops == nullptr) return -1;
  dbut_OpenDB(handle, handle->iOpenFlags);
  int rc = 0;
  if (calprops->calidhash[0] == 0 && calprops->calid != nullptr) {
    dbut_MD5Hash(calprops->calid, calprops->calidhash);
    rc = caldb_WriteCalProps(handle->pSecondaryDB, calprops, kSecondaryWriteFlags);
  }
  dbut_CloseDB(handle);
  return rc;
}

OVK_EXPORT char* dbut_strhow(const CALDB_ACE* entry, char* buffer, size_t size) {
  Out out(buffer, size);
  out.Put("(");
  bool written = false;
  uint8_t scope = entry->flags & (kAceComponents | kAceCalProps);
  if (scope == (kAceComponents | kAceCalProps)) {
    out.Put("<calendar>");
  } else if (scope == kAceCalProps) {
    out.Put("<cal.calprops>");
  } else if (scope == kAceComponents) {
    out.Put("<cal.components>");
  }
  written = scope != 0;
  const char* rights = entry->rights != nullptr ? entry->rights : "";
  for (const Right& r : kRights) {
    char upper = static_cast<char>(r.letter - 'a' + 'A');
    if (strchr(rights, r.letter) == nullptr && strchr(rights, upper) == nullptr) continue;
    if (written && r.letter != 'r') out.Put(",");
    out.Put(r.name);
    written = true;
  }
  out.Put(")");
  return buffer;
}

OVK_EXPORT void dbut_PrintCalProp(const CALDB_CALPROPS* calprops, int number, FILE* out) {
  if (out == nullptr || calprops == nullptr || number < 0 || number > DBUT_CALPROP_DELETELOGMOD)
    return;
  uint32_t a = calprops->access;
  switch (number) {
    case DBUT_CALPROP_LASTMOD: PrintTime(out, calprops->lastmod); break;
    case DBUT_CALPROP_CREATED: PrintTime(out, calprops->created); break;
    case DBUT_CALPROP_READACCESS: fputs(AccessName((a >> kReadShift) & kCodeMask), out); break;
    case DBUT_CALPROP_WRITEACCESS: fputs(AccessName((a >> kWriteShift) & kCodeMask), out); break;
    case DBUT_CALPROP_PARENT:
      fputs(calprops->parent != nullptr ? calprops->parent : "[root]", out);
      break;
    case DBUT_CALPROP_OWNERS: PrintList(out, calprops->owners); break;
    case DBUT_CALPROP_CHILDREN: PrintList(out, calprops->children); break;
    case DBUT_CALPROP_CATEGORIES: PrintList(out, calprops->categories); break;
    case DBUT_CALPROP_ACL:
      for (unsigned i = 0; i < array_count(calprops->acl); i++) {
        auto* entry = static_cast<const CALDB_ACE*>(array_elementat(calprops->acl, i));
        if (entry == nullptr) continue;
        char how[256];
        fprintf(out, "    [%d] %s %s %s\n", static_cast<int>(i),
                (entry->flags & kAceGrant) != 0 ? "grant" : "deny ",
                entry->who != nullptr ? entry->who : "", dbut_strhow(entry, how, sizeof how));
      }
      break;
    case DBUT_CALPROP_FLAGS:
      fprintf(out, "disable=%s monitor=%s event-only=%s no-overlap=%s isResource=%s",
              OnOff(a, CALDB_CALPROPS_DISABLED), OnOff(a, CALDB_CALPROPS_MONITOR),
              OnOff(a, CALDB_CALPROPS_EVENTSONLY), OnOff(a, CALDB_CALPROPS_NOOVERLAP),
              OnOff(a, CALDB_CALPROPS_RESOURCE));
      break;
    case DBUT_CALPROP_STATUS:
      fputs((a & CALDB_CALPROPS_DISABLED) != 0 ? "disabled" : "enabled", out);
      break;
    case DBUT_CALPROP_MONITOR: fputs(YesNo((a & CALDB_CALPROPS_MONITOR) != 0), out); break;
    case DBUT_CALPROP_DOUBLEBOOK: fputs(YesNo((a & CALDB_CALPROPS_NOOVERLAP) == 0), out); break;
    case DBUT_CALPROP_EVENTONLY: fputs(YesNo((a & CALDB_CALPROPS_EVENTSONLY) != 0), out); break;
    case DBUT_CALPROP_TZID: PrintText(out, calprops->tzid); break;
    case DBUT_CALPROP_EVENTSLASTMOD:
      if (calprops->eventslastmod > 0) PrintTime(out, calprops->eventslastmod);
      break;
    case DBUT_CALPROP_TODOSLASTMOD:
      if (calprops->todoslastmod > 0) PrintTime(out, calprops->todoslastmod);
      break;
    case DBUT_CALPROP_DELETELOGMOD:
      if (calprops->deletelogmod > 0) PrintTime(out, calprops->deletelogmod);
      break;
    default: PrintText(out, dbut_GetCalProp(calprops, number)); break;
  }
}

}  // extern "C"
