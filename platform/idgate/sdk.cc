// The client of the identity provider: settings, token handles, properties, listeners
// and notices.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "idgate.h"
#include "internal/registry.h"
#include "internal/signed.h"

// Turns the provider's signed token cookies and notices into reference-counted token handles and
// listener calls. Settings, listeners and the list of live tokens sit in one process-wide state
// behind one mutex. Cookies and notices both pass through Check, which verifies the signature and
// issuer before a field is used. A cookie becomes a token on that list; a notice finds the tokens
// of its id there and in the shared registry, then calls the listeners with the mutex released.
// wj_sso_init has to succeed before cookies, notices or listeners are accepted.
struct wj_properties {
  std::map<std::string, std::string> values;
};

// The id, principal and expiry are set before the token is shared and not changed afterwards, so
// they are read without the mutex. The properties and entry can change and need it.
struct wj_sso_token_s {
  std::string id;
  std::string principal;
  time_t expires = 0;
  int handles = 1;  // guarded by the state's mutex
  std::map<std::string, std::string> properties;
  std::string entry;  // its name in the shared registry once written
};

namespace idgate {
namespace {

constexpr const char* kTokenKind = "wjt1";
constexpr const char* kNoticeKind = "wjn1";

struct Listener {
  wj_sso_listener_fn fn;
  void* arg;
};

// The mutex guards every other field. Functions copy what they need under it and do slow work,
// such as the MAC, after releasing it.
struct State {
  std::mutex mu;
  bool ready = false;
  std::string issuer;
  std::string key;
  bool cookie_encoded = false;
  std::string registry;  // the shared token directory; "" keeps tokens to the process
  std::vector<Listener> listeners;
  std::vector<wj_sso_token_s*> tokens;  // every token with a handle left
};

State& S() {
  static State* s = new State;  // outlives every static destructor that may drop a handle
  return *s;
}

// Trailing line ends are not part of the key: a file holding "abc" and a newline gives the key
// "abc". Other white space counts. A file with nothing else in it is refused.
bool ReadKey(const std::string& path, std::string* key) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string k((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!k.empty() && (k.back() == '\n' || k.back() == '\r')) k.pop_back();
  if (k.empty()) return false;
  *key = std::move(k);
  return true;
}

// Checks a signed text of the kind against the settings; the payload's id, expiry
// and last field.
wj_status Check(const std::string& text, const char* kind, std::string* id, time_t* expires,
                std::string* value) {
  std::string key;
  std::string issuer;
  {
    // Copies are taken so that the MAC is computed without the lock and a concurrent shutdown
    // cannot clear the key in use.
    std::lock_guard<std::mutex> lock(S().mu);
    if (!S().ready) return WJ_NOT_INITIALIZED;
    key = S().key;
    issuer = S().issuer;
  }
  std::vector<std::string> lines;
  // The kind keeps a signed notice from passing as a token cookie, and the reverse, since both are
  // signed with one key and have five lines.
  if (!VerifySigned(key, text, &lines) || lines.size() != 5 || lines[0] != kind ||
      lines[1] != issuer || lines[2].empty())
    return WJ_INVALID_TOKEN;
  char* end = nullptr;
  // The whole line must be a number: "1700x" stops at the x and is refused. Whether the time has
  // passed is left to the caller.
  long long when = strtoll(lines[3].c_str(), &end, 10);
  if (lines[3].empty() || *end != '\0') return WJ_INVALID_TOKEN;
  *id = lines[2];
  *expires = static_cast<time_t>(when);
  *value = lines[4];
  return WJ_SUCCESS;
}

}  // namespace
}  // namespace idgate

using namespace idgate;

