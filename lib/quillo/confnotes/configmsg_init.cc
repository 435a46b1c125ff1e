// Start, refresh and end of the layer: the local file, the directory source, the
// metadata and the checks.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "consoleutil.h"
#include "glossa.h"
#include "internal/state.h"

namespace confnotes {

// Brings the configuration up, refreshes it and takes it down around one shared record,
// mainconfig, which holds the cache, the metadata, the directory parameters, the path, the flags
// and the lock. A start loads the local file, updates its directory settings, fetches from the
// directory, applies the metadata flags and then validates; the start flags can skip the directory
// part and the checks. A non-null lock marks the configuration as started, and start, refresh and
// free change the record while holding that lock for writing. A failed start gives everything
// back, so another one may follow.
MainConfig mainconfig;
// Set by Checks to local.instancedir plus "/store", and left as it was when that option is absent.
std::string configmsg_storedir;
// User name for file ownership, read again at each start; FreeState does not clear it or the group
// name below.
std::string serveruid;
std::string servergid;

}  // namespace confnotes

using confnotes::Get;
using confnotes::mainconfig;

namespace {

// Keeps the result of the single default start, so later callers of configmsg_init_default get the
// same code back.
int configmsg_init_default_status = 0;
std::once_flag configmsg_init_default_once;
// Guards setup that belongs to the process and not to one configuration, so a free followed by a
// new start does not repeat it.
std::once_flag process_once;

// Returns mainconfig to its unstarted state except for the lock, which the callers clear and close
// themselves. It copes with a half-finished start, where some of the pointers are still null. Both
// callers hold the write lock.
void FreeState() {
  // The default cache is reset before the free, or it would go on pointing at released memory. A
  // default that someone else installed is left alone.
  if (mainconfig.cache != nullptr && config_getdefaultcache() == mainconfig.cache)
    config_setdefaultcache(nullptr);
  config_freecache(mainconfig.cache);
  config_freecache(mainconfig.meta);
  configmsg_freepsetparam(mainconfig.pset);
  mainconfig.cache = nullptr;
  mainconfig.meta = nullptr;
  mainconfig.pset = nullptr;
  mainconfig.path.clear();
  mainconfig.flags = 0;
}

bool HasWildcard(const char* s) { return std::strpbrk(s, "*?[]\\") != nullptr; }

// One pending edit of a local option. With remove set, value is unused.
struct Change {
  std::string name;
  bool remove;
  std::string value;
};

// Queues an edit only where the server's value differs from the cached one. A null or empty value
// from the server queues nothing, so the saved setting stays.
void Collect(std::vector<Change>& changes, config_cache* cache, const char* name,
             const char* value) {
  std::string now = Get(cache, name, nullptr);
  bool present = confnotes::Has(cache, name);
  if (value == nullptr || value[0] == '\0') return;
  if (!present || now != value) changes.push_back({name, false, value});
}

// Brings local.ldap* and local.ugldap* of the local file up to date with the
// administration server. 1 without a server root, 2 without its information.
int UpdateLdapInfo(config_cache* cache) {
  std::string root = Get(cache, "local.serverroot", "");
  if (!confnotes::Has(cache, "local.serverroot") || root.empty()) return 1;
  char *host = nullptr, *basedn = nullptr;
  int port = 0;
  // Leaving here with 2 keeps the cached settings; Start ignores this result and goes on with what
  // the local file holds.
  if (configmsg_getldapinfo(root.c_str(), &host, &port, &basedn) != 0) return 2;
  std::vector<Change> changes;
  Collect(changes, cache, "local.ldaphost", host);
  // The default of -1 makes an absent port differ from any real port, so it gets written.
  if (config_get_int(cache, "local.ldapport", -1) != port)
    changes.push_back({"local.ldapport", false, std::to_string(static_cast<unsigned>(port))});
  Collect(changes, cache, "local.ldapbasedn", basedn);
  std::free(host);
  std::free(basedn);

  // With local.ugldapuselocal on, the user directory settings in the local file win and the server
  // is not asked for them.
  if (!config_get_switch(cache, "local.ugldapuselocal", 0)) {
    char *ughost = nullptr, *ugbase = nullptr, *binddn = nullptr, *cred = nullptr;
    int ugport = 0;
    if (configmsg_getugldapinfo(root.c_str(), &ughost, &ugport, &ugbase, &binddn, &cred) == 0) {
      Collect(changes, cache, "local.ugldaphost", ughost);
      Collect(changes, cache, "local.ugldapbasedn", ugbase);
      if (config_get_int(cache, "local.ugldapport", -1) != ugport)
        changes.push_back(
            {"local.ugldapport", false, std::to_string(static_cast<unsigned>(ugport))});
      // Unlike host and base DN, an empty bind name or credential has a meaning here: the saved
      // option is removed, so an old login does not outlive its removal on the server.
      const char* names[] = {"local.ugldapbinddn", "local.ugldapbindcred"};
      const char* values[] = {binddn, cred};
      for (int i = 0; i < 2; ++i) {
        if (values[i] != nullptr && values[i][0] != '\0')
          Collect(changes, cache, names[i], values[i]);
        else if (confnotes::Has(cache, names[i]))
          changes.push_back({names[i], true, ""});
      }
    } else {
      qzlog(nullptr, QZLOG_WARNING,
            "func=_configmsg_updateldapinfo; error=cannot get user directory URL and bind "
            "info. Will use previously saved values");
    }
    std::free(ughost);
    std::free(ugbase);
    std::free(binddn);
    std::free(cred);
  }
  if (changes.empty()) return 0;

  // Each edit goes to the file first and into the cache only once that worked, so the cache does
  // not run ahead of the file. The first failure ends the loop; edits made before it stay, and the
  // result is still 0 because the start can continue.
  for (const Change& c : changes) {
    char* vals[] = {const_cast<char*>(c.value.c_str()), nullptr};
    std::string error;
    int rc = confnotes::WriteLocal(mainconfig.path, c.name.c_str(), c.remove ? nullptr : vals,
                                   &error);
    if (rc == 1) {
      qzlog(nullptr, QZLOG_WARNING,
            "func=_configmsg_updateldapinfo; error=cannot sync local configfile with "
            "information Keelhouse. Failed to open config file; file=%s",
            mainconfig.path.c_str());
      return 0;
    }
    if (rc != 0) {
      qzlog(nullptr, QZLOG_WARNING,
            "func=_configmsg_updateldapinfo; error=cannot sync local configfile with "
            "information Keelhouse: %s",
            error.c_str());
      return 0;
    }
    config_set_values(cache, c.name.c_str(), c.remove ? nullptr : vals, 0, 0);
  }
  return 0;
}

struct MetaContext {
  config_cache* cache;
};

// Folds all values of one ".flags" entry into a bit set. The words are found as substrings, so one
// value can carry several; MSG_RESTART and MSG_READONLY both end up as "not refreshable".
uint32_t FlagsOf(char** values) {
  uint32_t f = 0;
  for (char** v = values; v != nullptr && *v != nullptr; ++v) {
    if (std::strstr(*v, "MSG_REQUIRED") != nullptr) f |= CONFIGMSG_FLAG_REQUIRED;
    if (std::strstr(*v, "MSG_RESTART") != nullptr || std::strstr(*v, "MSG_READONLY") != nullptr)
      f |= CONFIGMSG_FLAG_NOTREFRESHABLE;
  }
  return f;
}

struct Marked {
  std::vector<std::string> names;
};

// Scan callback that only notes names, so that ApplyMeta can change the options after the scan has
// ended and not while the cache is being walked.
int CollectMatching(config_cache*, const char* name, char**, uint32_t, void* user) {
  static_cast<Marked*>(user)->names.push_back(name);
  return 0;
}

// Scan callback over the metadata: carries the flags of one entry over to the option it describes.
// For "store.umask.flags" the last six characters are cut off and the option is "store.umask".
// Returns 0 for entries it skips too.
int ApplyMeta(config_cache*, const char* name, char** values, uint32_t, void* user) {
  config_cache* cache = static_cast<MetaContext*>(user)->cache;
  size_t len = std::strlen(name);
  // Requiring more than six characters keeps a bare ".flags" from yielding an empty option name.
  if (len <= 6 || std::strcmp(name + len - 6, ".flags") != 0) return 0;
  std::string pattern(name, len - 6);
  uint32_t flags = FlagsOf(values);
  if (flags == 0) return 0;
  // A pattern marks just the options present at this moment, so the directory values must already
  // be in the cache when the metadata is applied.
  if (HasWildcard(pattern.c_str())) {
    Marked m;
    config_scan_config(cache, CollectMatching, pattern.c_str(), &m);
    for (const std::string& n : m.names)
      config_set_values(cache, n.c_str(), CONFIG_VALUES_UNCHANGED, 0, flags);
  } else if (confnotes::Has(cache, pattern.c_str())) {
    config_set_values(cache, pattern.c_str(), CONFIG_VALUES_UNCHANGED, 0, flags);
  } else {
    // An option without a value is entered with its flags alone. This is what lets CheckRequired
    // come across a required option that nobody has set.
    config_set_values(cache, pattern.c_str(), nullptr, 0, flags);
  }
  return 0;
}

// Loads the metadata for the site language and applies its flags to the cache. Returns 0, or 7
// when no metadata could be loaded.
int FetchMetadata(config_cache* cache, int flags) {
  std::string lang = Get(cache, "gen.sitelanguage", "en");
  char* file = configmsg_getpathwlang(nullptr, "config.meta", lang.c_str());
  std::string path = file != nullptr ? file : "";
  std::free(file);
  config_cache* meta = nullptr;
  struct stat st;
  // configmsg_getpathwlang may hand back a fallback path it has not tested, so the file is checked
  // here. Without CONFIGMSG_INIT_ALLMETA only the "*.flags" entries are loaded, which is all that
  // ApplyMeta uses.
  if (!path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    meta = config_newcache_fromfile(path.c_str(),
                                    (flags & CONFIGMSG_INIT_ALLMETA) ? nullptr : "*.flags");
  if (meta == nullptr) {
    qzlog(nullptr, QZLOG_ERR,
          "func=_configmsg_fetchmetadata; error=cannot open configuration metadata file; "
          "file=%s",
          path.c_str());
    return 7;
  }
  // Stored at once, so FreeState releases it if a later step of the start fails.
  mainconfig.meta = meta;
  MetaContext ctx{cache};
  config_scan_config(meta, ApplyMeta, nullptr, &ctx);
  return 0;
}

// Scan callback that logs a missing required option and sets the result to 8. It returns 0 even
// then, so one run can report several missing options.
int CheckRequired(config_cache*, const char* name, char** values, uint32_t flags, void* user) {
  if ((flags & CONFIGMSG_FLAG_REQUIRED) && (values == nullptr || values[0] == nullptr)) {
    qzlog(nullptr, QZLOG_CRIT,
          "func=_configmsg_checkrequiredproc; error=configuration option is not defined; "
          "option=%s",
          name);
    *static_cast<int*>(user) = 8;
  }
  return 0;
}

// Reads octal digits and skips other characters: "077" gives 0, then 7, then 7*8+7 = 63, which is
// octal 077. The final mask keeps the permission bits, so "1077" also gives 077.
mode_t ParseUmask(const std::string& text) {
  mode_t m = 0;
  for (char c : text)
    if (c >= '0' && c <= '7') m = static_cast<mode_t>((m << 3) | static_cast<mode_t>(c - '0'));
  return m & 0777;
}

// Validates the cache and then puts settings into effect. Runs at start and after each successful
// refresh unless checks are off; returns 0 or 8, and nothing takes effect when it fails.
int Checks(config_cache* cache) {
  int result = 0;
  config_scan_config(cache, CheckRequired, nullptr, &result);
  if (result != 0) return result;

  std::string part = Get(cache, "store.defaultpartition", "primary");
  // configmsg_checkpartitionname lowers its argument in place, so it gets a writable, terminated
  // copy. The path lookup below then uses the lowered name: "Primary" needs
  // store.partition.primary.path.
  std::vector<char> lowered(part.begin(), part.end());
  lowered.push_back('\0');
  if (configmsg_checkpartitionname(lowered.data()) != 0) {
    qzlog(nullptr, QZLOG_CRIT,
          "func=_configmsg_checkvalidity; error=the value of the store.defaultpartition option "
          "contains a non-alphanumeric character; partition=%s",
          part.c_str());
    return 8;
  }
  char* dir = configmsg_partitiondir(lowered.data());
  if (dir == nullptr) {
    qzlog(nullptr, QZLOG_CRIT,
          "func=_configmsg_checkvalidity; error=store.defaultpartition option is defined. But "
          "the it has its partitionpath option is not defined; partition=%s; partitionpath "
          "option=store.partition.%s.path",
          lowered.data(), lowered.data());
    return 8;
  }
  std::free(dir);
  if (confnotes::Has(cache, "local.instancedir"))
    confnotes::configmsg_storedir = Get(cache, "local.instancedir", ".") + "/store";
  // This changes the umask of the whole process, on refresh as well as at start.
  umask(ParseUmask(Get(cache, "store.umask", "077")));
  config_setoption(cache, 0, CONFIG_CACHE_CHECK);
  return 0;
}

// Records the time of the last good start or refresh, in seconds, as local.lastconfigfetch.
void SetLastFetch(config_cache* cache) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(std::time(nullptr)));
  char* vals[] = {buf, nullptr};
  config_set_values(cache, "local.lastconfigfetch", vals, CONFIG_FLAG_NOTREFRESHABLE,
                    CONFIG_FLAG_NOTREFRESHABLE);
}

