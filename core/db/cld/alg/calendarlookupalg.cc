// The rule-based calendar lookup: its configuration tables and the mapping of a
// calendar id onto the first server whose expression matches it.
#include "calendarlookupalg.h"

#include <stdlib.h>
#include <string.h>

#include "config.h"
#include "qzlog.h"
#include "regexpmatch.h"
#include "zralmanor.h"

namespace {

constexpr int kDebug = QZLOG_DEBUG | QZLOG_FAC_GENERAL;
constexpr int kError = QZLOG_ERR | QZLOG_FAC_GENERAL;
// Lies in the range 11000 to 11999 that grantlist.h gives to remote-access errors.
constexpr int kNoServer = 11002;
constexpr const char* kServerPrefix = "caldb.dwp.server.";
constexpr const char* kIpSuffix = ".ip";
// The longest key pattern asked for a server's expressions, its terminator included.
constexpr size_t kPatternSize = 128;

config_cache* Cache() { return config_getdefaultcache(); }

const char* Setting(const char* name, const char* def) {
  return config_get_string(Cache(), name, def);
}

// The keys matching pattern, in the order the configuration returns them.
std::vector<std::string> Keys(const char* pattern) {
  // The count goes unused: the loop relies on the null at the end of the array, and also copes
  // with names left null. Each name is copied into a string because the array is freed before the
  // return.
  int count = 0;
  char** names = nullptr;
  config_get_keys(Cache(), pattern, &count, &names);
  std::vector<std::string> out;
  for (char** n = names; n != nullptr && *n != nullptr; n++) out.emplace_back(*n);
  config_freearray(names);
  return out;
}

}  // namespace

// The object has two interface bases at different addresses, so each id must get the pointer of
// its own base. kISupportsIID is answered with the lookup side each time, which gives the object a
// single identity.
nsresult zrCalendarLookupAlg::QueryInterface(const nsID& iid, void** out) {
  zrICalendarLookup* self = this;
  zrIPlugin* plugin = this;
  return nsQueryEntries(self, iid, out,
                        {{kICalendarLookupIID, self}, {kISupportsIID, self}, {kIPluginIID, plugin}});
}

// Fills the lookup tables from the configuration: first one entry per server with an address, then
// the expressions of each. With another lookup type it succeeds and leaves the tables as they
// were.
nsresult zrCalendarLookupAlg::Init(nsISupports* server) {
  if (strcmp(Setting("caldb.cld.type", "local"), "algorithmic") != 0) {
    qzlog(nullptr, kDebug, "zrCalendarLookupAlg::Init.  caldb.cld.type != algorithmic. Exiting.\n");
    return NS_OK;
  }
  qzlog(nullptr, kDebug,
        "zrCalendarLookupAlg::Init.  caldb.cld.type == algorithmic. Initializing.\n");
  // The outcome of the version check does not stop the filling; it is only returned at the end.
  nsresult result = zrCheckServerVersion(server);

  // The four vectors are parallel: index i means the same server in all of them. Clearing them
  // together lets Init run again without doubling the entries.
  names_.clear();
  hosts_.clear();
  ports_.clear();
  expressions_.clear();
  const std::string default_port = Setting("service.dwp.port", "59779");
  const size_t prefix = strlen(kServerPrefix);
  const size_t suffix = strlen(kIpSuffix);
  for (const std::string& key : Keys("caldb.dwp.server.*.ip")) {
    const char* host = Setting(key.c_str(), nullptr);
    // The length test keeps the subtraction below from wrapping and drops keys with an empty name.
    // Prefix and suffix take 17 + 3 characters, so the 24 of caldb.dwp.server.east.ip leave the 4
    // of "east", while a key of 20 is skipped.
    if (host == nullptr || *host == '\0' || key.size() <= prefix + suffix) continue;
    std::string name = key.substr(prefix, key.size() - prefix - suffix);
    int i = static_cast<int>(hosts_.size());
    qzlog(nullptr, kDebug, "zrCalendarLookupAlg::Init.  m_pHosts[%d] = %s\n", i, host);
    std::string port_key = std::string("caldb.dwp.server") + "." + name + "." + "port";
    // A server without a port setting of its own gets the general one.
    std::string port = Setting(port_key.c_str(), default_port.c_str());
    qzlog(nullptr, kDebug, "zrCalendarLookupAlg::Init.  m_pPorts[%d] = %s\n", i, port.c_str());
    ports_.push_back(port);
    hosts_.push_back(host);
    names_.push_back(name);
  }

  for (size_t j = 0; j < hosts_.size(); j++) {
    qzlog(nullptr, kDebug, "zrCalendarLookupAlg::Init looking for regexps for host %s\n",
          hosts_[j].c_str());
    std::string pattern = "caldb.cld.server." + names_[j] + ".regexpr*";
    // A name too long for the pattern gets no expressions rather than a cut pattern,
    // which could match another server's keys.
    std::vector<std::string> keys;
    // The fixed parts take 26 characters, so names of up to 101 characters are looked up.
    if (pattern.size() < kPatternSize) keys = Keys(pattern.c_str());
    std::vector<std::string> list;
    if (keys.empty()) {
      qzlog(nullptr, kDebug, "zrCalendarLookupAlg::Init no regexps for host %s\n",
            hosts_[j].c_str());
    }
    for (const std::string& key : keys) {
      const char* value = Setting(key.c_str(), nullptr);
      // An empty setting is not kept as a rule.
      if (value == nullptr || *value == '\0') continue;
      qzlog(nullptr, kDebug, "zrCalendarLookupAlg::Init.  regexpr[%d] = %s\n",
            static_cast<int>(list.size()), value);
      list.push_back(value);
    }
    // Appended even when empty; leaving a server out would shift the expressions of all servers
    // after it.
    expressions_.push_back(std::move(list));
  }
  // Set last, since QualifyCalid uses it as the bound for the finished tables.
  server_count_ = hosts_.size();
  return result;
}