extern "C" {

const char* wj_status_to_string(wj_status status) {
  switch (status) {
    case WJ_SUCCESS: return "success";
    case WJ_FAILURE: return "failure";
    case WJ_INVALID_ARGUMENT: return "invalid argument";
    case WJ_INVALID_TOKEN: return "invalid token";
    case WJ_EXPIRED: return "token expired";
    case WJ_NOT_INITIALIZED: return "not initialized";
    case WJ_NO_MEMORY: return "out of memory";
    case WJ_CONFIG_ERROR: return "configuration error";
  }
  return "unknown status";
}

wj_status wj_properties_create(wj_properties** properties) {
  if (properties == nullptr) return WJ_INVALID_ARGUMENT;
  *properties = new (std::nothrow) wj_properties;
  return *properties != nullptr ? WJ_SUCCESS : WJ_NO_MEMORY;
}

wj_status wj_properties_set(wj_properties* properties, const char* name, const char* value) {
  if (properties == nullptr || name == nullptr || value == nullptr) return WJ_INVALID_ARGUMENT;
  properties->values[name] = value;
  return WJ_SUCCESS;
}

void wj_properties_destroy(wj_properties* properties) { delete properties; }

wj_status wj_sso_init(const wj_properties* properties) {
  if (properties == nullptr) return WJ_INVALID_ARGUMENT;
  // A missing property and an empty one look the same to the checks below.
  auto get = [&](const char* name) {
    auto it = properties->values.find(name);
    return it != properties->values.end() ? it->second : std::string();
  };
  std::string issuer = get("com.vorn.wj.namingURL");
  std::string key_file = get("com.vorn.wj.keyFile");
  std::string key;
  if (issuer.empty() || key_file.empty() || !ReadKey(key_file, &key)) return WJ_CONFIG_ERROR;
  std::string registry = get("com.vorn.wj.tokenDir");
  // The key file and directory are checked before the state is touched, so a failed call leaves
  // earlier settings as they were.
  if (!registry.empty() && !RegistryOpen(registry, time(nullptr))) return WJ_CONFIG_ERROR;
  std::lock_guard<std::mutex> lock(S().mu);
  S().issuer = issuer;
  S().key = std::move(key);
  S().cookie_encoded = get("com.vorn.wj.cookieEncoded") == "true";
  S().registry = std::move(registry);
  S().ready = true;
  return WJ_SUCCESS;
}

// The token list is kept, because handles still held are released later and must be found there.
void wj_sso_shutdown(void) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().ready = false;
  S().key.clear();
  S().issuer.clear();
  S().registry.clear();
  S().listeners.clear();
}

wj_status wj_sso_create_sso_token_handle(wj_sso_token* token, const char* cookie, int) {
  if (token == nullptr) return WJ_INVALID_ARGUMENT;
  *token = nullptr;
  if (cookie == nullptr || *cookie == '\0') return WJ_INVALID_ARGUMENT;
  bool encoded;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    encoded = S().cookie_encoded;
  }
  std::string text = cookie;
  // The signature check splits at a literal dot, so an encoded cookie has to be decoded first.
  if (encoded && !PercentDecode(cookie, &text)) return WJ_INVALID_TOKEN;
  std::string id;
  time_t expires = 0;
  std::string principal;
  wj_status rc = Check(text, kTokenKind, &id, &expires, &principal);
  if (rc != WJ_SUCCESS) return rc;
  if (principal.empty()) return WJ_INVALID_TOKEN;
  auto* t = new (std::nothrow) wj_sso_token_s;
  if (t == nullptr) return WJ_NO_MEMORY;
  t->id = id;
  t->principal = principal;
  t->expires = expires;
  // A default only: wj_sso_set_property may replace it, while the principal itself stays.
  t->properties["UserId"] = principal;
  // The token joins the list only once it is filled in, as a notice on another thread may find it
  // at once.
  std::lock_guard<std::mutex> lock(S().mu);
  S().tokens.push_back(t);
  *token = t;
  return WJ_SUCCESS;
}

int wj_sso_is_valid_token(wj_sso_token token) {
  // The expiry second itself no longer counts: a token expiring at 1000 is valid at 999 and not at
  // 1000.
  return token != nullptr && token->expires > time(nullptr) ? 1 : 0;
}

const char* wj_sso_get_principal(wj_sso_token token) {
  return token != nullptr ? token->principal.c_str() : nullptr;
}

