// The WCAP command table of the test daemon: "/testlogin.wcap?user=U" enters a session
// for U into the session table as a login does; "/whoami.wcap" tells the serving
// process and the session the request entry found for it.
#include <time.h>
#include <unistd.h>

#include "acstore.h"
#include "internal/frontend.h"
#include "internal/wcap.h"
#include "prot.h"
#include "visitstate.h"

namespace webfrontd {
namespace {

int TestLogin(http_request* r, char*) {
  const char* user = Arg(r, "user");
  session_context* c = session_context_new(nullptr);
  session_user* u = session_get_user_session(c);
  u->logintime = u->lasttime = time(nullptr);
  u->ipaddr = r->client_addr;
  session_key key = u->logintime;
  if (user == nullptr || BuildSessionStore(c, user) != 0 ||
      session_add_ctx(nullptr, c, &key, user) != 0) {
    session_context_free(c);
    prot_printf(r->body, "pid=%ld login failed\n", static_cast<long>(getpid()));
  } else {
    session_set_inuse(c, 1);
    session_ll_prepend_from_key(nullptr, c, key);
    r->session = c;
    char hidden[SESSION_HIDDEN_ID_SIZE];
    prot_printf(r->body, "pid=%ld id=%s\n", static_cast<long>(getpid()), session_hide(c, hidden));
  }
  print_headers(r, 200, 0, nullptr);
  return 0;
}

int WhoAmI(http_request* r, char*) {
  auto* c = static_cast<session_context*>(r->session);
  const char* kind = c == nullptr ? "none" : c == anon_session_ctx ? "anonymous" : "session";
  auto* store = c ? static_cast<ac_store*>(session_get_data(c)) : nullptr;
  prot_printf(r->body, "pid=%ld kind=%s user=%s store=%s mail=%s\n", static_cast<long>(getpid()),
              kind, c ? c->user.userid : "-", store && store->userid ? store->userid : "-",
              store && store->mail ? store->mail : "-");
  print_headers(r, 200, 0, nullptr);
  return 0;
}

int WhoAmIPost(http_request* r, char* path, char*, int, int) { return WhoAmI(r, path); }

}  // namespace

const WcapCommand kWcapCommands[] = {
    {"/testlogin.wcap", TestLogin, nullptr},
    {"/whoami.wcap", WhoAmI, WhoAmIPost},
    {"/fetchcomponents_by_range.wcap", WhoAmI, WhoAmIPost},
    {nullptr, nullptr, nullptr},
};

}  // namespace webfrontd
