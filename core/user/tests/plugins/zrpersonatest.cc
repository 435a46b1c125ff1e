// A plug-in for libpersona's tests, built twice: ZRPERSONA_AUTH answers the
// authentication interface (type 1), ZRPERSONA_PREFS the user-preference interface
// (type 2). The tests steer and read it through the zrpersona_* functions, found with
// dlsym in the copy the framework loaded.
//
// Authentication: "plugged" with password "plugpw" is accepted, "plugged" with any
// other password and "refused" are refused; the plug-in leaves every other user to the
// server (it does not decide).
// User preferences: get_attribute answers the texts set with zrpersona_set_answer
// (taking the call); set_attribute records "name=value" and takes the call when
// zrpersona_set_take_sets(1); search_calendars answers the configured results.

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ovk_api.h"
#include "zrapi_plugin.h"

namespace {

struct State {
  std::mutex mu;
  int logins = 0;
  std::map<std::string, std::string> answers;
  bool take_sets = false;
  std::string sets;
  std::vector<std::string> results;
};

State& S() {
  static State s;
  return s;
}

class PersonaPlugin final
    : public nsRefCounted<PersonaPlugin, zrIPlugin, zrIAuthentication, zrIUserAttributes> {
 public:
  nsresult QueryInterface(const nsID& iid, void** out) override {
    zrIPlugin* plugin = this;
    return nsQueryEntries(plugin, iid, out,
                          {
                              {kPluginIID, plugin},
                              {kISupportsIID, plugin},
#ifdef ZRPERSONA_AUTH
                              {kIAuthenticationIID, static_cast<zrIAuthentication*>(this)},
#endif
#ifdef ZRPERSONA_PREFS
                              {kIUserAttributesIID, static_cast<zrIUserAttributes*>(this)},
#endif
                          });
  }

  nsresult Init(nsISupports*) override { return NS_OK; }
  nsresult GetDescription(nsString& out) override {
    out.Assign("persona test plug-in");
    return NS_OK;
  }
  nsresult GetVendorName(nsString& out) override {
    out.Assign("tests");
    return NS_OK;
  }
  nsresult GetVersion(unsigned& major, unsigned& minor) override {
    major = 2;
    minor = 0;
    return NS_OK;
  }

  nsresult Login(const char* user, const char* password, int* decided) override {
    std::lock_guard<std::mutex> lk(S().mu);
    ++S().logins;
    if (user && strcmp(user, "plugged") == 0) {
      *decided = 1;
      return password && strcmp(password, "plugpw") == 0 ? ZRAPI_AUTH_LOGIN_OK : 0;
    }
    if (user && strcmp(user, "refused") == 0) {
      *decided = 1;
      return 0;
    }
    *decided = 0;
    return 0;
  }
  nsresult Logout(const char*, int* decided) override {
    *decided = 0;
    return 0;
  }
  nsresult VerifyUserExists(const char*, int* decided) override {
    *decided = 0;
    return 0;
  }
  nsresult ChangePassword(const char*, const char*, const char*, int* decided) override {
    *decided = 0;
    return 0;
  }

  nsresult GetAttribute(const char*, const char* name, char** value, int* taken) override {
    std::lock_guard<std::mutex> lk(S().mu);
    auto it = S().answers.find(name ? name : "");
    if (it == S().answers.end()) return NS_OK;
    *value = strdup(it->second.c_str());
    *taken = 1;
    return NS_OK;
  }
  nsresult SetAttribute(const char*, const char* name, const char* value, int* taken) override {
    std::lock_guard<std::mutex> lk(S().mu);
    S().sets += std::string(name ? name : "") + "=" + (value ? value : "") + "\n";
    *taken = S().take_sets ? 1 : 0;
    return NS_OK;
  }
  nsresult FreeAttribute(char* value, int* err) override {
    free(value);
    *err = 0;
    return NS_OK;
  }
  nsresult SearchCalendars(const char*, int, int, char*** results, int* count) override {
    std::lock_guard<std::mutex> lk(S().mu);
    *count = static_cast<int>(S().results.size());
    *results = nullptr;
    if (*count == 0) return NS_OK;
    *results = static_cast<char**>(calloc(S().results.size() + 1, sizeof(char*)));
    for (size_t i = 0; *results && i < S().results.size(); ++i)
      (*results)[i] = strdup(S().results[i].c_str());
    return NS_OK;
  }
  nsresult FreeSearchResults(char** results, int* err) override {
    for (char** p = results; p && *p; ++p) free(*p);
    free(results);
    *err = 0;
    return NS_OK;
  }
};

nsresult Create(nsISupports*, const nsID& iid, void** out) {
  return nsCreateInstance<PersonaPlugin>(iid, out);
}

}  // namespace

extern "C" {

OVK_EXPORT nsresult NSGetFactory(const nsID&, nsISupports*, nsIFactory** out) {
  return NS_NewGenericFactory(Create, out);
}

OVK_EXPORT int zrpersona_logins() {
  std::lock_guard<std::mutex> lk(S().mu);
  return S().logins;
}

OVK_EXPORT void zrpersona_set_answer(const char* name, const char* answer) {
  std::lock_guard<std::mutex> lk(S().mu);
  if (answer)
    S().answers[name] = answer;
  else
    S().answers.erase(name);
}

OVK_EXPORT void zrpersona_set_take_sets(int take) {
  std::lock_guard<std::mutex> lk(S().mu);
  S().take_sets = take != 0;
}

// The recorded set_attribute calls, one "name=value" line each; the buffer is the
// caller's (size bytes).
OVK_EXPORT void zrpersona_sets(char* buffer, size_t size) {
  std::lock_guard<std::mutex> lk(S().mu);
  if (size == 0) return;
  strncpy(buffer, S().sets.c_str(), size - 1);
  buffer[size - 1] = '\0';
}

OVK_EXPORT void zrpersona_set_results(const char* const* results, int n) {
  std::lock_guard<std::mutex> lk(S().mu);
  S().results.assign(results, results + n);
}

}  // extern "C"