char* wj_sso_get_property(wj_sso_token token, const char* name) {
  if (token == nullptr || name == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(S().mu);
  auto it = token->properties.find(name);
  // Copied while the lock is held, since another thread may replace the value right after.
  return it != token->properties.end() ? strdup(it->second.c_str()) : nullptr;
}

wj_status wj_sso_set_property(wj_sso_token token, const char* name, const char* value) {
  if (token == nullptr || name == nullptr || value == nullptr) return WJ_INVALID_ARGUMENT;
  // Held through the file write too: writes of one entry share a temporary file name, and two at
  // once would mix.
  std::lock_guard<std::mutex> lock(S().mu);
  token->properties[name] = value;
  if (S().registry.empty()) return WJ_SUCCESS;
  // The name is made once and kept, so later calls replace the same file instead of adding
  // another.
  if (token->entry.empty() && !RegistryName(S().key, token->id, token->expires, &token->entry))
    return WJ_FAILURE;
  // The entry carries all properties, not just the new one, because the write replaces the whole
  // file.
  Entry e{token->entry, token->id, token->principal, token->expires, token->properties};
  return RegistryWrite(S().registry, e) ? WJ_SUCCESS : WJ_FAILURE;
}

wj_status wj_sso_destroy_sso_token_handle(wj_sso_token token) {
  if (token == nullptr) return WJ_SUCCESS;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    // The count drops and the token leaves the list under one lock, so no notice can pick up a
    // token about to be deleted.
    if (--token->handles > 0) return WJ_SUCCESS;
    auto& all = S().tokens;
    for (auto it = all.begin(); it != all.end(); ++it)
      if (*it == token) {
        all.erase(it);
        break;
      }
  }
  delete token;
  return WJ_SUCCESS;
}

wj_status wj_sso_add_listener(wj_sso_listener_fn listener, void* arg, int) {
  if (listener == nullptr) return WJ_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(S().mu);
  if (!S().ready) return WJ_NOT_INITIALIZED;
  S().listeners.push_back({listener, arg});
  return WJ_SUCCESS;
}

wj_status wj_notify(const char* body, void*) {
  if (body == nullptr) return WJ_INVALID_ARGUMENT;
  // A posted body may end in a newline, which is not base64url and would fail the check.
  std::string text = body;
  while (!text.empty() && strchr("\r\n \t", text.back()) != nullptr) text.pop_back();
  std::string id;
  time_t expires = 0;
  std::string event_text;
  wj_status rc = Check(text, kNoticeKind, &id, &expires, &event_text);
  if (rc != WJ_SUCCESS) return rc;
  if (expires <= time(nullptr)) return WJ_EXPIRED;
  char* end = nullptr;
  long event = strtol(event_text.c_str(), &end, 10);
  if (event_text.empty() || *end != '\0') return WJ_INVALID_TOKEN;
  std::vector<wj_sso_token> ended;
  std::vector<Listener> listeners;
  std::vector<std::string> held;  // the registry entries of the tokens in ended
  std::string registry;
  std::string key;
  {
    // A handle of our own on each token, so that a listener that drops the last other
    // one leaves the token alive until it returns.
    std::lock_guard<std::mutex> lock(S().mu);
    // Each cookie presented makes its own token, so several may share the id.
    for (wj_sso_token t : S().tokens)
      if (t->id == id) {
        ++t->handles;
        ended.push_back(t);
        if (!t->entry.empty()) held.push_back(t->entry);
      }
    // Listeners run from a copy without the lock, so they can call functions here that take this
    // non-recursive mutex.
    listeners = S().listeners;
    registry = S().registry;
    key = S().key;
  }
  // Tokens that other processes of the instance registered (or this one, for handles
  // it no longer holds) come back from the registry for the listeners.
  std::vector<std::unique_ptr<wj_sso_token_s>> registered;
  // Taking the entries also deletes their files, including those of tokens held here.
  if (!registry.empty())
    for (Entry& e : RegistryTake(registry, key, id, time(nullptr))) {
      // This token is already in ended; without the skip its listeners would be called twice.
      if (std::find(held.begin(), held.end(), e.name) != held.end()) continue;
      auto t = std::make_unique<wj_sso_token_s>();
      t->id = e.id;
      t->principal = e.principal;
      t->expires = e.expires;
      t->properties = std::move(e.properties);
      registered.push_back(std::move(t));
    }
  for (wj_sso_token t : ended) {
    for (const Listener& l : listeners) l.fn(t, static_cast<int>(event), l.arg);
    // Gives back the handle taken above, which deletes the token if a listener or another thread
    // released the rest.
    wj_sso_destroy_sso_token_handle(t);
  }
  // These tokens never join the process's list and are freed on return, so a listener must not
  // keep the pointer.
  for (const auto& t : registered)
    for (const Listener& l : listeners) l.fn(t.get(), static_cast<int>(event), l.arg);
  return WJ_SUCCESS;
}

}  // extern "C"
