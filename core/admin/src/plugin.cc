// Plug-in activation through the configuration-file editor, and the listing of the
// loaded plug-ins.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>

#include "confedit.h"
#include "internal/context.h"
#include "zradm_plugin.h"
#include "zrapi.h"

namespace {

constexpr const char* kConfigFile = "config/ovk.conf";
constexpr size_t kPathMax = 1024;

struct PluginType {
  const char* word;
  int type;
  const char* switch_key;
  const char* name_key;
};

// The types of the framework in the order of the type words.
const PluginType kTypes[] = {
    {"auth", 1, "zrapi.plugin.authentication", "zrapi.plugin.authentication.name"},
    {"attr", 2, "zrapi.plugin.userprefs", "zrapi.plugin.userprefs.name"},
    {"xlate", 3, "zrapi.plugin.datatranslator", "zrapi.plugin.datatranslator.name"},
    {"locate", 6, "zrapi.plugin.calendarlookup", "zrapi.plugin.calendarlookup.name"},
    {"ac", 8, "zrapi.plugin.accesscontrol", "zrapi.plugin.accesscontrol.name"},
    {"lookup", 9, "zrapi.plugin.qualifiedcalidlookup", "zrapi.plugin.qualifiedcalidlookup.name"},
};

// The listing's rows, in the order printed.
const struct {
  int type;
  const char* format;
} kListing[] = {
    {8, "AC          %s       %s\n"},     {2, "ATTR        %s       %s\n"},
    {1, "AUTH        %s       %s\n"},     {6, "LOCATE      %s       %s\n"},
    {9, "LOOKUP      %s       %s\n"},     {3, "XLATE       %s       %s\n"},
};

const PluginType* TypeOf(int type) {
  for (const PluginType& t : kTypes)
    if (t.type == type) return &t;
  return nullptr;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The switch (and with name, the name key) edited in the configuration file: 1, or 0
// (printed) with the file left as it was.
int Edit(zradm_handle* z, const char* path, char** name, bool on) {
  if (!zradm_plugin_extract_name(z, path, name)) return 0;
  calconf_handle* conf = nullptr;
  if (calconf_Open(kConfigFile, &conf) != 0) {
    zradm_fprintf(z, z->err, "Unable to open configuration file\n");
    zradm_plugin_free_name(name);
    return 0;
  }
  const PluginType* type = TypeOf(z->plugin_type);
  bool edited = type != nullptr && calconf_Modify(conf, type->switch_key, on ? "y" : "n") == 0 &&
                (!on || calconf_Modify(conf, type->name_key, *name) == 0);
  if (!edited || calconf_Flush(conf) != 0) {
    zradm_fprintf(z, z->err, "Unable to modify configuration file\n");
    zradm_plugin_free_name(name);
    calconf_Close(&conf, 1);
    return 0;
  }
  calconf_Close(&conf, 1);
  zradm_quiet_fprintf(z, z->out, on ? "%s has been activated\n" : "%s has been deactivated\n",
                      *name);
  return 1;
}

}  // namespace

extern "C" {

OVK_EXPORT int zradm_plugin_set_type(zradm_handle* z, const char* word) {
  if (word == nullptr) return 0;
  for (const PluginType& t : kTypes) {
    if (strcasecmp(word, t.word) == 0) {
      z->plugin_type = t.type;
      return 1;
    }
  }
  return 0;
}

OVK_EXPORT int zradm_plugin_get_type(zradm_handle* z) { return z->plugin_type; }

OVK_EXPORT int zradm_plugin_construct(zradm_handle*, const char* name, char** path) {
  if (name == nullptr || path == nullptr) return 0;
  std::string built;
  if (strchr(name, '/') != nullptr || strchr(name, '\\') != nullptr) {
    built = name;
  } else {
    const char* dir = zrapi_get_plugin_directory();
    built = dir != nullptr ? std::string(dir) + "/" + name + ".so" : std::string(name) + ".so";
  }
  if (built.size() >= kPathMax) built.resize(kPathMax - 1);
  *path = strdup(built.c_str());
  return *path != nullptr ? 1 : 0;
}

OVK_EXPORT void zradm_plugin_deconstruct(char** path) {
  if (path == nullptr) return;
  free(*path);
  *path = nullptr;
}

OVK_EXPORT void zradm_plugin_free_name(char** name) { zradm_plugin_deconstruct(name); }

OVK_EXPORT int zradm_plugin_exists(zradm_handle* z, const char* path) {
  struct stat st;
  if (path != nullptr && stat(path, &st) == 0) return 1;
  zradm_fprintf(z, z->err, "%s does not exist or cannot be accessed\n", path != nullptr ? path : "");
  return 0;
}

OVK_EXPORT int zradm_plugin_extract_name(zradm_handle* z, const char* path, char** name) {
  const char* dot = path != nullptr ? strrchr(path, '.') : nullptr;
  if (dot == nullptr || strcasecmp(dot + 1, "so") != 0) {
    zradm_fprintf(z, z->err, "%s is not a DLL or shared library?\n", path != nullptr ? path : "");
    return 0;
  }
  const char* base = path;
  for (const char* p = path; p < dot; p++)
    if (IsSeparator(*p)) base = p + 1;
  *name = strndup(base, static_cast<size_t>(dot - base));
  return *name != nullptr ? 1 : 0;
}

OVK_EXPORT int zradm_plugin_activate(zradm_handle* z, const char* path, char** name) {
  return Edit(z, path, name, true);
}

OVK_EXPORT int zradm_plugin_deactivate(zradm_handle* z, const char* path, char** name) {
  return Edit(z, path, name, false);
}

OVK_EXPORT int zradm_plugin_list(zradm_handle* z) {
  const char* dir = zrapi_get_plugin_directory();
  zradm_fprintf(z, z->out, "\n");
  zradm_fprintf(z, z->out, "ZRAPI Plugins\n");
  zradm_fprintf(z, z->out, "-------------------\n");
  zradm_fprintf(z, z->out, "\n");
  zradm_fprintf(z, z->out, "plugin directory is %s\n", dir != nullptr ? dir : "");
  zradm_fprintf(z, z->out, "\n");
  zradm_fprintf(z, z->out, "Type      Active    Name\n");
  zradm_fprintf(z, z->out, "----      ------    ----\n");
  zradm_fprintf(z, z->out, "\n");
  for (const auto& row : kListing) {
    const char* loaded = zrapi_get_plugin_name(row.type, 0);
    const char* base = loaded != nullptr ? loaded : "";
    for (const char* p = base; *p != '\0'; p++)
      if (IsSeparator(*p)) base = p + 1;
    zradm_fprintf(z, z->out, row.format, zrapi_get_plugin_count(row.type) > 0 ? "Y" : "N", base);
  }
  zradm_fprintf(z, z->out, "\n");
  return 1;
}

}  // extern "C"
