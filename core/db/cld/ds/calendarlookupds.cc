// The directory-based calendar lookup: the user's ovkDWPHost, the configured default
// server written back into the entry, the qualified id and the calendar-lookup cache.
#include "calendarlookupds.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "calargs.h"
#include "cldcache.h"
#include "config.h"
#include "dwpport.h"
#include "qzlog.h"
#include "userattr.h"
#include "uyattrs.h"
#include "zralmanor.h"

namespace {

// Each level is combined with the general facility, as qzlog takes both in one number.
constexpr int kDebug = QZLOG_DEBUG | QZLOG_FAC_GENERAL;
constexpr int kInfo = QZLOG_INFO | QZLOG_FAC_GENERAL;
constexpr int kError = QZLOG_ERR | QZLOG_FAC_GENERAL;
// Reported through *rc while GetHostnameForCalid itself returns NS_OK; QualifyCalid turns it into
// its result.
constexpr int kNoServer = 11002;
// This and kNoValue are the statuses of userattr_get_by_string that GetHostnameForCalid treats
// specially: kNoValue leads to the default server being written to the entry, kNoEntry is accepted
// only for the anonymous calendar.
constexpr int kNoEntry = 16;
constexpr int kNoValue = 94;
constexpr const char* kAttribute = "ovkDWPHost";

// Fetched anew on each use, so a lookup works with the settings as they are at that moment.
config_cache* Cache() { return config_getdefaultcache(); }

// The text stays the property of the configuration: callers here never free it and duplicate
// whatever they hand out.
const char* Setting(const char* name, const char* def) {
  return config_get_string(Cache(), name, def);
}

// *port (NULL on entry) receives the DWP port of host. A server may be configured by
// its host (caldb.dwp.server.<host>.port) or by a name whose
// caldb.dwp.server.<name>.ip is that host (caldb.dwp.server.<name>.port); the
// default port serves a host configured neither way.
int DwpPort(const char* host, char** port) {
  // For host west.example this asks for caldb.dwp.server.west.example.port.
  std::string own = std::string("caldb.dwp.server.") + host + ".port";
  const char* value = Setting(own.c_str(), nullptr);
  if (value == nullptr || *value == '\0') {
    int count = 0;
    char** keys = nullptr;
    config_get_keys(Cache(), "caldb.dwp.server.*.ip", &count, &keys);
    // Stops at the first name that has both this address and a port. A matching name without a
    // port does not end the search, as another name may carry the same address.
    for (char** k = keys; k != nullptr && *k != nullptr && value == nullptr; k++) {
      const char* ip = Setting(*k, nullptr);
      // Host names are compared without regard to case, so East.Example in the configuration
      // serves east.example from the directory.
      if (ip == nullptr || strcasecmp(ip, host) != 0) continue;
      std::string key = *k;
      // Only the ending changes: caldb.dwp.server.east.ip becomes caldb.dwp.server.east.port. The
      // pattern guarantees that each key ends in .ip.
      key.replace(key.size() - strlen(".ip"), std::string::npos, ".port");
      value = Setting(key.c_str(), nullptr);
      // An empty port counts as none and lets the loop go on.
      if (value != nullptr && *value == '\0') value = nullptr;
    }
    config_freearray(keys);
    if (value != nullptr) {
      *port = strdup(value);
      return *port != nullptr ? 0 : CAL_DWP_E_OUTOFMEMORY;
    }
  }
  // No port was found by host or by name, so the general one is used, for instance 7100 when
  // service.dwp.port says so.
  return cal_get_dwp_port_number(host, port);
}

// The default server, copied into *host; false with the error logged when none is set.
bool DefaultServer(const char* calid, char** host) {
  const char* server = Setting("caldb.dwp.server.default", nullptr);
  if (server == nullptr || *server == '\0') {
    qzlog(nullptr, kError,
          "zrCalendarLookupDS::GetHostnameForCalid. No default dwp server specified in ovk.conf "
          "file.  Please check that 'caldb.dwp.server.default' has a value. (psCalid=%s.)\n",
          calid);
    return false;
  }
  *host = strdup(server);
  // Also reached when the copy failed. Callers must check *host for NULL and report that as lack
  // of memory, not as a missing setting.
  return true;
}

}  // namespace

zrCalendarLookupDS::~zrCalendarLookupDS() {
  userattr_uninit();
  // NULL when Init found settings missing or could not create the pool.
  if (pool_ != nullptr) LdPoolCtx_Delete(pool_);
}

