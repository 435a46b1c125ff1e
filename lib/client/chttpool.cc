// Keep-alive connection pools: handshake, load-bounded choice, one retry after a
// lost connection for requests that are safe to repeat.
#include "chttpool.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <cerrno>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "qzlog.h"

namespace chttpool_impl {
namespace {

constexpr int kLogError = QZLOG_ERR | QZLOG_FAC_GENERAL;
constexpr int kLogDebug = QZLOG_DEBUG | QZLOG_FAC_GENERAL;

// A connection's load is raised under the pool lock and lowered under its own lock, so
// readers see an approximate figure; the count is read once without the lock.
int Load(const chttpool_conn* c) { return __atomic_load_n(&c->load, __ATOMIC_RELAXED); }
void AddLoad(chttpool_conn* c, int n) { __atomic_fetch_add(&c->load, n, __ATOMIC_RELAXED); }
void AddCount(chttpool_ctx* pool, int n) {
  __atomic_fetch_add(&pool->count, static_cast<unsigned int>(n), __ATOMIC_RELAXED);
}

const char* HostText(const chttpool_ctx* pool) {
  return pool->host ? pool->host : "<no host name>";
}

chttpool_conn* pchttpool_ctx_getsocket(chttpool_ctx* pool, unsigned int index) {
  return static_cast<chttpool_conn*>(array_elementat(pool->connections, index));
}

void LogCannotSetUp(const chttpool_ctx* pool) {
  qzlog(nullptr, kLogError,
        "pchttpool_ctx_setup_connection: cannot setup connection to DWP server %s:%ld",
        HostText(pool), static_cast<long>(pool->port));
}

// Opens one connection and adds it at the end of the list once its handshake shows a
// pool server. Called with the pool lock held, except from chttpool_ctx_new.
bool pchttpool_ctx_setup_connection(chttpool_ctx* pool) {
  chttp_ctx* ctx = chttp_ctx_new(pool->pool->client);
  if (!ctx) {
    qzlog(nullptr, kLogError, "pchttpool_ctx_setup_connection: chttp_ctx_new failed");
    LogCannotSetUp(pool);
    return false;
  }
  chttp_ctx_set_blockingmode(ctx, 1);
  chttp_ctx_connect(ctx, pool->host, pool->port);
  chttp_ctx_set_requestline(ctx, CHTTP_METHOD_HEAD, CHTTP_VERSION_HTTP11, "/");
  chttp_ctx_add_header(ctx, CHTTP_HDR_CONNECTION, "Keep-Alive");
  int rc = chttp_ctx_request(ctx);
  const char* pragma = chttp_req_get_header_val(ctx->request, CHTTP_HDR_PRAGMA);
  if (rc != CHTTP_ERR_NOCONNECTION && pragma && strstr(pragma, "httppc")) {
    auto* conn = static_cast<chttpool_conn*>(calloc(1, sizeof(chttpool_conn)));
    TORVO_MUTEX* lock = conn ? mutex_open() : nullptr;
    if (lock) {
      conn->ctx = ctx;
      conn->lock = lock;
      unsigned int before = array_count(pool->connections);
      array_append(pool->connections, conn);
      if (array_count(pool->connections) != before) {
        AddCount(pool, 1);
        return true;
      }
      mutex_close(lock);
    }
    free(conn);
  }
  LogCannotSetUp(pool);
  chttp_ctx_delete(ctx);
  return false;
}

void pchttpool_ctx_setup_connections(chttpool_ctx* pool) {
  for (int i = 0; i < pool->initial; i++) {
    if (!pchttpool_ctx_setup_connection(pool)) break;
  }
}

// Takes index i: raises its load, moves the cursor past it, then waits for its lock.
chttpool_conn* Choose(chttpool_ctx* pool, unsigned int i) {
  chttpool_conn* conn = pchttpool_ctx_getsocket(pool, i);
  AddLoad(conn, 1);
  pool->cursor = static_cast<int>((i + 1) % pool->count);
  pool->inflight++;
  mutex_release(pool->lock);
  mutex_hold(conn->lock);
  return conn;
}

// *opened: the connection chosen was opened for this choice (it carried no more than
// its handshake), else it waited idle in the pool.
chttpool_conn* pchttpool_get_conn(chttpool_ctx* pool, bool* opened) {
  *opened = false;
  mutex_hold(pool->lock);
  if (pool->count == 0) {
    // With no room for a connection there is nothing to choose from.
    if (pool->count >= pool->maximum || !pchttpool_ctx_setup_connection(pool)) {
      mutex_release(pool->lock);
      return nullptr;
    }
    pool->cursor = 0;
    *opened = true;  // the only one, so the one chosen below
  }
  unsigned int count = pool->count;
  unsigned int bound = pool->inflight / count + 1;
  if (bound > pool->bound) bound = pool->bound;
  if (pool->cursor < 0 || static_cast<unsigned int>(pool->cursor) >= count) pool->cursor = 0;
  unsigned int cursor = static_cast<unsigned int>(pool->cursor);
  unsigned int stop = cursor == 0 ? count - 1 : cursor - 1;
  auto load = [pool](unsigned int i) {
    return static_cast<unsigned int>(Load(pchttpool_ctx_getsocket(pool, i)));
  };
  if (load(cursor) < bound) return Choose(pool, cursor);
  int least = -1;
  for (;;) {
    if (least < 0 || load(cursor) < load(static_cast<unsigned int>(least))) {
      least = static_cast<int>(cursor);
    }
    if (cursor == stop) break;
    cursor = (cursor + 1) % count;
    pool->cursor = static_cast<int>(cursor);
    if (load(cursor) < bound) return Choose(pool, cursor);
  }
  if (pool->count < pool->maximum) {
    if (pchttpool_ctx_setup_connection(pool)) {
      *opened = true;
      return Choose(pool, pool->count - 1);
    }
    if (static_cast<unsigned int>(least) < pool->maximum) pool->cursor = least;
    mutex_release(pool->lock);
    return nullptr;
  }
  if (static_cast<unsigned int>(least) < pool->maximum) pool->cursor = least;
  return Choose(pool, static_cast<unsigned int>(pool->cursor));
}

void pchttpool_free_conn(chttpool_ctx* pool, chttpool_conn* conn) {
  AddLoad(conn, -1);
  mutex_release(conn->lock);
  mutex_hold(pool->lock);
  pool->inflight--;
  mutex_release(pool->lock);
}

// The URL for the log: the values of credentials and session ids are cut.
std::string Loggable(const char* url) {
  std::string out(url);
  size_t q = out.find('?');
  if (q == std::string::npos) return out;
  std::string result = out.substr(0, q + 1);
  size_t pos = q + 1;
  while (pos <= out.size()) {
    size_t amp = out.find('&', pos);
    std::string pair = out.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    size_t eq = pair.find('=');
    std::string name = pair.substr(0, eq);
    if (eq != std::string::npos &&
        (strcasecmp(name.c_str(), "password") == 0 || strcasecmp(name.c_str(), "id") == 0)) {
      pair = name + "=***";
    }
    result += pair;
    if (amp == std::string::npos) break;
    result += '&';
    pos = amp + 1;
  }
  return result;
}

struct Post {
  const char* data;
  int length;
  const chttpool_header* extra;
};

// Whether an idle connection can no longer carry a request: the server closed it or
// reset it, or sent bytes no request asked for.
bool IdleConnectionGone(chttp_ctx* ctx) {
  int fd = ASock_GetDescriptor(ctx->socket);
  if (fd < 0) return true;
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  int r;
  do {
    r = poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  if (r < 0 || (p.revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL))) return true;
  char c;
  ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// How a request on a chosen connection ended.
struct Outcome {
  bool sent = false;      // a byte of it may have reached the server
  bool answered = false;  // a byte of a response came back
  bool dropped = false;   // the server closed or reset the connection (no time limit ran out)
};

// The server ended the connection: end of stream (no error) or a reset.
bool PeerClosed(int error) { return error == 0 || error == ECONNRESET || error == EPIPE; }

// One request on a chosen connection; the request object is handed to the caller and
// the connection gets a fresh one, connected when this one ended connected. A POST is
// not written on a connection found lost beforehand.
chttp_req* Send(chttpool_conn* conn, const char* url, const Post* post, Outcome* out) {
  chttp_ctx* ctx = conn->ctx;
  chttp_req_reset(ctx, ctx->request);
  out->sent = chttp_req_get_state(ctx->request) != CHTTP_STATE_DISCONNECTED;
  if (post && out->sent && IdleConnectionGone(ctx)) {
    ctx->request->rec->state = CHTTP_STATE_DISCONNECTED;
    out->sent = false;
  }
  chttp_ctx_set_blockingmode(ctx, 1);
  chttp_ctx_set_requestline(ctx, post ? CHTTP_METHOD_POST : CHTTP_METHOD_GET, CHTTP_VERSION_HTTP11,
                            url);
  chttp_ctx_change_header(ctx, CHTTP_HDR_CONNECTION, "Keep-Alive");
  if (post) {
    if (post->extra && post->extra->value) {
      chttp_ctx_change_header(ctx, post->extra->header, post->extra->value);
    }
    chttp_ctx_set_postdata(ctx, post->data, post->length);
  }
  // The socket keeps its last error: one left from before tells nothing of this request.
  const int before = ASock_GetLastError(ctx->socket);
  chttp_ctx_request(ctx);
  chttp_req* req = ctx->request;
  out->answered = req->response && calstrm_getlength(req->response) > 0;
  out->dropped = before == 0 && PeerClosed(ASock_GetLastError(ctx->socket));
  ctx->request = nullptr;
  req->ctx = nullptr;  // may outlive the connection
  chttp_req_reset(ctx, nullptr);
  if (chttp_req_get_state(req) == CHTTP_STATE_CONNECTED) {
    chttp_req_set_state_connected(ctx->request);
  }
  return req;
}

// Whether a request whose connection was lost goes once more, on a new connection.
// A GET does. A POST the server may have acted on (stored) goes again only when it
// never left, or when a connection that waited idle in the pool was closed or reset by
// the server before any byte of a response, as servers end idle connections at will;
// never after a response began or a time limit ran out, nor on a connection opened
// for it.
bool Repeatable(const Post* post, bool opened, const Outcome& o) {
  if (!post || !o.sent) return true;
  return !opened && !o.answered && o.dropped;
}

int NoConnection(chttpool_ctx* pool, const Post* post) {
  if (post) return -1;
  mutex_hold(pool->lock);
  unsigned int count = pool->count;
  mutex_release(pool->lock);
  return count > 0 ? CHTTPOOL_ERR_NOCONNECTION : CHTTPOOL_ERR_EMPTYPOOL;
}

int Request(chttpool_ctx* pool, const char* url, const Post* post, chttp_req** request_out) {
  *request_out = nullptr;
  bool opened = false;
  chttpool_conn* conn = pchttpool_get_conn(pool, &opened);
  if (!conn) return NoConnection(pool, post);
  const char* name = post ? "chttpool_ctx_posturl" : "chttpool_ctx_geturl";
  for (int attempt = 1;; attempt++) {
    if (url) {
      std::string shown = Loggable(url);
      if (attempt == 1 || post) {
        qzlog(nullptr, kLogDebug, "%s: url is %s", name, shown.c_str());
      } else {
        qzlog(nullptr, kLogDebug, "%s: Connection may be lost. Retrying - url is %s", name,
              shown.c_str());
      }
    }
    Outcome outcome;
    chttp_req* req = Send(conn, url, post, &outcome);
    *request_out = req;
    pchttpool_free_conn(pool, conn);
    if (chttp_req_get_state(req) != CHTTP_STATE_DISCONNECTED) return 0;
    chttpool_ctx_delete_connections(pool);
    // The caller gets the failed request.
    if (attempt == 2 || !Repeatable(post, opened, outcome)) return 0;
    chttp_req_delete(req);
    *request_out = nullptr;
    conn = pchttpool_get_conn(pool, &opened);
    if (!conn) return NoConnection(pool, post);
  }
}

}  // namespace
}  // namespace chttpool_impl

using namespace chttpool_impl;

extern "C" {

chttpool* chttpool_init(GDispCx* dispatcher) {
  auto* p = static_cast<chttpool*>(calloc(1, sizeof(chttpool)));
  if (!p) return nullptr;
  p->dispatcher = dispatcher;
  if (!dispatcher) {
    p->dispatcher = GDispCx_New(0, 1000, 65536);
    p->owns_dispatcher = 1;
  }
  p->client = p->dispatcher ? chttp_init(p->dispatcher) : nullptr;
  if (!p->client) {
    if (p->owns_dispatcher) GDispCx_Delete(p->dispatcher);
    free(p);
    return nullptr;
  }
  p->initialised = 1;
  return p;
}

void chttpool_uninit(chttpool* p) {
  if (!p) return;
  chttp_uninit(p->client);
  if (p->owns_dispatcher) GDispCx_Delete(p->dispatcher);
  free(p);
}

chttpool_ctx* chttpool_ctx_new(chttpool* chttpool, const char* host, int port, int initial,
                               unsigned int maximum, unsigned int bound) {
  if (!chttpool) return nullptr;
  auto* pool = static_cast<chttpool_ctx*>(calloc(1, sizeof(chttpool_ctx)));
  if (!pool) return nullptr;
  pool->pool = chttpool;
  pool->host = host ? strdup(host) : nullptr;
  pool->port = port;
  pool->initial = initial;
  pool->maximum = maximum;
  pool->bound = bound;
  pool->connections = array_new();
  pool->lock = mutex_open();
  if ((host && !pool->host) || !pool->connections || !pool->lock) {
    chttpool_ctx_delete(pool);
    return nullptr;
  }
  pchttpool_ctx_setup_connections(pool);
  return pool;
}

void chttpool_ctx_delete(chttpool_ctx* pool) {
  if (!pool) return;
  for (unsigned int i = 0; i < array_count(pool->connections); i++) {
    chttpool_conn* conn = pchttpool_ctx_getsocket(pool, i);
    chttp_ctx_delete(conn->ctx);
    mutex_close(conn->lock);
    free(conn);
  }
  array_delete(pool->connections);
  free(pool->host);
  if (pool->lock) mutex_close(pool->lock);
  free(pool);
}

void chttpool_ctx_delete_connections(chttpool_ctx* pool) {
  if (!pool || __atomic_load_n(&pool->count, __ATOMIC_RELAXED) == 0) return;
  mutex_hold(pool->lock);
  for (unsigned int i = 0; i < array_count(pool->connections); i++) {
    chttpool_conn* conn = pchttpool_ctx_getsocket(pool, i);
    // Requests that chose it before the drop finish with it first; none can choose it
    // now, since choosing takes the pool lock.
    for (;;) {
      mutex_hold(conn->lock);
      if (Load(conn) == 0) break;
      mutex_release(conn->lock);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    chttp_ctx_delete(conn->ctx);
    AddCount(pool, -1);
    mutex_release(conn->lock);
    mutex_close(conn->lock);
    free(conn);
  }
  array_removeall(pool->connections);
  mutex_release(pool->lock);
}

int chttpool_ctx_geturl(chttpool_ctx* pool, const char* url, chttp_req** request_out) {
  if (!request_out) return -1;
  *request_out = nullptr;
  if (!pool) return CHTTPOOL_ERR_EMPTYPOOL;
  return Request(pool, url, nullptr, request_out);
}

int chttpool_ctx_posturl(chttpool_ctx* pool, const char* url, const char* data, int length,
                         const chttpool_header* extra_header, chttp_req** request_out) {
  if (!request_out) return -1;
  *request_out = nullptr;
  if (!pool) return -1;
  Post post{data, length, extra_header};
  return Request(pool, url, &post, request_out);
}

int chttpool_ctx_change_header(chttpool_ctx* pool, chttp_header_index header, const char* value) {
  if (!pool) return 0;
  for (unsigned int i = 0; i < array_count(pool->connections); i++) {
    chttp_ctx_change_header(pchttpool_ctx_getsocket(pool, i)->ctx, header, value);
  }
  return 0;
}

}  // extern "C"
