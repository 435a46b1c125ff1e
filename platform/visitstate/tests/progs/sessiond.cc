// A master with workers over the engine and the session table, as the daemons use
// them: /login?user=U makes a session, /lookup?id=H finds it (the I/O-complete
// callback releases it), /detach?id=H finds it and clears the request's session
// pointer without releasing it (as ping does). Replies carry the serving process id.
// Run from a directory holding config/ovk.conf; writes "<port>\n" to "ports".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "config.h"
#include "nimbleio.h"
#include "torvo.h"
#include "visitstate.h"
#include "webengine.h"

namespace {

// Serves a few test paths over the web engine and reports what the session table did in each
// reply. OnGet leaves a marked context in the request's session pointer, and OnComplete gives that
// mark back. RealMain sets up configuration, engine, socket, table and dispatcher in that order,
// runs the dispatch loop, then takes them down. The globals exist because the engine's callbacks
// and Control get no other way to reach these objects.
http_engine* g_engine = nullptr;
session_table* g_table = nullptr;
GDispCx* g_cx = nullptr;

const char* Arg(http_request* r, const char* name) {
  size_t n = strlen(name);
  // A match on n characters means the argument is at least that long, so reading index n is in
  // bounds. For "id=ab" and name "id" the result points at "ab", inside the request's own memory.
  for (int i = 0; i < r->nargs; i++)
    if (strncmp(r->args[i], name, n) == 0 && r->args[i][n] == '=') return r->args[i] + n + 1;
  return nullptr;
}

int OnGet(http_request* r, char* path) {
  long pid = static_cast<long>(getpid());
  const char* id = Arg(r, "id");
  if (strcmp(path, "/login") == 0) {
    session_context* c = session_context_new(nullptr);
    session_user* u = session_get_user_session(c);
    u->logintime = u->lasttime = time(nullptr);
    u->ipaddr = r->client_addr;
    session_key key = u->logintime;
    const char* user = Arg(r, "user");
    if (session_add_ctx(nullptr, c, &key, user ? user : "nobody") != 0) {
      session_context_free(c);
      prot_printf(r->body, "pid=%ld login failed\n", pid);
    } else {
      // session_add_ctx took no mark, so one is taken here for OnComplete to give back.
      session_set_inuse(c, 1);
      session_ll_prepend_from_key(nullptr, c, key);
      r->session = c;
      proc_select(r->peer, user, nullptr);
      char hidden[SESSION_HIDDEN_ID_SIZE];
      prot_printf(r->body, "pid=%ld id=%s\n", pid, session_hide(c, hidden));
    }
  } else if (strcmp(path, "/lookup") == 0 || strcmp(path, "/detach") == 0) {
    int created = 0;
    session_context* c = id ? session_get_from_key(g_table, session_unhide(id), &created) : nullptr;
    if (!c) {
      prot_printf(r->body, "pid=%ld none\n", pid);
    } else {
      prot_printf(r->body, "pid=%ld user=%s created=%d inuse=%d\n", pid, c->user.userid, created,
                  session_get_inuse(c));
      // For /detach the pointer stays unset, so OnComplete finds nothing and the mark is left to
      // the table's request-end hook.
      if (strcmp(path, "/lookup") == 0) r->session = c;
    }
  } else if (strcmp(path, "/logout") == 0) {
    session_context* c = id ? session_get_from_key(g_table, session_unhide(id), nullptr) : nullptr;
    if (c) {
      r->session = c;
      // The lookup's mark keeps the context alive past the delete; it is freed when OnComplete
      // releases it.
      session_del(g_table, session_get_user_session(c));
    }
    prot_printf(r->body, "pid=%ld %s\n", pid, c ? "out" : "none");
  } else {
    return 0;
  }
  print_headers(r, 200, 0, nullptr);
  return 1;
}

int OnPost(http_request*, char*, char*, int, int) { return 0; }
int OnNothing(http_request*) { return 0; }

int OnComplete(http_request* r) {
  auto* c = static_cast<session_context*>(r->session);
  // The count is checked first, so a context without marks is not released again.
  if (c && session_get_inuse(c)) session_release(g_table, c);
  r->session = nullptr;
  return 0;
}

int Control(int code) {
  if (g_engine) http_service_ctrl(g_engine, code);
  if (code == SERVICE_CONTROL_STOP && g_cx) GDispCx_Shutdown(g_cx);
  return 0;
}

int RealMain(int argc, char** argv) {
  config_cache* cache = config_newcache_fromfile("config/ovk.conf", nullptr);
  if (!cache) return 3;
  config_setdefaultcache(cache);
  bool master = true;
  for (int i = 1; i < argc; i++) {
    // "-0" turns the master role off: such a process neither binds a socket nor launches children.
    if (strcmp(argv[i], "-0") == 0) master = false;
  }
  g_engine = http_init("sessiond", "http", 5000, 4, config_get_int(cache, "service.http.numprocesses", 3));
  if (!g_engine) return 4;
  http_set_callback_funcs(g_engine, OnNothing, OnGet, OnPost, OnComplete, OnNothing);
  // The bound i + 1 < argc ensures that "-d" has a value after it.
  for (int i = 1; i + 1 < argc; i++)
    if (strcmp(argv[i], "-d") == 0) http_set_server_sd(g_engine, atoi(argv[i + 1]));
  int fd = -1;
  if (master) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the kernel picks a free one; getsockname reads it back below.
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return 5;
    http_set_server_sd(g_engine, fd);
    if (http_listen_sockets(g_engine) != 0) return 5;
  }
  char cwd[1024];
  if (!getcwd(cwd, sizeof cwd)) return 6;
  g_table = session_init("sessiond", "http", master ? 1 : 0, nullptr, cwd, nullptr, 0, 0);
  if (!g_table) return 6;
  // The master has opened the table by now, so the environment exists before a worker tries to
  // open it.
  if (master && http_launch_children(g_engine, argv[0]) != 0) return 7;
  g_cx = GDispCx_New(0, http_get_max_threads(g_engine), 131072);
  if (!g_cx || http_accept(g_engine, g_cx) != 0) return 8;
  session_service s_and_m = {g_table, master ? 1 : 0};
  session_start_service(g_cx, &s_and_m);
  if (master) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    FILE* f = fopen("ports.tmp", "w");
    if (!f) return 9;
    fprintf(f, "%d\n", ntohs(sa.sin_port));
    fclose(f);
    // Written under another name and then renamed, so whoever waits for "ports" never reads a
    // half-written file.
    rename("ports.tmp", "ports");
  }
  GDispCx_DispatchLoop(g_cx);
  // The sweep uses both the dispatcher and the table, so it stops before either goes.
  session_stop_service(g_table, master ? 1 : 0);
  GDispCx_Delete(g_cx);
  session_exit(&g_table);
  http_uninit(g_engine, "sessiond");
  config_setdefaultcache(nullptr);
  config_freecache(cache);
  return 0;
}

}  // namespace

extern "C" int c_main(int argc, char** argv) {
  return service_start("sessiond", "http", argc, argv, RealMain, Control);
}
