// The headers of a logout: the single-sign-on cookies expired.
#include <string.h>

#include <set>
#include <string>

#include "config.h"
#include "internal/cookies.h"
#include "passport.h"
#include "prot.h"

namespace {

// An unset value becomes an empty string, so callers test only empty() and no std::string is built
// from null.
std::string Setting(config_cache* cfg, const char* name) {
  const char* v = config_get_string(cfg, name, nullptr);
  return v != nullptr ? v : "";
}

// A cookie name is an RFC 6265 token; anything else from the request is not echoed.
bool IsToken(const std::string& name) {
  if (name.empty()) return false;
  // Unsigned, so bytes from 128 up are caught by c >= 127. The test for c <= ' ' comes first and
  // also keeps a zero byte from matching the terminator in strchr.
  for (unsigned char c : name)
    if (c <= ' ' || c >= 127 || strchr("()<>@,;:\\\"/[]?={}", c) != nullptr) return false;
  return true;
}

// The other applications' cookie names of the prefix in a Cookie header.
std::set<std::string> OtherCookies(const char* header, const std::string& prefix,
                                   const std::string& own) {
  std::set<std::string> names;
  passport::ForEachApplicationCookie(
      header, prefix, [&](const std::string& name, const std::string&, const std::string&) {
        // The own cookie is left out because its header is written in any case, and the set
        // reduces a repeated name to one header.
        if (name != own && IsToken(name)) names.insert(name);
        return true;
      });
  return names;
}

}  // namespace

extern "C" void SSO_print_logout_headers_cookie(http_request* request) {
  if (request == nullptr || request->out == nullptr) return;
  config_cache* cfg = config_getdefaultcache();
  std::string prefix = Setting(cfg, "sso.appprefix");
  std::string appid = Setting(cfg, "sso.appid");
  if (config_get_switch(cfg, "sso.enable", 0) != 1 || prefix.empty() || appid.empty()) return;
  std::string own = prefix + "-" + appid;
  std::set<std::string> others;
  if (Setting(cfg, "sso.singlesignoff") == "true")
    others = OtherCookies(header_value(request, "Cookie"), prefix, own);
  std::string domain = Setting(cfg, "sso.cookiedomain");
  // Starts with a semicolon because it directly follows "name=": prefix "SSO" and id "web" give
  // "SSO-web=;path=/...", a cookie with an empty value.
  std::string attributes = ";path=/";
  // A browser replaces a cookie only when name, domain and path match, so this must be the domain
  // the cookie was set with.
  if (!domain.empty()) attributes += ";domain=" + domain;
  attributes += ";Max-Age=0;expires=Thu, 01 Jan 1970 00:00:00 GMT;HttpOnly";
  if (request->ssl) attributes += ";Secure";
  prot_printf(request->out->prot, "Set-Cookie: %s=%s\r\n", own.c_str(), attributes.c_str());
  for (const std::string& name : others)
    prot_printf(request->out->prot, "Set-Cookie: %s=%s\r\n", name.c_str(), attributes.c_str());
}