// Does the work of configmsg_init, which holds the write lock and cleans up after a nonzero
// result. The codes tell the steps apart: 3 no file found, 4 file not loaded, 5 no directory
// parameters, 6 directory source failed, 7 metadata, 8 checks.
int Start(const char* path, int flags) {
  if (path != nullptr) {
    mainconfig.path = path;
  } else {
    char* found = configmsg_getlocalconfig(nullptr);
    if (found == nullptr) {
      qzlog(nullptr, QZLOG_CRIT,
            "func=configmsg_init; error=cannot find config file; file=%s; msg=make sure you "
            "set CONFIGROOT environment variable to the directory containing config file",
            "msg.conf");
      return 3;
    }
    mainconfig.path = found;
    std::free(found);
  }
  config_cache* cache = config_newcache_fromfile(mainconfig.path.c_str(), nullptr);
  if (cache == nullptr) return 4;
  mainconfig.cache = cache;

  confnotes::serveruid = Get(cache, "local.serveruid", "");
  confnotes::servergid = Get(cache, "local.servergid", "");
  // The default is set early because helpers called during the start, here and outside, may look
  // options up without being handed a cache.
  config_setdefaultcache(cache);
  std::string root = Get(cache, "local.serverroot", ".");
  int allow8bit = config_get_switch(cache, "local.rfc822header.allow8bit", 0);

  std::call_once(process_once, [&] {
    std::atexit(configmsg_free);
    if (confnotes::Has(cache, "local.serverroot")) ADMUTIL_InitSimple(root.c_str());
    GLOSSA_Config gc = {allow8bit, 1, ".", "."};
    if (DEZ_Initialize(root.c_str(), &gc) != 0)
      std::fputs("Warning: NLS libraries are missing.\n", stderr);
  });

  if (!(flags & CONFIGMSG_INIT_NODIRECTORY)) {
    // Must come before the parameters are built, since those are taken from the cache that this
    // call updates.
    UpdateLdapInfo(cache);
    CONFIGMSG_PSET_PARAMS* params = configmsg_getpsetparam(cache);
    if (params == nullptr) {
      qzlog(nullptr, QZLOG_CRIT,
            "func=configmsg_init; error=either local.ldaphost or local.ldapsiedn is not "
            "specified in configuration, cannot find server's configuration in LDAP");
      return 5;
    }
    config_driver* driver = config_readdriver_psetinit(flags & CONFIGMSG_INIT_PSETFLAG, params);
    // Ownership passes to mainconfig before the driver is tested, so the failure path frees the
    // parameters.
    mainconfig.pset = params;
    if (driver == nullptr) return 6;
    config_adddriver(cache, nullptr, driver);
    if (config_fetch(cache) != 0) return 6;
  }

  if (!(flags & CONFIGMSG_INIT_NOCHECKS) || (flags & CONFIGMSG_INIT_ALLMETA)) {
    int rc = FetchMetadata(cache, flags);
    if (rc != 0) return rc;
  }
  if (!(flags & CONFIGMSG_INIT_NOCHECKS)) {
    int rc = Checks(cache);
    if (rc != 0) return rc;
  }
  // Kept so that configmsg_refresh knows whether to run the checks.
  mainconfig.flags = flags;
  SetLastFetch(cache);
  return 0;
}

}  // namespace

