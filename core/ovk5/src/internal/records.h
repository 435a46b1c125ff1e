// Helpers the format-5 record codecs share.
#ifndef OVK5_INTERNAL_RECORDS_H
#define OVK5_INTERNAL_RECORDS_H

#include <cstddef>

#include "ovk5.h"

namespace ovk5::rec {

using zrledger::ser::IsEventType;
using zrledger::ser::IsToDoType;

// Bytes of a component record up to the end of its type word, in the layout in use.
size_t ComponentHeadSize();

// Serialises component into a zero-filled block of its own and appends its bytes;
// the component is left out when that block cannot be had.
void AppendTrailingComponent(CALDB_COMPONENT* component, zrledger::ser::Writer& w);
// Reads the component that fills the rest of the value into *field: none when the
// bytes cannot hold a component head or the type is unknown. Ends at the value's end.
void ReadTrailingComponent(zrledger::ser::Reader& r, CALDB_COMPONENT** field);

}  // namespace ovk5::rec

#endif
