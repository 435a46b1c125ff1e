// Loading the plug-in directory.

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <prlink.h>

#include "config.h"
#include "internal/addonhost_internal.h"
#include "qzlog.h"
#include "zrapi.h"

namespace addonhost {
namespace {

struct FilterRow {
  int type;
  const char* word;  // of the zrapi.plugin.<word> keys
};

const FilterRow kFilter[] = {
    {ZRAPI_PLUGIN_AUTHENTICATION, "authentication"},
    {ZRAPI_PLUGIN_USERPREFS, "userprefs"},
    {ZRAPI_PLUGIN_DATATRANSLATOR, "datatranslator"},
    {ZRAPI_PLUGIN_DATABASE, "database"},
    {ZRAPI_PLUGIN_CALENDARLOOKUP, "calendarlookup"},
    {ZRAPI_PLUGIN_DBTRANSLATOR, "dbtranslator"},
    {ZRAPI_PLUGIN_ACCESSCONTROL, "accesscontrol"},
};

// The configuration filter of a load without loadall 1.
bool Configured(const zrapi_plugin_instance* inst) {
  const FilterRow* row = nullptr;
  for (const FilterRow& r : kFilter) {
    if (r.type == inst->functions.type) row = &r;
  }
  if (!row) return false;
  config_cache* cache = config_getdefaultcache();
  std::string key = std::string("zrapi.plugin.") + row->word;
  if (config_get_switch(cache, key.c_str(), 0) != 1) return false;
  const char* name = config_get_string(cache, (key + ".name").c_str(), nullptr);
  if (!name) return false;
  if (name[0] == '*') return true;
  const char* slash = strrchr(inst->path, '/');
  const char* file = slash ? slash + 1 : inst->path;
  return strncmp(file, name, strlen(name)) == 0;
}

// Appends the plug-in directory to the runtime's library search path once.
void AddToLibraryPath(const std::string& dir) {
  char* old = PR_GetLibraryPath();
  std::string path = old ? old : "";
  free(old);
  if (path.find(dir) != std::string::npos) return;
  // No empty element: an empty element of a search path means the current directory.
  PR_SetLibraryPath(path.empty() ? dir.c_str() : (path + ":" + dir).c_str());
}

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

// A library in the plug-in directory runs with the service's rights: a directory
// that others than its owner may write is not read at all.
bool DirectoryUsable(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_mode & kOthersWrite) {
    qzlog(nullptr, QZLOG_ERR, "Plugin directory %s is writable by group or others; no plugins loaded",
          dir.c_str());
    return false;
  }
  return true;
}

bool FileUsable(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    qzlog(nullptr, QZLOG_WARNING, "Plugin %s is not a regular file; not loaded", path.c_str());
    return false;
  }
  if (st.st_mode & kOthersWrite) {
    qzlog(nullptr, QZLOG_ERR, "Plugin %s is writable by group or others; not loaded",
          path.c_str());
    return false;
  }
  return true;
}

// The library path of a directory entry: NSPR's library-name rule, used only
// where it names the entry itself (an entry without the shared-library suffix
// would name another file).
bool EntryPath(const std::string& dir, const char* entry, std::string* path) {
  char* name = PR_GetLibraryName(dir.c_str(), entry);
  if (!name) return false;
  *path = name;
  PR_FreeLibraryName(name);
  return *path == dir + "/" + entry;
}

// Loads one admitted entry; the typed instance, or NULL.
zrapi_plugin_instance* LoadEntry(const std::string& path) {
  PRLibrary* lib = PR_LoadLibrary(path.c_str());
  if (!lib) return nullptr;
  void* entry = PR_FindSymbol(lib, "NSGetFactory");
  if (!entry) {
    PR_UnloadLibrary(lib);
    return nullptr;
  }
  auto* inst = static_cast<zrapi_plugin_instance*>(calloc(1, sizeof(zrapi_plugin_instance)));
  char* copy = strdup(path.c_str());
  if (!inst || !copy) {
    free(inst);
    free(copy);
    PR_UnloadLibrary(lib);
    return nullptr;
  }
  inst->library = lib;
  inst->path = copy;
  inst->getfactory = reinterpret_cast<zrapi_getfactory_fn>(entry);
  if (plugin_instance_load_interface(inst) == ZRAPI_PLUGIN_NONE) {
    qzlog(nullptr, QZLOG_ERR, "Unable to load plugin %s", inst->path);
    zrapi_free_plugin_instance(inst);
    return nullptr;
  }
  return inst;
}

}  // namespace
}  // namespace addonhost

extern "C" nsresult zrapi_load_plugins(int loadall) {
  using namespace addonhost;
  Registry& r = TheRegistry();
  if (!r.initialised) {
    nsresult rv = zrapi_init(nullptr);
    if (NS_FAILED(rv)) return rv;
  }
  {
    Exclusive lock;
    if (!r.instances) r.instances = array_new();
    if (!r.instances) return NS_ERROR_OUT_OF_MEMORY;
  }
  const std::string dir = r.directory;
  AddToLibraryPath(dir);
  if (!DirectoryUsable(dir)) return NS_OK;
  DIR* d = opendir(dir.c_str());
  if (!d) return NS_OK;
  // Loaded without the lock (plug-ins' Init runs here); published together.
  std::vector<zrapi_plugin_instance*> kept;
  while (struct dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    if (strlen(name) <= 2 || strncmp(name, "zr", 2) != 0) continue;
    std::string path;
    if (!EntryPath(dir, name, &path) || !FileUsable(path)) continue;
    zrapi_plugin_instance* inst = LoadEntry(path);
    if (!inst) continue;
    if (loadall != 1 && !Configured(inst)) {
      zrapi_free_plugin_instance(inst);
      continue;
    }
    kept.push_back(inst);
  }
  closedir(d);
  std::vector<zrapi_plugin_instance*> refused;
  {
    Exclusive lock;
    for (zrapi_plugin_instance* inst : kept) {
      unsigned before = r.instances ? array_count(r.instances) : 0;
      if (r.instances) array_append(r.instances, inst);
      if (!r.instances || array_count(r.instances) == before) refused.push_back(inst);
    }
  }
  for (zrapi_plugin_instance* inst : refused) zrapi_free_plugin_instance(inst);
  return NS_OK;
}