// Returns 1 when already started, 2 without a lock, otherwise the result of Start.
extern "C" int configmsg_init(const char* path, int flags) {
  if (mainconfig.lock != nullptr) {
    qzlog(nullptr, QZLOG_CRIT,
          "func=config_init; error=called more than once without config_free in between");
    return 1;
  }
  TORVO_RWLOCK* lock = readerlock_open();
  if (lock == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "func=configmsg_initerror=cannot create lock");
    return 2;
  }
  // The lock is taken before it is published in mainconfig, so whoever finds it there waits until
  // the start is complete.
  readerlock_write(lock);
  mainconfig.lock = lock;
  int rc = Start(path, flags);
  if (rc != 0) {
    FreeState();
    mainconfig.lock = nullptr;
  }
  readerlock_writerelease(lock);
  // A failed start closes its lock only after releasing it; mainconfig no longer points to it by
  // then.
  if (rc != 0) readerlock_close(lock);
  return rc;
}

// Starts at most once per process. Later calls return the stored status without starting again,
// also after a failure or a configmsg_free.
extern "C" int configmsg_init_default(void) {
  std::call_once(configmsg_init_default_once,
                 [] { configmsg_init_default_status = configmsg_init(nullptr, 4); });
  return configmsg_init_default_status;
}

