// The rights of access-control entries: letters, mask bits and the bits of the
// access-control plug-in. Not part of the library's interface.
#pragma once

#include <stdint.h>

#include "calacl.h"

namespace commonops::acl {

struct Right {
  char letter;
  uint32_t bit;
  uint32_t plugin_components;  // plug-in bit (components, or the only one)
  uint32_t plugin_calprops;    // plug-in bit for calendar properties, or 0
};

// In the order the system writes the letters.
inline constexpr Right kRights[] = {
    {'r', ACL_RIGHT_READ, 0x1, 0x20},
    {'l', ACL_RIGHT_LOOKUP, 0x8000, 0},
    {'w', ACL_RIGHT_WRITE, 0x2, 0x40},
    {'d', ACL_RIGHT_DELETE, 0x10, 0x100},
    {'s', ACL_RIGHT_SCHEDULE, 0x200, 0},
    {'f', ACL_RIGHT_FREEBUSY, 0x400, 0},
    {'z', ACL_RIGHT_SELFADMIN, 0x800, 0},
    {'e', ACL_RIGHT_AOB_REPLY, 0x1000, 0},
    {'i', ACL_RIGHT_AOB_INVITE, 0x2000, 0},
    {'c', ACL_RIGHT_AOB_CANCEL, 0x4000, 0},
};

// The order in which an entry decides the requested rights: lookup first.
inline constexpr char kDecisionOrder[] = {'l', 'r', 'w', 'd', 's', 'f', 'z', 'e', 'i', 'c'};

inline const Right* RightOf(char letter) {
  for (const auto& r : kRights)
    if (r.letter == letter) return &r;
  return nullptr;
}

}  // namespace commonops::acl
