// Calendar-properties records: copies between records, a new record, directory
// fields and the placeholder of a calendar that could not be read.
#include "ac.h"
#include "calacl.h"
#include "caldb.h"
#include "calparser_comp.h"
#include "internal/permit.h"
#include "userattr.h"

// Copies calendar properties from one record into another, builds empty records and fills in what
// the directory knows about a calendar. Both public copies run through CopyBody, and their
// arguments decide whether the id, the primary owner and one access bit go along. The copy is a
// merge, not an assignment: texts missing in the source keep the destination's value and lists of
// names grow.
PERMIT_BINDS_OWN(ac_copyCalPropsOnlyAndACL);

namespace {

using permit::Dup;

// In-memory bits of the store's flag byte: invitation count present, free/busy
// inclusion known, included in the primary owner's free/busy.
constexpr uint8_t kInviteCount = 0x08;
constexpr uint8_t kFbKnown = 0x10;
constexpr uint8_t kFbIncluded = 0x20;

// The read and write switches (first flag byte) and the top bit of the second.
constexpr uint32_t kFirstByte = 0xff000000u;
constexpr uint32_t kSecondTop = 0x00800000u;

void CopyBody(CALDB_CALPROPS* d, const CALDB_CALPROPS* s, bool calid, bool owner,
              bool second_byte) {
  d->lastmod = s->lastmod;
  d->created = s->created;
  d->eventslastmod = s->eventslastmod;
  d->todoslastmod = s->todoslastmod;
  d->deletelogmod = s->deletelogmod;
  d->word1 = s->word1;
  d->word2 = s->word2;
  d->word3 = s->word3;
  // Only the read and write switches move, plus one more bit on request. With destination
  // 0x01234567 and source 0x10800000 the result is 0x10234567, or 0x10a34567 with second_byte.
  d->access = (d->access & ~kFirstByte) | (s->access & kFirstByte);
  if (second_byte) d->access = (d->access & ~kSecondTop) | (s->access & kSecondTop);
  ac_copyString(s->description, &d->description);
  ac_copyString(s->parent, &d->parent);
  if (calid) ac_copyString(s->calid, &d->calid);
  ac_copyString(s->calmaster, &d->calmaster);
  ac_copyString(s->name, &d->name);
  ac_copyString(s->charset, &d->charset);
  ac_copyString(s->language, &d->language);
  if (owner) ac_copyString(s->primaryowner, &d->primaryowner);
  ac_copyString(s->tzid, &d->tzid);
  // Owners, children and categories become the union of both records, so a name removed in the
  // source remains in the destination.
  calparser_append_arrays_unique(&d->owners, s->owners);
  calparser_append_arrays_unique(&d->children, s->children);
  calparser_append_arrays_unique(&d->categories, s->categories);
  // The access list is replaced, unlike the lists above. Source and destination must be different
  // records, since this would otherwise free the entries about to be copied.
  acl_misc_FreeACEList(&d->acl);
  acl_caldb_ace_COPY_LIST(s->acl, &d->acl);
}

}  // namespace

extern "C" {

OVK_EXPORT void ac_copyString(const char* source, char** field) {
  if (source == nullptr || field == nullptr) return;
  // The old text is freed only once the copy exists. A null source or a lack of memory therefore
  // leaves the field as it was, and the caller is not told.
  char* copy = strdup(source);
  if (copy == nullptr) return;
  free(*field);
  *field = copy;
}

OVK_EXPORT void ac_copyCalProps(CALDB_CALPROPS* destination, const CALDB_CALPROPS* source) {
  if (destination == nullptr || source == nullptr) return;
  CopyBody(destination, source, true, true, true);
}

OVK_EXPORT void ac_copyCalPropsOnlyAndACL(CALDB_CALPROPS* destination, const CALDB_CALPROPS* source,
                                          int with_primary_owner) {
  if (destination == nullptr || source == nullptr) return;
  CopyBody(destination, source, false, with_primary_owner != 0, false);
}

OVK_EXPORT int ac_CreateCalProps(const char* calid, CALDB_CALPROPS** out) {
  if (out == nullptr) return 1;
  *out = static_cast<CALDB_CALPROPS*>(calloc(1, sizeof(CALDB_CALPROPS)));
  // The zeroed record starts with null texts and lists and no flags. *out is null after a failed
  // allocation.
  if (*out == nullptr) return 1;
  if (calid != nullptr && ((*out)->calid = strdup(calid)) == nullptr) {
    free(*out);
    *out = nullptr;
    return 1;
  }
  return 0;
}

OVK_EXPORT int ac_calprops_set_fields_fromLDAP(const char* calid, CALDB_CALPROPS* calprops) {
  if (calprops == nullptr) return 69;
  char* cn = nullptr;
  if (userattr_get_cn_from_calid(calid, &cn) != 0) {
    free(calprops->mem_str2);
    calprops->mem_str2 = nullptr;
    calprops->storeflags &= static_cast<uint8_t>(~kFbIncluded);
    free(cn);
    return 69;
  }
  free(calprops->mem_str2);
  calprops->mem_str2 = Dup(cn);
  free(cn);
  int found = 0;
  // The known bit is set only after this lookup has answered, whereas both failure paths clear the
  // included bit.
  if (userattr_in_attrval_list(calprops->primaryowner, "ovkFreeBusy", calid, 0, &found) != 0) {
    calprops->storeflags &= static_cast<uint8_t>(~kFbIncluded);
    return 69;
  }
  // Other flags are preserved: 0x21 becomes 0x31 when the calendar is listed and 0x11 when it is
  // not.
  calprops->storeflags = static_cast<uint8_t>((calprops->storeflags & ~kFbIncluded) |
                                              (found ? kFbIncluded : 0) | kFbKnown);
  return 0;
}

OVK_EXPORT void ac_addDummyCalendarToComponentArray(cal_comparray* container, const char* calid) {
  if (container == nullptr) return;
  CALDB_CALPROPS* props = nullptr;
  if (caldb_NewCalProps(nullptr, calid, &props) != 0 || props == nullptr) return;
  // The container owns the record once it is inserted; after a failed insert it still belongs to
  // this method and must be freed here.
  if (cal_comparray_insertCalProps(container, props) != 0) caldb_FreeCalProps(&props);
}

}  // extern "C"

namespace permit {
// Sets the invitation count of a calendar's properties.
void SetInviteCount(CALDB_CALPROPS* calprops, int32_t count) {
  // The flag makes a count of 0 distinguishable from a count that was never set.
  calprops->word6 = count;
  calprops->storeflags |= kInviteCount;
}
}  // namespace permit
