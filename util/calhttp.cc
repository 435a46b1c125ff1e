// The HTTP/1.0 probe: a bounded connect with retries while refused, GET requests and
// line or block reads through the connection's 1024-byte buffer.
#include "calhttp.h"

#include <prerror.h>
#include <prinrval.h>
#include <prio.h>
#include <prnetdb.h>
#include <prthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

namespace {

constexpr int kRefusedRetrySeconds = 5;

int g_timeout = CALHTTP_DEFAULT_TIMEOUT;
int g_showwait = 0;

int AtLeastOne(int seconds) { return seconds < 1 ? 1 : seconds; }

PRIntervalTime Seconds(int seconds) { return PR_SecondsToInterval(static_cast<PRUint32>(seconds)); }

void Progress(const calhttp_conn* conn, const char* text) {
  if (!conn->showwait) return;
  fputs(text, stdout);
  fflush(stdout);
}

PRFileDesc* NewSocket() {
  PRFileDesc* sock = PR_NewTCPSocket();
  if (sock == nullptr) return nullptr;
  PRSocketOptionData option;
  option.option = PR_SockOpt_Nonblocking;
  option.value.non_blocking = PR_TRUE;
  if (PR_SetSocketOption(sock, &option) != PR_SUCCESS) {
    printf("%d\n", static_cast<int>(PR_GetError()));
    fflush(stdout);
  }
  return sock;
}

// True when the socket became ready for flags (or has an error to report) in time.
bool WaitFor(PRFileDesc* sock, PRInt16 flags, int seconds) {
  if (sock == nullptr) return false;
  PRPollDesc pd;
  pd.fd = sock;
  pd.in_flags = flags;
  pd.out_flags = 0;
  return PR_Poll(&pd, 1, Seconds(seconds)) == 1 && pd.out_flags != 0;
}

void CloseSocket(calhttp_conn* conn) {
  if (conn->socket != nullptr) PR_Close(conn->socket);
  conn->socket = nullptr;
}

int Fail(calhttp_conn* conn, int code) {
  CloseSocket(conn);
  Progress(conn, "\n");
  return code;
}

int Resolve(const calhttp_conn* conn, PRNetAddr* addr) {
  char hostdata[CALHTTP_BUFSIZE];
  PRHostEnt entry;
  if (PR_GetHostByName(conn->host, hostdata, sizeof hostdata, &entry) != PR_SUCCESS)
    return CALHTTP_ERESOLVE;
  PRIntn index = 0;
  while ((index = PR_EnumerateHostEnt(index, &entry, static_cast<PRUint16>(conn->port), addr)) > 0)
    if (addr->raw.family == PR_AF_INET) return 0;
  return CALHTTP_ENOADDR;
}

// Connects conn->socket to conn->host:conn->port: 0, or a negative open code with the
// socket closed. A refused connection is tried again every 5 seconds (never past the
// time-out, counted from the first refusal), whether the refusal comes at once or
// after the connect was in progress (as it always does for a non-blocking socket on
// Linux, even on the loopback interface).
int Connect(calhttp_conn* conn) {
  PRNetAddr addr;
  if (int rc = Resolve(conn, &addr); rc != 0) return rc;
  conn->socket = NewSocket();
  if (conn->socket == nullptr) return CALHTTP_ESOCKET;
  Progress(conn, ".");
  bool refused_before = false;
  PRIntervalTime first_refusal = 0;
  for (;;) {
    PRErrorCode err = 0;
    if (PR_Connect(conn->socket, &addr, Seconds(conn->timeout)) == PR_SUCCESS) break;
    err = PR_GetError();
    if (err == PR_IN_PROGRESS_ERROR) {
      Progress(conn, ".");
      PRPollDesc pd;
      pd.fd = conn->socket;
      pd.in_flags = PR_POLL_READ | PR_POLL_WRITE | PR_POLL_EXCEPT;
      pd.out_flags = 0;
      if (PR_Poll(&pd, 1, Seconds(conn->timeout)) != 1) {
        err = PR_IO_TIMEOUT_ERROR;
      } else if (PR_GetConnectStatus(&pd) == PR_SUCCESS) {
        break;
      } else {
        err = PR_GetError();
      }
    }
    if (err != PR_CONNECT_REFUSED_ERROR) return Fail(conn, CALHTTP_ECONNECT);
    PRIntervalTime now = PR_IntervalNow();
    if (!refused_before) first_refusal = now;
    refused_before = true;
    int waited = static_cast<int>(PR_IntervalToSeconds(static_cast<PRIntervalTime>(now - first_refusal)));
    if (waited >= conn->timeout) return Fail(conn, CALHTTP_ECONNECT);
    PR_Sleep(Seconds(std::min(kRefusedRetrySeconds, conn->timeout - waited)));
    Progress(conn, ".");
    CloseSocket(conn);
    conn->socket = NewSocket();
    if (conn->socket == nullptr) return Fail(conn, CALHTTP_ESOCKET);
  }
  Progress(conn, "\n");
  return 0;
}

// Sends all bytes, each wait bounded by the time-out. 0, or -1 with the NSPR error set.
int SendAll(calhttp_conn* conn, const char* data, int length, int seconds) {
  int sent = 0;
  while (sent < length) {
    if (!WaitFor(conn->socket, PR_POLL_WRITE, seconds)) {
      if (conn->socket != nullptr) PR_SetError(PR_IO_TIMEOUT_ERROR, 0);
      return -1;
    }
    PRInt32 n = PR_Send(conn->socket, data + sent, length - sent, 0, PR_INTERVAL_NO_WAIT);
    if (n < 0) {
      if (PR_GetError() == PR_WOULD_BLOCK_ERROR) continue;
      return -1;
    }
    sent += n;
  }
  return 0;
}

bool ResetByPeer() {
  PRErrorCode err = PR_GetError();
  return err == PR_CONNECT_RESET_ERROR || err == PR_PIPE_ERROR;
}

int SendRequest(calhttp_conn* conn, const std::string& request, bool reconnect) {
  if (conn == nullptr || conn->socket == nullptr) return -1;
  if (request.size() >= sizeof conn->buffer) return -1;
  memcpy(conn->buffer, request.c_str(), request.size() + 1);
  int length = static_cast<int>(request.size());
  if (SendAll(conn, conn->buffer, length, g_timeout) != 0) {
    if (!reconnect || !ResetByPeer()) return -1;
    CloseSocket(conn);
    if (Connect(conn) != 0 || SendAll(conn, conn->buffer, length, g_timeout) != 0) return -1;
  }
  conn->outstanding = 1;
  conn->readpos = conn->buffer;
  conn->pending = 0;
  return 0;
}

// Receives more data behind the held bytes. >0 bytes, 0 the server closed, -1 time-out
// or error.
int ReceiveMore(calhttp_conn* conn, int held) {
  for (;;) {
    if (!WaitFor(conn->socket, PR_POLL_READ, g_timeout)) return -1;
    PRInt32 n = PR_Recv(conn->socket, conn->buffer + held, CALHTTP_BUFSIZE - held, 0,
                        PR_INTERVAL_NO_WAIT);
    if (n >= 0) return n;
    if (PR_GetError() != PR_WOULD_BLOCK_ERROR) return -1;
  }
}

// Moves the pending bytes to the start of the buffer and receives until enough(held)
// holds, the buffer is full or the server closes. The number of bytes held, or -1 on
// time-out or error (the held bytes stay pending).
template <class Enough>
int Fill(calhttp_conn* conn, Enough enough) {
  int held = conn->pending;
  if (held > 0 && conn->readpos != conn->buffer) memmove(conn->buffer, conn->readpos, held);
  conn->readpos = conn->buffer;
  bool done = enough(held);
  while (!done && conn->outstanding && held < CALHTTP_BUFSIZE) {
    int n = ReceiveMore(conn, held);
    if (n < 0) {
      conn->pending = held;
      return -1;
    }
    if (n == 0) conn->outstanding = 0;
    held += n;
    done = enough(held);
  }
  conn->pending = held;
  return held;
}

// Hands out the first count bytes (NUL-terminated) and keeps the rest pending.
void HandOut(calhttp_conn* conn, char* out, int count) {
  memcpy(out, conn->buffer, count);
  out[count] = '\0';
  conn->readpos = conn->buffer + count;
  conn->pending -= count;
}

}  // namespace