// The class has two interface bases, each with its own pointer value, so each id is paired with a
// pointer already converted to the right base. kISupportsIID gets the lookup side every time,
// which keeps the object's identity the same however it is asked.
nsresult zrCalendarLookupDS::QueryInterface(const nsID& iid, void** out) {
  zrICalendarLookup* self = this;
  zrIPlugin* plugin = this;
  return nsQueryEntries(self, iid, out,
                        {{kICalendarLookupIID, self}, {kISupportsIID, self}, {kIPluginIID, plugin}});
}

nsresult zrCalendarLookupDS::Init(nsISupports* server) {
  qzlog(nullptr, kDebug, "zrCalendarLookupDS::Init.");
  // The verdict is kept, not acted on: setup goes on and the value is returned at the end unless
  // the pool fails.
  nsresult result = zrCheckServerVersion(server);

  const char* dn = Setting("local.enduseradmindn", nullptr);
  const char* cred = Setting("local.enduseradmincred", nullptr);
  const char* ldaphost = Setting("local.ugldaphost", nullptr);
  const char* basedn = Setting("local.ugldapbasedn", nullptr);
  int port = config_get_int(Cache(), "local.ugldapport", 389);
  // All four are required, and each missing one is named in the log so that an administrator can
  // correct them in one go. Nothing has been created at this point.
  if (dn == nullptr || cred == nullptr || ldaphost == nullptr || basedn == nullptr) {
    qzlog(nullptr, kError,
          "zrCalendarLookupDS::Init - One or more of the following is not defined: "
          "local.enduseradmindn, local.enduseradmincred, local.ugldaphost, or "
          "local.ugldapbasedn");
    if (dn == nullptr) qzlog(nullptr, kError, "local.enduseradmindn is NULL.");
    if (cred == nullptr) qzlog(nullptr, kError, "local.enduseradmincred is NULL.");
    if (ldaphost == nullptr) qzlog(nullptr, kError, "local.ugldaphost is NULL.");
    if (basedn == nullptr) qzlog(nullptr, kError, "local.ugldapbasedn is NULL.");
    return 1;
  }

  qzlog(nullptr, kInfo, "zrCalendarLookupDS::Init - Creating LDAP Pool context for LDAP CLD.");
  // The credential is replaced by asterisks in the text itself and is not among the arguments;
  // keep it so when changing this message.
  qzlog(nullptr, kDebug,
        "zrCalendarLookupDS::Init - LDAP Pool context: Admin DN ='%s', Admin Passwd=******, "
        "LDAP Host=%s, LDAP Base DN='%s', LDAP Port=%d.",
        dn, ldaphost, basedn, port);
  // A repeated Init replaces the earlier pool instead of leaking it.
  if (pool_ != nullptr) {
    LdPoolCtx_Delete(pool_);
    pool_ = nullptr;
  }
  int rc = LdPoolCtx_New(dn, cred, ldaphost, basedn, nullptr, port, 2, 128, -1, -1, -1, 3, 3, 1,
                         &pool_);
  if (rc != 0) {
    qzlog(nullptr, kError, "zrCalendarLookupDS::Init - LDAP CLD cannot initialize LDAP pool: %s",
          ldap_err2string(rc));
    // Keeps the destructor and a later Init from deleting a pool that was never made.
    pool_ = nullptr;
    result = 1;
  }
  userattr_init();
  if (config_get_switch(Cache(), "caldb.cld.cache.enable", 0)) cache_ = 1;
  return result;
}

