// Typing a loaded plug-in: which typed interface it answers, the version rule,
// and releasing what the instance holds.

#include <cstdlib>
#include <cstring>

#include <prlink.h>

#include "internal/addonhost_internal.h"
#include "qzlog.h"
#include "zrapi.h"
#include "zrapi_plugin.h"

namespace addonhost {
namespace {

struct TypeRow {
  int type;
  const nsID* iid;
};

// In asking order; 4 is never assigned and 9 never asked for.
const TypeRow kTypes[] = {
    {ZRAPI_PLUGIN_AUTHENTICATION, &kIAuthenticationIID},
    {ZRAPI_PLUGIN_USERPREFS, &kIUserAttributesIID},
    {ZRAPI_PLUGIN_DATATRANSLATOR, &kIDataTranslatorIID},
    {ZRAPI_PLUGIN_DATABASE, &kICalendarDatabaseIID},
    {ZRAPI_PLUGIN_CALENDARLOOKUP, &kICalendarLookupIID},
    {ZRAPI_PLUGIN_DBTRANSLATOR, &kIDBTranslatorIID},
    {ZRAPI_PLUGIN_ACCESSCONTROL, &kIAccessControlIID},
};

// Every interface pointer is an nsISupports pointer (single inheritance).
void ReleaseInterface(void* iface) { static_cast<nsISupports*>(iface)->Release(); }

}  // namespace
}  // namespace addonhost

extern "C" nsresult plugin_instance_check_version(int type, zrIPlugin* plugin) {
  switch (type) {
    case ZRAPI_PLUGIN_AUTHENTICATION:
    case ZRAPI_PLUGIN_DATABASE:
    case ZRAPI_PLUGIN_DBTRANSLATOR:
    case ZRAPI_PLUGIN_ACCESSCONTROL:
      return NS_OK;
    case ZRAPI_PLUGIN_USERPREFS:
    case ZRAPI_PLUGIN_DATATRANSLATOR:
    case ZRAPI_PLUGIN_CALENDARLOOKUP:
      break;
    default:
      return ZRAPI_ERROR_PLUGIN_VERSION;
  }
  if (!plugin) return NS_ERROR_NULL_POINTER;
  unsigned major = 0, minor = 0;
  nsresult rv = plugin->GetVersion(major, minor);
  if (NS_FAILED(rv)) return rv;
  if (major >= 2) return NS_OK;
  int ma = static_cast<int>(major), mi = static_cast<int>(minor);
  if (type == ZRAPI_PLUGIN_USERPREFS) {
    qzlog(nullptr, QZLOG_ERR, "Invalid USERPREFS plugin version %d %d", ma, mi);
  } else if (type == ZRAPI_PLUGIN_DATATRANSLATOR) {
    qzlog(nullptr, QZLOG_ERR, "Invalid DATATRANSLATOR plugin version %d %d", ma, mi);
  } else {
    qzlog(nullptr, QZLOG_ERR, "Invalid CALENDARLOOKUP plugin version %d %d", ma, mi);
  }
  return ZRAPI_ERROR_PLUGIN_VERSION;
}

extern "C" int plugin_instance_load_interface(zrapi_plugin_instance* instance) {
  using namespace addonhost;
  if (!instance || !instance->getfactory) return ZRAPI_PLUGIN_NONE;
  // The C view of the entry takes pointers where the entry takes references.
  auto getfactory =
      reinterpret_cast<NSGetFactoryProc>(reinterpret_cast<void (*)()>(instance->getfactory));

  nsIFactory* factory = nullptr;
  nsresult rv = getfactory(kPluginIID, nullptr, &factory);
  if (NS_FAILED(rv) || !factory) return ZRAPI_PLUGIN_NONE;
  void* object = nullptr;
  rv = factory->CreateInstance(nullptr, kPluginIID, &object);
  if (NS_FAILED(rv) || !object) {
    factory->Release();
    return ZRAPI_PLUGIN_NONE;
  }
  auto* plugin = static_cast<zrIPlugin*>(object);
  (void)plugin->Init(ServerObject());

  int type = ZRAPI_PLUGIN_NONE;
  void* typed = nullptr;
  for (const TypeRow& row : kTypes) {
    void* iface = nullptr;
    if (NS_FAILED(plugin->QueryInterface(*row.iid, &iface)) || !iface) continue;
    if (NS_FAILED(plugin_instance_check_version(row.type, plugin))) {
      ReleaseInterface(iface);
      continue;
    }
    // The last answering type wins; the one it replaces gives its reference back.
    if (typed) ReleaseInterface(typed);
    type = row.type;
    typed = iface;
  }
  if (typed) FillFunctions(type, typed, &instance->functions);

  plugin->Release();
  factory->Release();
  return type;
}

extern "C" void plugin_instance_free(zrapi_plugin_instance* instance) {
  if (!instance) return;
  nsISupports* iface = addonhost::TypedInterface(&instance->functions);
  if (iface) iface->Release();
  memset(&instance->functions, 0, sizeof instance->functions);
}

extern "C" void zrapi_free_plugin_instance(zrapi_plugin_instance* instance) {
  if (!instance) return;
  plugin_instance_free(instance);
  if (instance->library) PR_UnloadLibrary(instance->library);
  free(instance->path);
  free(instance);
}