// Does nothing when not started, so the run registered with atexit is harmless after an explicit
// call.
extern "C" void configmsg_free(void) {
  TORVO_RWLOCK* lock = mainconfig.lock;
  if (lock == nullptr) return;
  readerlock_write(lock);
  FreeState();
  mainconfig.lock = nullptr;
  readerlock_writerelease(lock);
  readerlock_close(lock);
}

// Returns 0 without doing anything when not started, the error of config_refresh, or 2 when the
// new values fail the checks. The fetch time moves only on full success.
extern "C" int configmsg_refresh(void) {
  if (mainconfig.lock == nullptr) return 0;
  qzlog(nullptr, QZLOG_INFO, "func=configmsg_refresh; msg=operation is started");
  readerlock_write(mainconfig.lock);
  int rc = config_refresh(mainconfig.cache);
  if (rc == 0 && !(mainconfig.flags & CONFIGMSG_INIT_NOCHECKS)) {
    if (Checks(mainconfig.cache) != 0) {
      qzlog(nullptr, QZLOG_CRIT,
            "func=configmsg_refresh; error=serious error. Refreshed configuration is not "
            "acceptable. Please see error in the logfile and fix faulty configuration and then "
            "restart server.");
      rc = 2;
    }
  }
  if (rc == 0) SetLastFetch(mainconfig.cache);
  readerlock_writerelease(mainconfig.lock);
  qzlog(nullptr, QZLOG_INFO, "func=configmsg_refresh; msg=operation completed; error=%d", rc);
  return rc;
}

// These three return pointers that mainconfig still owns: null before a start, and invalid once
// configmsg_free has run.
extern "C" config_cache* configmsg_get_configcache(void) { return mainconfig.cache; }
extern "C" config_cache* configmsg_get_metacache(void) { return mainconfig.meta; }
extern "C" CONFIGMSG_PSET_PARAMS* configmsg_get_pset(void) { return mainconfig.pset; }
