// The library's counting hooks, read by the node and string constructors.
#ifndef STYLIST_INTERNAL_COUNTERS_H
#define STYLIST_INTERNAL_COUNTERS_H

namespace stylist::internal {

void CountNodeCreated();
void CountNodeDestroyed();
void CountStringCreated();
void CountStringDestroyed();
void CountStringAllocated();

}  // namespace stylist::internal

#endif
