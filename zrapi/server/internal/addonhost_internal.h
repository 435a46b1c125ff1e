// Internals shared by the files of libaddonhost; nothing here is exported.
#pragma once

#include <string>

#include "addoncom.h"
#include "array.h"
#include "zrapi.h"

namespace addonhost {

// The process-wide registry. Its list is replaced or extended only under
// Exclusive, so that threads calling under a hold never see it change.
struct Registry {
  bool initialised = false;
  bool has_directory = false;
  std::string directory;
  array_t* instances = nullptr;  // of zrapi_plugin_instance*, in load order
};

Registry& TheRegistry();

// Waits until no hold is taken and keeps new holds out while it lives; each one
// starts a new generation.
class Exclusive {
 public:
  Exclusive();
  ~Exclusive();
  Exclusive(const Exclusive&) = delete;
  Exclusive& operator=(const Exclusive&) = delete;
};

// The server object handed to plug-ins' Init (NULL when it could not be made).
nsISupports* ServerObject();

// libaddonhost's own NSGetFactory, called directly so that no other library's
// NSGetFactory can stand in for it.
nsresult GetAlmanorFactory(const nsID& cls, nsIFactory** out);

// Fills rec's table for the type from the typed interface iface (as its
// QueryInterface stored it; the record keeps it with its reference) and sets
// rec->type.
void FillFunctions(int type, void* iface, zrapi_plugin_functions* rec);

// The typed interface a filled record holds, or NULL.
nsISupports* TypedInterface(const zrapi_plugin_functions* rec);

}  // namespace addonhost
