// A small daemon over the engine, started the way webfrontd starts: master and
// workers (-0), options -d/-D (inherited descriptors), -p/-P. Run from a directory
// holding config/ovk.conf. With -L the master makes its own listening sockets on
// 127.0.0.1 port 0 (and an SSL one when the configuration switches SSL on) and writes
// "<port> <sslport>\n" to the file "ports" once it is ready.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "array.h"
#include "config.h"
#include "nimbleio.h"
#include "prot.h"
#include "torvo.h"
#include "webengine.h"

namespace {

// Lets tests watch the engine from outside: the paths report what a handler saw, such as the
// process id, the arguments or the size limit a body went over. RealMain sets up configuration,
// engine and callbacks, takes the master's or the worker's branch, and both then go on to SSL, the
// dispatcher and http_accept. OnPost works with Limit for /limited and with OnHead for /gated, so
// these have to change together. Control reaches the running process through g_engine and g_cx,
// which are null until RealMain has created them.
http_engine* g_engine = nullptr;
GDispCx* g_cx = nullptr;
bool g_master = true;

// The result points into the request's own argument, so it lasts no longer than the request. The
// test for '=' right after the name keeps "ms" from matching "msx=5"; "ms=250" gives "250".
const char* Arg(http_request* r, const char* name) {
  size_t n = strlen(name);
  for (int i = 0; i < r->nargs; i++)
    if (strncmp(r->args[i], name, n) == 0 && r->args[i][n] == '=') return r->args[i] + n + 1;
  return nullptr;
}

// A path either writes its own header block and returns 1 at once, or falls through to the shared
// text/plain header, which comes after the body because Content-length counts what is written so
// far. 0 leaves the path to the engine, which answers 404.
int OnGet(http_request* r, char* path) {
  if (strcmp(path, "/pid") == 0) {
    prot_printf(r->body, "%ld\n", static_cast<long>(getpid()));
  } else if (strcmp(path, "/args") == 0) {
    for (int i = 0; i < r->nargs; i++) prot_printf(r->body, "%s\n", r->args[i]);
  } else if (strcmp(path, "/sleep") == 0) {
    const char* ms = Arg(r, "ms");
    // Holds a request thread for the whole wait, whereas /defer leaves the wait to a timer.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms ? atoi(ms) : 100));
    prot_printf(r->body, "slept %ld\n", static_cast<long>(getpid()));
  } else if (strcmp(path, "/defer") == 0) {
    const char* ms = Arg(r, "ms");
    if (http_defer_reply(r, ms ? atol(ms) : 100) != 0) return_status(r, 500);
    prot_printf(r->body, "deferred %ld\n", static_cast<long>(getpid()));
  } else if (strcmp(path, "/status") == 0) {
    const char* code = Arg(r, "code");
    // return_status has to replace this text, so a test that finds it in the reply knows the
    // replacement failed.
    prot_printf(r->body, "dropped");
    return_status(r, code ? atoi(code) : 500);
    return 1;
  } else if (strcmp(path, "/header") == 0) {
    const char* name = Arg(r, "name");
    const char* v = name ? header_value(r, name) : nullptr;
    prot_printf(r->body, "%s\n", v ? v : "(none)");
  } else if (strcmp(path, "/info") == 0) {
    prot_printf(r->body, "ssl=%d peer=%s protocol=%s keepalive=%d port=%u sslport=%u word=%d "
                "method=%s headers=%d security=%s\n",
                r->ssl, r->peer, r->protocol, r->keepalive, r->listener->port,
                r->listener->sslport, r->listener->word, r->method, r->nheaders,
                r->security ? r->security : "(none)");
  } else if (strcmp(path, "/custom") == 0) {
    prot_printf(r->body, "custom body");
    size_t n = 0;
    // Asked for after the body is written: "custom body" gives a Content-length of 11.
    prot_memory_bytes(r->body, &n);
    prot_printf(r->out->prot, "%s 302 OK\r\nContent-length: %u\r\nLocation: /x\r\n%s\r\n",
                r->protocol, static_cast<unsigned>(n),
                r->keepalive ? "Connection: Keep-Alive\r\n" : "");
    return 1;
  } else if (strcmp(path, "/nolength") == 0) {
    prot_printf(r->body, "unframed");
    // With no Content-length, a client finds the end of the body at the end of the stream, as
    // Client::Read does.
    prot_printf(r->out->prot, "%s 200 OK\r\n\r\n", r->protocol);
    return 1;
  } else if (strcmp(path, "/big") == 0) {
    // A reply of about kb kilobytes made from many small blocks, as a reply made of
    // components is, one block kept past the request, as a cache keeps an entry.
    static thread_local std::vector<char*> kept;
    const char* kb = Arg(r, "kb");
    // Blocks are 32 to 231 bytes long, about 131 on average, so eight make roughly a kilobyte; the
    // default 1024 gives 8192 blocks.
    size_t blocks = static_cast<size_t>(kb ? atoi(kb) : 1024) * 8;
    array_t* parts = array_new();
    for (size_t i = 0; i < blocks; i++) {
      size_t size = 32 + (i * 7919) % 200;  // as the reply writes it below
      char* b = static_cast<char*>(malloc(size));
      memset(b, 'x', size);
      array_append(parts, b);
      // Allocated in the middle of the blocks freed below, so a live block remains among them:
      // with 8192 blocks it follows index 4096.
      if (i == blocks / 2) kept.push_back(static_cast<char*>(malloc(64)));
    }
    for (unsigned i = 0; i < array_count(parts); i++)
      prot_write(r->body, static_cast<char*>(array_elementat(parts, i)), 32 + (i * 7919) % 200);
    for (unsigned i = 0; i < array_count(parts); i++) free(array_elementat(parts, i));
    array_delete(parts);
  } else if (strcmp(path, "/shutdown") == 0) {
    prot_printf(r->body, "bye\n");
    print_headers(r, 200, 0, nullptr);
    return 1;
  } else {
    return 0;
  }
  print_headers_contentType(r, 200, 1, "text/plain", "UTF-8");
  return 1;
}

// /limited takes bodies of at most 1024 bytes and answers a longer one itself.
int Limit(const char* path, size_t* limit) {
  if (strcmp(path, "/limited") != 0) return 0;
  *limit = 1024;
  // 1 has OnPost called at once with an empty body; 2 would have the engine answer 413 without it.
  return 1;
}

// The head of a POST to /gated with "X-Gate: shut" is answered before its body.
int OnHead(http_request* r, char* path) {
  if (strcmp(path, "/gated") != 0) return 0;
  const char* gate = header_value(r, "X-Gate");
  // A missing header or another value lets the body be read, and OnPost then answers /gated as it
  // does /echo.
  if (gate == nullptr || strcmp(gate, "shut") != 0) return 0;
  prot_printf(r->body, "gated keepalive=%d\n", r->keepalive);
  print_headers_helper(r, 200, 0, "text/plain", nullptr);
  return 1;
}

int OnPost(http_request* r, char* path, char* body, int length, int form) {
  if (strcmp(path, "/limited") == 0) {
    // A body over the limit shows refused=1024 length=0, one of 10 bytes refused=0 length=10.
    prot_printf(r->body, "refused=%zu length=%d\n", http_body_refused(r), length);
    print_headers_helper(r, 200, 0, "text/plain", nullptr);
    return 1;
  }
  if (strcmp(path, "/echo") != 0 && strcmp(path, "/gated") != 0) return 0;
  prot_printf(r->body, "form=%d length=%d\n", form, length);
  for (int i = 0; i < r->nargs; i++) prot_printf(r->body, "%s\n", r->args[i]);
  // Form fields were already listed from the arguments. Writing by length keeps NUL bytes in other
  // bodies.
  if (!form) prot_write(r->body, body, length);
  print_headers_helper(r, 200, 0, "text/plain", nullptr);
  return 1;
}

int OnNothing(http_request*) { return 0; }

// A stop goes to the engine and then to the dispatcher, so that RealMain can leave its loop;
// before the dispatcher exists it reaches the engine alone. Other codes go just to the engine.
int Control(int code) {
  if (g_engine) http_service_ctrl(g_engine, code);
  if (code == SERVICE_CONTROL_STOP && g_cx) GDispCx_Shutdown(g_cx);
  return 0;
}

// The zeroed address leaves the port at 0, so the kernel picks a free one. The socket is bound but
// not yet listening; http_listen_sockets does that later.
int LoopbackSocket() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) exit(20);
  return fd;
}

