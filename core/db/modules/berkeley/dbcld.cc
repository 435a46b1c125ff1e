// The calendar lookup of an environment record: the lookup plug-ins, the configured
// lookup type and the host's canonical name.

#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "caldb.h"
#include "config.h"
#include "dbenv.h"
#include "zrapi.h"

namespace {

// Both the allocation in cld_init and the bound of each write in FillHostName; a longer name is
// cut to 1023 characters plus the terminator.
constexpr int kHostNameSize = 1024;

config_cache* Config() { return config_getdefaultcache(); }

// Needs a buffer of kHostNameSize bytes. The resolver's canonical name replaces the plain host
// name only when the lookup succeeds; otherwise the plain name stays, and a failed gethostname
// gives an empty string.
void FillHostName(char* buffer) {
  if (gethostname(buffer, kHostNameSize) != 0) {
    buffer[0] = '\0';
    return;
  }
  // gethostname may leave a truncated name unterminated, and getaddrinfo reads up to the
  // terminator.
  buffer[kHostNameSize - 1] = '\0';
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_flags = AI_CANONNAME;
  hints.ai_family = AF_UNSPEC;
  struct addrinfo* info = nullptr;
  if (getaddrinfo(buffer, nullptr, &hints, &info) == 0 && info != nullptr) {
    if (info->ai_canonname != nullptr) snprintf(buffer, kHostNameSize, "%s", info->ai_canonname);
    freeaddrinfo(info);
  }
}

// Only logs: an unknown type or a switch that is off neither changes the record nor stops
// cld_init.
void check_cld(DB_SUBSYSTEM* r) {
  const char* type = r->psCldType;
  if (strcasecmp(type, "local") != 0 && strcasecmp(type, "directory") != 0 &&
      strcasecmp(type, "algorithmic") != 0) {
    caldb_Log(3, "check_cld: invalid caldb.cld.type=%s is specified\n", type);
  }
  if (strcasecmp(type, "local") != 0 &&
      !config_get_switch(Config(), "zrapi.plugin.calendarlookup", 0)) {
    caldb_Log(3,
              "check_cld: User must set zrapi.plugin.calendarlookup = 'y' for calendar lookup in DWP.");
  }
}

}  // namespace

extern "C" void cld_init(DB_SUBSYSTEM* r) {
  r->bCldInitialised = 0;
  r->iCldCount = 0;
  r->pCldFuncs = nullptr;
  r->pCldList = nullptr;
  free(r->psCldType);
  r->psCldType = strdup(config_get_string(Config(), "caldb.cld.type", "local"));
  // Without a type there is nothing to compare plug-ins with; bCldInitialised stays 0.
  if (r->psCldType == nullptr) return;
  check_cld(r);
  r->iCldCount = zrapi_get_plugin_count(ZRAPI_PLUGIN_CALENDARLOOKUP);
  if (r->iCldCount > 0) r->pCldList = array_new();
  // A null list, from a count of zero or a failed array_new, skips the loop and leaves pCldFuncs
  // null.
  for (int i = 0; r->pCldList != nullptr && i < r->iCldCount; i++) {
    zrapi_plugin_functions* rec = nullptr;
    zrapi_get_plugin_functions(ZRAPI_PLUGIN_CALENDARLOOKUP, i, &rec);
    if (rec == nullptr) break;
    CLFuncs* table = &rec->table.cl;
    auto* entry = static_cast<CALDB_CLD_ENTRY*>(calloc(1, sizeof(CALDB_CLD_ENTRY)));
    if (entry == nullptr) break;
    int err = 0;
    table->querytype(table, &entry->psType, &err);
    entry->pFuncs = table;
    array_append(r->pCldList, entry);
    // The comparison is exact, and with two plug-ins of the configured type the later one wins.
    if (entry->psType != nullptr && strcmp(entry->psType, r->psCldType) == 0) r->pCldFuncs = table;
  }
  if (r->pCldFuncs != nullptr) {
    caldb_Log(5, "caldb_init: found CLD to use: %s\n", r->psCldType);
  } else {
    caldb_Log(5, "caldb_init: no CLD found, caldb.cld.type=%s: using local db only.\n",
              r->psCldType);
  }
  r->psHostName = static_cast<char*>(malloc(kHostNameSize));
  if (r->psHostName != nullptr) FillHostName(r->psHostName);
  r->bCldInitialised = 1;
}

extern "C" void cld_uninit(DB_SUBSYSTEM* r) {
  for (unsigned int i = 0; i < array_count(r->pCldList); i++) {
    auto* entry = static_cast<CALDB_CLD_ENTRY*>(array_elementat(r->pCldList, i));
    if (entry == nullptr) continue;
    int err = 0;
    // The type string came from this plug-in's querytype, so its own freetype releases it, before
    // the entry holding both pointers is freed.
    if (entry->psType != nullptr) entry->pFuncs->freetype(entry->pFuncs, &entry->psType, &err);
    free(entry);
  }
  array_delete(r->pCldList);
  r->pCldList = nullptr;
  r->pCldFuncs = nullptr;
  r->iCldCount = 0;
  free(r->psCldType);
  // cld_init frees this field before setting it, so a stale pointer here would be freed twice on a
  // reopen.
  r->psCldType = nullptr;
  r->bCldInitialised = 0;
  free(r->psHostName);
  r->psHostName = nullptr;
}
