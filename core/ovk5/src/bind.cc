// The version LEDGERBASE_OWN of each operation both this library and libpermit
// export (ovk5bind.h): an entry that jumps to this library's own definition (bound
// inside the library, -Bsymbolic-functions), exported under the operation's name with
// that version only.
#include "ovk5bind.h"

#define OVK5_OWN_ENTRY(name)                                        \
  __asm__(".text\n"                                                 \
          ".globl ovk5_own_" #name "\n"                             \
          ".type ovk5_own_" #name ", @function\n"                   \
          "ovk5_own_" #name ":\n"                                   \
          "\tendbr64\n"                                             \
          "\tjmp " #name "@PLT\n"                                   \
          ".size ovk5_own_" #name ", .-ovk5_own_" #name "\n"        \
          ".symver ovk5_own_" #name ", " #name "@LEDGERBASE_OWN, remove\n");
OVK5_SHARED_NAMES(OVK5_OWN_ENTRY)