int PortOf(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

// Each failing set-up step returns a code of its own, 3 to 9, so the exit point can be told from
// the result.
int RealMain(int argc, char** argv) {
  config_cache* cache = config_newcache_fromfile("config/ovk.conf", nullptr);
  if (!cache) return 3;
  // Has to precede http_init, since the engine reads its settings from the default cache.
  config_setdefaultcache(cache);
  int workers = config_get_int(cache, "service.http.numprocesses", 0);
  int threads = config_get_int(cache, "service.http.maxthreads", 8);
  g_engine = http_init("webtestd", "http", 5000, threads, workers);
  if (!g_engine) return 4;
  http_register_access_protocol(g_engine, "wcap");
  http_set_callback_funcs(g_engine, OnNothing, OnGet, OnPost, OnNothing, OnNothing);
  http_set_body_limit(g_engine, Limit);
  http_set_head_callback(g_engine, OnHead);
  bool given = false;
  bool loopback = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "-0") {
      g_master = false;
    } else if (a == "-L") {
      loopback = true;
    } else if ((a == "-d" || a == "-D" || a == "-p" || a == "-P") && i + 1 < argc) {
      int v = atoi(argv[++i]);
      if (a == "-d") http_set_server_sd(g_engine, v), given = true;
      if (a == "-D") http_ssl_set_server_sd(g_engine, v), given = true;
      if (a == "-p") http_set_listen_port(g_engine, static_cast<uint16_t>(v));
      if (a == "-P") http_ssl_set_listen_port(g_engine, static_cast<uint16_t>(v));
    }
  }
  bool ssl = config_get_switch(cache, "service.http.ssl.usessl", 0) == 1;
  int plain_fd = -1;
  int ssl_fd = -1;
  // The master's -L is forwarded to the workers too. Without the g_master test a worker would
  // replace the descriptors it got through -d and -D with new sockets.
  if (g_master && loopback) {
    plain_fd = LoopbackSocket();
    http_set_server_sd(g_engine, plain_fd);
    if (ssl) {
      ssl_fd = LoopbackSocket();
      http_ssl_set_server_sd(g_engine, ssl_fd);
    }
    given = true;
  }
  if (g_master) {
    // The services' child reaper, which collects every child that ends.
    if (config_get_switch(cache, "webtestd.childreaper", 0) == 1) initthreads();
    // Sockets must exist before the launch, which fails when the engine has neither a plain nor an
    // SSL descriptor.
    if (given ? http_listen_sockets(g_engine) : http_bind_sockets(g_engine)) return 5;
    if (workers > 0 && http_launch_children(g_engine, argv[0]) != 0) return 6;
  } else {
    // Must come before http_ssl_init, which sets up a cache of its own unless this one was joined.
    sslinit_inherit_cache("http");
  }
  // Follows the launch because launching marks the shared session cache as set up, and
  // http_ssl_init then does not configure a single-process one over it.
  if (ssl && http_ssl_init(g_engine, 0) != 0) return 7;
  // Tests stop workers in this window, before their dispatcher exists.
  if (!g_master) usleep(1000u * config_get_int(cache, "webtestd.worker.startdelay.ms", 0));
  g_cx = GDispCx_New(0, http_get_max_threads(g_engine), 131072);
  if (!g_cx || http_accept(g_engine, g_cx) != 0) return 8;
  if (g_master && loopback) {
    FILE* f = fopen("ports.tmp", "w");
    if (!f) return 9;
    fprintf(f, "%d %d\n", PortOf(plain_fd), ssl_fd >= 0 ? PortOf(ssl_fd) : 0);
    fclose(f);
    // The rename puts the finished file in place in one step, so a test waiting for "ports" never
    // reads half a line.
    rename("ports.tmp", "ports");
  }
  GDispCx_DispatchLoop(g_cx);
  GDispCx_Delete(g_cx);
  g_cx = nullptr;
  // Allowed only after the loop has returned. The configuration is freed last, once it is no
  // longer the default.
  http_uninit(g_engine, "webtestd");
  g_engine = nullptr;
  config_setdefaultcache(nullptr);
  config_freecache(cache);
  return 0;
}

}  // namespace

extern "C" int c_main(int argc, char** argv) {
  return service_start("webtestd", "http", argc, argv, RealMain, Control);
}
