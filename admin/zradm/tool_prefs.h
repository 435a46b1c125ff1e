// The preferences directory of the tools that read components: the parser finds the
// attendees' addresses and calendars through the process's global one (header only: the
// tools that read none do not link the directory library).
#pragma once

#include "ovk_directory.h"

namespace zrtool {

// The process's preferences directory made and registered; NULL when it cannot be made
// (the parser then finds none).
inline ovkDirectory* UsePrefsDirectory() {
  ovkDirectory* pref = ovk_directory_new(3, 6, nullptr);
  if (pref != nullptr) ovk_directory_set_pref_global(pref);
  return pref;
}

// The directory UsePrefsDirectory made, unregistered and freed.
inline void EndPrefsDirectory(ovkDirectory** pref) {
  if (*pref == nullptr) return;
  ovk_directory_set_pref_global(nullptr);
  ovk_directory_free(pref);
}

}  // namespace zrtool
