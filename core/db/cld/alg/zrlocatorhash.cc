// zrlocatorhash: the library's entry.
#include "calendarlookupalg.h"

// Accepts any class id; an unknown one fails in CreateInstance.
extern "C" OVK_EXPORT nsresult NSGetFactory(const nsID& cls, nsISupports*, nsIFactory** out) {
  return nsNewFactory<zrCalendarLookupAlgFactory>(out, cls);
}
