// zrlocatordir: the library's entry.
#include "calendarlookupds.h"

extern "C" OVK_EXPORT nsresult NSGetFactory(const nsID& cls, nsISupports*, nsIFactory** out) {
  return nsNewFactory<zrCalendarLookupDSFactory>(out, cls);
}