extern "C" {

void calhttp_SetGlobalTimeout(int seconds) { g_timeout = AtLeastOne(seconds); }
void calhttp_SetGlobalShowwait(int flag) { g_showwait = flag; }

void calhttp_Timeout(calhttp_conn* conn, int seconds) {
  if (conn != nullptr) conn->timeout = AtLeastOne(seconds);
}

void calhttp_Showwait(calhttp_conn* conn, int flag) {
  if (conn != nullptr) conn->showwait = flag;
}

int calhttp_Open(const char* host, int port, calhttp_conn** conn_out, uint32_t* elapsed_out) {
  if (conn_out == nullptr) return CALHTTP_ECONNECT;
  *conn_out = nullptr;
  if (host == nullptr || strlen(host) >= CALHTTP_BUFSIZE) return CALHTTP_ERESOLVE;
  if (port <= 0 || port > 65535) return CALHTTP_ECONNECT;
  auto* conn = static_cast<calhttp_conn*>(calloc(1, sizeof(calhttp_conn)));
  if (conn == nullptr) return CALHTTP_ENOMEM;
  conn->timeout = g_timeout;
  conn->showwait = g_showwait;
  conn->readpos = conn->buffer;
  conn->port = port;
  strcpy(conn->host, host);
  PRIntervalTime start = PR_IntervalNow();
  int rc = Connect(conn);
  if (rc != 0) {
    free(conn);
    return rc;
  }
  if (elapsed_out != nullptr) *elapsed_out = static_cast<PRIntervalTime>(PR_IntervalNow() - start);
  conn->outstanding = 0;
  *conn_out = conn;
  return 0;
}

int calhttp_Close(calhttp_conn** conn_inout) {
  if (conn_inout == nullptr || *conn_inout == nullptr) return -1;
  CloseSocket(*conn_inout);
  free(*conn_inout);
  *conn_inout = nullptr;
  return 0;
}

int calhttp_SendGet(calhttp_conn* conn, const char* path, const char* query) {
  if (path == nullptr) return -1;
  std::string request = std::string("GET ") + path + (query != nullptr ? query : "") + " HTTP/1.0\n\n";
  return SendRequest(conn, request, true);
}

int SSO_calhttp_SendGet(calhttp_conn* conn, const char* path, const char* query,
                        const char* header_lines) {
  if (path == nullptr) return -1;
  std::string request = std::string("GET ") + path + (query != nullptr ? query : "") +
                        " HTTP/1.0\n" + (header_lines != nullptr ? header_lines : "") + "\n\n";
  return SendRequest(conn, request, true);
}

int calhttp_SendRaw(calhttp_conn* conn, const char* text) {
  if (text == nullptr) return -1;
  return SendRequest(conn, text, false);
}

int calhttp_ReadGet(calhttp_conn* conn, char* out, int size) {
  if (conn == nullptr || out == nullptr || size <= 0) return -1;
  if (!conn->outstanding && conn->pending == 0) return -1;
  int scanned = 0;
  int line = 0;  // length of the line found, with its line feed
  int held = Fill(conn, [&](int held_now) {
    const void* lf = memchr(conn->buffer + scanned, '\n', held_now - scanned);
    scanned = held_now;
    if (lf == nullptr) return false;
    line = static_cast<int>(static_cast<const char*>(lf) - conn->buffer) + 1;
    return true;
  });
  if (held <= 0) return -1;
  if (line == 0) line = held;  // a full buffer, or the rest before the server closed
  HandOut(conn, out, std::min({line, size - 1, CALHTTP_BUFSIZE}));
  return 0;
}

int calhttp_ReadRaw(calhttp_conn* conn, char* out, int size) {
  if (conn == nullptr || out == nullptr || size <= 0) return -1;
  if (!conn->outstanding && conn->pending == 0) return -1;
  int want = std::min(size - 1, CALHTTP_BUFSIZE);
  int held = Fill(conn, [&](int held_now) { return held_now >= want; });
  if (held <= 0) return -1;
  HandOut(conn, out, std::min(held, want));
  return 0;
}

int calhttp_SendTCPRaw(calhttp_conn* conn, const void* data, int length) {
  if (conn == nullptr || conn->socket == nullptr || data == nullptr || length < 0) return -1;
  return SendAll(conn, static_cast<const char*>(data), length, conn->timeout);
}

int calhttp_ReadTCPRaw(calhttp_conn* conn, void* buffer, int length) {
  if (conn == nullptr || conn->socket == nullptr || buffer == nullptr || length < 0) return -1;
  for (;;) {
    if (!WaitFor(conn->socket, PR_POLL_READ, conn->timeout)) return -1;
    PRInt32 n = PR_Recv(conn->socket, buffer, length, 0, PR_INTERVAL_NO_WAIT);
    if (n >= 0 || PR_GetError() != PR_WOULD_BLOCK_ERROR) return n;
  }
}

}  // extern "C"