nsresult zrCalendarLookupDS::GetHostnameForCalid(const char* calid, char** host, int* rc) {
  // *host must be NULL on entry, so that no string the caller still owns is overwritten. On
  // success the caller owns the new one and releases it with free.
  if (rc == nullptr || calid == nullptr || host == nullptr || *host != nullptr) {
    return NS_ERROR_INVALID_ARG;
  }
  *rc = 0;
  // Lookups go by the owner of the calendar. When the id names no separate user, the whole id is
  // taken as the user.
  char* uid = nullptr;
  int status = cal_parseutil_get_uid_from_calid(calid, &uid);
  if (status != 0) return static_cast<nsresult>(status);
  std::string user = uid != nullptr ? uid : calid;
  free(uid);

  if (cache_) {
    int state = 0, err = 0;
    char* cached = nullptr;
    CldCacheGetData(user.c_str(), &cached, &state, &err);
    // A hit hands the cached string over to the caller; otherwise whatever came back is freed and
    // the directory is asked.
    if (err == 0 && cached != nullptr) {
      *host = cached;
      return NS_OK;
    }
    free(cached);
  }

  char* value = nullptr;
  status = userattr_get_by_string(pool_, user.c_str(), kAttribute, &value, nullptr);
  // The user exists but has no server yet: take the default, store it in the entry, and answer
  // with it. Later lookups then keep that server even if the default changes.
  if (status == kNoValue) {
    free(value);
    qzlog(nullptr, kDebug,
          "zrCalendarLookupDS:: GetHostnameForCalid. ovkdwphost not in (%s) user entry, use "
          "default value in ovk.conf.\n",
          calid);
    const char* server = Setting("caldb.dwp.server.default", nullptr);
    qzlog(nullptr, kDebug,
          "zrCalendarLookupDS:: GetHostnameForCalid() ovk.conf value of "
          "'caldb.dwp.server.default=%s'.\n",
          server != nullptr ? server : "NULL");
    if (!DefaultServer(calid, host)) {
      *rc = kNoServer;
      return NS_OK;
    }
    // DefaultServer succeeded but its copy did not.
    if (*host == nullptr) return NS_ERROR_OUT_OF_MEMORY;
    // Takes calid and not user, because SetDWPAttribute derives the owner itself.
    nsresult set = SetDWPAttribute(calid, *host, rc);
    qzlog(nullptr, kInfo,
          "zrCalendarLookupDS:: GetHostnameForCalid. autoprovisioning ovkdwphost (psCalid=%s) "
          "(*ppsHost=%s). SetDWPAttribute status = %d, piReturnCode=%d.\n",
          calid, *host, static_cast<int>(set), *rc);
    // A default that could not be stored is not given out, so the caller never sees a host the
    // directory does not hold; *host goes back to NULL.
    if (set != NS_OK) {
      free(*host);
      *host = nullptr;
      return set;
    }
  } else if (status == kNoEntry) {
    free(value);
    // Without an entry only the anonymous calendar can be served. The whole id is compared with
    // the configured one, and the default server is used without writing it, as there is no entry
    // to hold it.
    if (strcmp(calid, Setting("calstore.anonymous.calid", "anonymous")) != 0) {
      qzlog(nullptr, kError,
            "zrCalendarLookupDS:: GetHostnameForCalid() NS_ERROR_UNEXPECTED, possible ldap "
            "error userattrStatus = %d",
            status);
      *rc = kNoEntry;
      return NS_ERROR_UNEXPECTED;
    }
    if (!DefaultServer(calid, host)) {
      *rc = kNoServer;
      return NS_OK;
    }
    qzlog(nullptr, kDebug,
          "zrCalendarLookupDS::GetHostnameForCalid - default dwp host psCalid=%s, *ppsHost=%s.\n",
          calid, *host != nullptr ? *host : "NULL");
  } else {
    *host = value;
  }

  if (*host == nullptr) return NS_ERROR_OUT_OF_MEMORY;
  // Stored under the owner, so all calendars of one user share the answer. A failure to store is
  // ignored: the host is already known and only the next lookup gets slower.
  if (cache_) {
    int err = 0;
    CldCacheAddData(user.c_str(), *host, 0, &err);
  }
  return NS_OK;
}