// Turns a calendar id into an allocated string, to be released with FreeCalid. NS_OK alone does
// not mean that a server was found: an unmatched id also gives NS_OK, with a plain copy of the id
// and 11002 in *rc.
nsresult zrCalendarLookupAlg::QualifyCalid(const char* calid, char** qualified, int* rc) {
  if (rc != nullptr) *rc = 0;
  if (qualified != nullptr) *qualified = nullptr;
  // Tested before the output pointers, so a null id succeeds even when those are null too.
  if (calid == nullptr) return NS_OK;
  if (qualified == nullptr || rc == nullptr) return NS_ERROR_INVALID_ARG;
  qzlog(nullptr, kDebug,
        "zrCalendarLookupAlg::QualifyCalid - looking for the host to handle calid %s\n", calid);

  // An index equal to server_count_ stands for no match. The loops end at the first hit, so when
  // expressions of two servers fit, the one that comes first in the tables wins.
  size_t match = server_count_;
  for (size_t i = 0; i < server_count_ && match == server_count_; i++) {
    const std::vector<std::string>& list = expressions_[i];
    for (size_t k = 0; k < list.size(); k++) {
      qzlog(nullptr, kDebug, "zrCalendarLookupAlg::QualifyCalid - regexp[%d] = %s\n",
            static_cast<int>(k), list[k].c_str());
      // Any result other than 1 counts as no match, and the search goes on.
      if (RegExpMatch(list[k].c_str(), calid) == 1) {
        qzlog(nullptr, kDebug,
              "zrCalendarLookupAlg::QualifyCalid - %s matches regexp: %s, use host index: %d\n",
              calid, list[k].c_str(), static_cast<int>(i));
        match = i;
        break;
      }
    }
  }

  if (match < server_count_) {
    std::string text = "dwp://" + hosts_[match];
    // With an empty port the colon is left out as well, so the host is followed directly by the
    // slash.
    if (!ports_[match].empty()) text += ":" + ports_[match];
    text += "/";
    text += calid;
    *qualified = strdup(text.c_str());
    if (*qualified == nullptr) return NS_ERROR_OUT_OF_MEMORY;
    qzlog(nullptr, kDebug, "zrCalendarLookupAlg::QualifyCalid. calid %s mapped to %s\n", calid,
          *qualified);
    return NS_OK;
  }

  *qualified = strdup(calid);
  if (*qualified == nullptr) return NS_ERROR_OUT_OF_MEMORY;
  const char* anonymous = Setting("calstore.anonymous.calid", "anonymous");
  // The anonymous calendar is expected to be local, so it keeps *rc at 0 without a match; any
  // other unmatched id gets kNoServer.
  if (strcmp(calid, anonymous) == 0) {
    qzlog(nullptr, kError,
          "zrCalendarLookupAlg::QualifyCalid. ('calstore.anonymous.calid'=%s) being processed "
          "and created locally.\n",
          anonymous);
  } else {
    qzlog(nullptr, kError,
          "zrCalendarLookupAlg::QualifyCalid. Could not match %s to any regexp.  Please check "
          "that regular expressions for DWP servers are correct.\n",
          calid);
    *rc = kNoServer;
  }
  return NS_OK;
}

nsresult zrCalendarLookupAlg::FreeCalid(char** qualified, int* rc) {
  if (rc != nullptr) *rc = 0;
  if (qualified != nullptr) {
    // free accepts null, and the pointer is cleared afterwards, so a second call with the same
    // variable does nothing.
    free(*qualified);
    *qualified = nullptr;
  }
  return NS_OK;
}

nsresult zrCalendarLookupAlg::QueryType(char** type, int* rc) {
  // Both pointers are required here, whereas FreeType accepts null for either.
  if (type == nullptr || rc == nullptr) return NS_ERROR_INVALID_ARG;
  *rc = 0;
  *type = strdup("algorithmic");
  return *type != nullptr ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

nsresult zrCalendarLookupAlg::FreeType(char** type, int* rc) {
  if (rc != nullptr) *rc = 0;
  if (type != nullptr) {
    free(*type);
    *type = nullptr;
  }
  return NS_OK;
}

// The rules live in the configuration: there is no per-calendar server to read,
// write or remove.
nsresult zrCalendarLookupAlg::DeleteHostnameForCalid(const char*, int* rc) {
  if (rc != nullptr) *rc = 0;
  return NS_OK;
}

nsresult zrCalendarLookupAlg::SetHostnameForCalid(const char*, const char*, int* rc) {
  if (rc != nullptr) *rc = 0;
  return NS_OK;
}

// Reports success without writing the host name pointer, so a caller has to initialise it before
// the call.
nsresult zrCalendarLookupAlg::GetHostnameForCalid(const char*, char**, int* rc) {
  if (rc != nullptr) *rc = 0;
  return NS_OK;
}

nsresult zrCalendarLookupAlg::GetDescription(nsString& out) {
  out.Assign("CLD Algorithmic Implementation");
  return NS_OK;
}

nsresult zrCalendarLookupAlg::GetVendorName(nsString& out) {
  out.Assign("Orvalen");
  return NS_OK;
}

nsresult zrCalendarLookupAlg::GetVersion(unsigned& major, unsigned& minor) {
  major = 2;
  minor = 0;
  return NS_OK;
}

nsresult zrCalendarLookupAlgFactory::CreateInstance(nsISupports*, const nsID& iid, void** out) {
  return nsCreateServed<zrCalendarLookupAlg>(cls_, iid, out, kCCalendarLookup, kICalendarLookupIID, kIPluginIID);
}
