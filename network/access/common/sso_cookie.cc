// The in-house single-sign-on cookie of a login.
#include <string.h>

#include "config.h"
#include "prot.h"
#include "wireshared.h"

extern "C" void print_SSO_cookie(http_request* request, session_context* session, char*) {
  // Key 0 is no session (the anonymous one).
  if (request == nullptr || request->out == nullptr || session == nullptr || session->user.key == 0)
    return;
  config_cache* cfg = config_getdefaultcache();
  const char* enable = config_get_string(cfg, "sso.enable", "0");
  const char* prefix = config_get_string(cfg, "sso.appprefix", nullptr);
  const char* appid = config_get_string(cfg, "sso.appid", nullptr);
  if (enable == nullptr || strcmp(enable, "1") != 0 || prefix == nullptr || appid == nullptr)
    return;
  char hidden[SESSION_HIDDEN_ID_SIZE];
  session_hide(session, hidden);
  const char* domain = config_get_string(cfg, "sso.cookiedomain", nullptr);
  // The session id is a credential: no script reads it, and it never leaves SSL in clear.
  const char* secure = request->ssl ? ";Secure" : "";
  if (domain != nullptr && *domain != '\0')
    prot_printf(request->out->prot, "Set-Cookie: %s-%s=%s;path=/;domain=%s;HttpOnly;SameSite=Lax%s\r\n", prefix,
                appid, hidden, domain, secure);
  else
    prot_printf(request->out->prot, "Set-Cookie: %s-%s=%s;path=/;HttpOnly;SameSite=Lax%s\r\n", prefix, appid,
                hidden, secure);
}