nsresult zrCalendarLookupDS::QualifyCalid(const char* calid, char** qualified, int* rc) {
  // Checked on its own first, because *rc is written before the other arguments are looked at.
  if (rc == nullptr) return NS_ERROR_INVALID_ARG;
  *rc = 0;
  if (calid == nullptr || qualified == nullptr || *qualified != nullptr) {
    return NS_ERROR_INVALID_ARG;
  }
  char* host = nullptr;
  nsresult result = GetHostnameForCalid(calid, &host, rc);
  if (result != NS_OK) return result;
  // Here the lookup succeeded as a call but found no server; 11002 becomes the result as well as
  // *rc, and host is still NULL.
  if (*rc != 0) return static_cast<nsresult>(*rc);

  char* port = nullptr;
  int status = DwpPort(host, &port);
  if (status != 0) {
    free(host);
    return static_cast<nsresult>(status);
  }
  std::string text = std::string("dwp://") + host + ":" + port + "/" + calid;
  free(host);
  cal_free_dwp_ppstring(&port);
  *qualified = strdup(text.c_str());
  return *qualified != nullptr ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

// Clearing the pointer makes a second call harmless and lets the variable be passed to
// QualifyCalid again, which insists on NULL.
nsresult zrCalendarLookupDS::FreeCalid(char** qualified, int* rc) {
  if (rc != nullptr) *rc = 0;
  if (qualified != nullptr) {
    free(*qualified);
    *qualified = nullptr;
  }
  return NS_OK;
}

nsresult zrCalendarLookupDS::QueryType(char** type, int* rc) {
  // A non-NULL *type is refused, so a string from an earlier call cannot be lost; FreeType resets
  // it.
  if (type == nullptr || rc == nullptr || *type != nullptr) return NS_ERROR_INVALID_ARG;
  *type = strdup("directory");
  if (*type == nullptr) return NS_ERROR_OUT_OF_MEMORY;
  *rc = 0;
  return NS_OK;
}

nsresult zrCalendarLookupDS::FreeType(char** type, int* rc) {
  if (rc != nullptr) *rc = 0;
  if (type != nullptr) {
    free(*type);
    *type = nullptr;
  }
  return NS_OK;
}

nsresult zrCalendarLookupDS::SetHostnameForCalid(const char* calid, const char* host, int* rc) {
  if (rc == nullptr || calid == nullptr || host == nullptr) return NS_ERROR_INVALID_ARG;
  *rc = 0;
  // Writes only to the directory. With the cache on, an answer stored earlier for this user is not
  // replaced here.
  return SetDWPAttribute(calid, host, rc);
}

// A removal is handed to SetDWPAttribute without a host, which refuses it.
nsresult zrCalendarLookupDS::DeleteHostnameForCalid(const char* calid, int* rc) {
  if (rc == nullptr || calid == nullptr) return NS_ERROR_INVALID_ARG;
  *rc = 0;
  return SetDWPAttribute(calid, nullptr, rc);
}

nsresult zrCalendarLookupDS::SetDWPAttribute(const char* calid, const char* host, int* rc) {
  // This is where DeleteHostnameForCalid ends, since it passes no host.
  if (rc == nullptr || host == nullptr) {
    qzlog(nullptr, kError, "zrCalendarLookupDS::SetDWPAttribute, NS_ERROR_INVALID_ARG=%d.\n",
          static_cast<int>(NS_ERROR_INVALID_ARG));
    return NS_ERROR_INVALID_ARG;
  }
  *rc = 0;
  char* uid = nullptr;
  int status = cal_parseutil_get_uid_from_calid(calid, &uid);
  if (status != 0) {
    qzlog(nullptr, kError,
          "zrCalendarLookupDS::SetDWPAttribute, cal_parseutil_get_uid_from_calid, status=%d.\n",
          status);
    return static_cast<nsresult>(status);
  }
  std::string user = uid != nullptr ? uid : calid;
  free(uid);

  qzlog(nullptr, kDebug,
        "zrCalendarLookupDS:: SetDWPAttribute() about to call UYInitUserAttributes.\n");
  UYUserAttributes* handle = nullptr;
  struct Step {
    const char* name;
    char* error;
  };
  // Each call returns NULL on success or an error text that must be freed. The three run as a
  // chain, each only if the one before succeeded, and step remembers the last one run, so the log
  // can name the one that failed.
  Step step = {"UYInitUserAttributes", UYInitUserAttributes(pool_, &handle, user.c_str(), nullptr)};
  if (step.error == nullptr) {
    step = {"userattr_set_by_string",
            userattr_set_by_string(handle, user.c_str(), kAttribute, host)};
  }
  if (step.error == nullptr) {
    // Until this call the new value is only in the handle; a failed set therefore never reaches
    // the commit.
    step = {"UYCommitUserAttributes", UYCommitUserAttributes(pool_, &handle, user.c_str())};
  }
  // Runs on success and failure alike, but only if there is still a handle to free.
  if (handle != nullptr) UYFreeUserAttributes(&handle);
  if (step.error != nullptr) {
    qzlog(nullptr, kError, "zrCalendarLookupDS::SetDWPAttribute, %s failed, status=%s.\n",
          step.name, step.error);
    free(step.error);
    return NS_ERROR_UNEXPECTED;
  }
  return NS_OK;
}

nsresult zrCalendarLookupDS::GetDescription(nsString& out) {
  out.Assign("LDAP CLD Implementation");
  return NS_OK;
}

nsresult zrCalendarLookupDS::GetVendorName(nsString& out) {
  out.Assign("Orvalen");
  return NS_OK;
}

nsresult zrCalendarLookupDS::GetVersion(unsigned& major, unsigned& minor) {
  major = 2;
  minor = 0;
  return NS_OK;
}

nsresult zrCalendarLookupDSFactory::CreateInstance(nsISupports*, const nsID& iid, void** out) {
  // Three ids are accepted as the class: the lookup class itself and its two interfaces. Any other
  // makes no object.
  return nsCreateServed<zrCalendarLookupDS>(cls_, iid, out, kCCalendarLookup, kICalendarLookupIID, kIPluginIID);
}
