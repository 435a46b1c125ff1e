// The connection to the relay: connecting, writing (with the SMTP transparency rule
// inside the message data), reading whole replies, all within the time limit.
#include "internal/connection.h"

#include <prerror.h>
#include <prio.h>
#include <prnetdb.h>
#include <prsystem.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

using postman::gCalMailer;

// HELO names this in debug mode, where nothing is looked up.
constexpr const char* kDebugHeloName = "localhost.localdomain";
// A reply longer than this without its last line is taken as it stands.
constexpr size_t kMaxReply = 64 * 1024;

PRIntervalTime Limit() {
  int seconds =
      gCalMailer.timeout_seconds > 0 ? gCalMailer.timeout_seconds : postman::kDefaultTimeoutSeconds;
  return PR_SecondsToInterval(static_cast<PRUint32>(seconds));
}

// The last line of a reply is any line but "ddd-...".
bool IsLastLine(const std::string& s, size_t begin, size_t end) {
  if (end - begin < 4) return true;
  for (size_t i = begin; i < begin + 3; ++i) {
    if (!isdigit(static_cast<unsigned char>(s[i]))) return true;
  }
  return s[begin + 3] != '-';
}

// Takes one whole reply out of the connection's input. False when none came in time or
// the relay closed the connection first.
bool ReadReply(smtp_conn* conn, std::string* reply) {
  const PRIntervalTime start = PR_IntervalNow();
  const PRIntervalTime limit = Limit();
  size_t scan = 0;
  for (;;) {
    size_t lf;
    while ((lf = conn->pending.find('\n', scan)) != std::string::npos) {
      if (IsLastLine(conn->pending, scan, lf)) {
        reply->assign(conn->pending, 0, lf + 1);
        conn->pending.erase(0, lf + 1);
        return true;
      }
      scan = lf + 1;
    }
    if (conn->pending.size() > kMaxReply) {
      reply->swap(conn->pending);
      conn->pending.clear();
      return true;
    }
    PRIntervalTime spent = PR_IntervalNow() - start;
    if (spent >= limit) break;
    char buffer[4096];
    PRInt32 n = PR_Recv(conn->socket, buffer, sizeof buffer, 0, limit - spent);
    if (n > 0) {
      conn->pending.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && PR_GetError() == PR_IO_TIMEOUT_ERROR) break;
    // Closed: a partial reply still counts.
    if (conn->pending.empty()) {
      smtp_Log(0, QZLOG_ERR, "smtp_ReadResponseCode: connection closed by the server\n");
      return false;
    }
    reply->swap(conn->pending);
    conn->pending.clear();
    return true;
  }
  smtp_Log(0, QZLOG_ERR, "smtp_ReadResponseCode: no reply within %u seconds\n",
           PR_IntervalToSeconds(limit));
  return false;
}

// Doubles a "." that begins a line of the message data.
std::string Transparent(smtp_conn* conn, const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (conn->line_start && *p == '.') out.push_back('.');
    out.push_back(*p);
    conn->line_start = *p == '\n';
  }
  return out;
}

bool LookUp(const char* name, char* buffer, PRHostEnt* entry) {
  return name != nullptr && PR_GetHostByName(name, buffer, PR_NETDB_BUF_SIZE, entry) == PR_SUCCESS;
}

}  // namespace

extern "C" {

int smtp_Connect(smtp_conn** out) {
  SMTP_ENTER("smtp_Connect");
  if (out == nullptr) return -1;
  *out = nullptr;
  auto* conn = new (std::nothrow) smtp_conn;
  if (conn == nullptr) return -1;
  if (gCalMailer.debug.load() != 0) {
    conn->debug = true;
    conn->helo_name = kDebugHeloName;
    *out = conn;
    return 0;
  }

  char name[256] = {};
  char local_buffer[PR_NETDB_BUF_SIZE];
  PRHostEnt local;
  if (PR_GetSystemInfo(PR_SI_HOSTNAME_UNTRUNCATED, name, sizeof name - 1) != PR_SUCCESS ||
      !LookUp(name, local_buffer, &local)) {
    delete conn;
    return smtp_Log(-1, QZLOG_ERR, "PR_GetHostByName failed\n");
  }
  conn->helo_name = local.h_name != nullptr ? local.h_name : name;

  const char* host = gCalMailer.host;
  const int port = gCalMailer.port & 0xffff;
  char relay_buffer[PR_NETDB_BUF_SIZE];
  PRHostEnt relay;
  if (!LookUp(host, relay_buffer, &relay)) {
    delete conn;
    return smtp_Log(-1, QZLOG_ERR, "PR_GetHostByName failed\n");
  }
  PRNetAddr address;
  if (PR_EnumerateHostEnt(0, &relay, static_cast<PRUint16>(port), &address) <= 0) {
    delete conn;
    return smtp_Log(-1, QZLOG_ERR, "PR_EnumerateHostEnt failed\n");
  }

  gCalMailer.last_code.store(-1);
  conn->socket = PR_NewTCPSocket();
  if (conn->socket == nullptr || PR_Connect(conn->socket, &address, Limit()) != PR_SUCCESS) {
    int error = PR_GetError();
    smtp_CloseConnection(&conn);
    return smtp_Log(-1, QZLOG_ERR, "PR_Connect failed connecting to %s port %d. err = %d\n", host,
                    port, error);
  }
  *out = conn;
  return 0;
}

void smtp_CloseConnection(smtp_conn** conn) {
  if (conn == nullptr || *conn == nullptr) return;
  if ((*conn)->socket != nullptr) PR_Close((*conn)->socket);
  delete *conn;
  *conn = nullptr;
}

int smtp_Write(smtp_conn* conn, const char* text) {
  SMTP_ENTER("smtp_Write");
  if (conn == nullptr || text == nullptr) return -1;
  std::string data = conn->in_data ? Transparent(conn, text) : std::string(text);
  if (conn->debug) {
    fwrite(data.data(), 1, data.size(), stdout);
    fflush(stdout);
    return 0;
  }
  const PRIntervalTime start = PR_IntervalNow();
  const PRIntervalTime limit = Limit();
  size_t sent = 0;
  while (sent < data.size()) {
    PRIntervalTime spent = PR_IntervalNow() - start;
    PRInt32 n = spent < limit ? PR_Send(conn->socket, data.data() + sent,
                                        static_cast<PRInt32>(data.size() - sent), 0, limit - spent)
                              : -1;
    if (n <= 0) {
      return smtp_Log(-1, QZLOG_ERR, "smtp_Write: PR_Send failed. err = %d\n", PR_GetError());
    }
    sent += static_cast<size_t>(n);
  }
  return 0;
}

int smtp_ReadResponseCode(smtp_conn* conn, char* buffer, size_t size, int* code, char** text) {
  SMTP_ENTER("smtp_ReadResponseCode");
  if (buffer != nullptr && size > 0) memset(buffer, 0, size);
  if (text != nullptr) *text = nullptr;
  if (conn == nullptr || conn->socket == nullptr || buffer == nullptr || size == 0 ||
      code == nullptr) {
    return -1;
  }
  std::string reply;
  if (!ReadReply(conn, &reply)) return -1;
  memcpy(buffer, reply.data(), reply.size() < size - 1 ? reply.size() : size - 1);
  char* p = buffer;
  while (*p == ' ' || *p == '\t') ++p;
  if (!isdigit(static_cast<unsigned char>(*p))) return -1;
  long value = 0;
  while (isdigit(static_cast<unsigned char>(*p)) && value < 100000)
    value = value * 10 + (*p++ - '0');
  while (*p == ' ' || *p == '\t') ++p;
  *code = static_cast<int>(value);
  if (text != nullptr) *text = p;
  return 0;
}

int smtp_ExpectResponse(int expected, smtp_conn* conn, char* buffer, size_t size) {
  SMTP_ENTER("smtp_ExpectResponse");
  gCalMailer.last_code.store(-1);
  if (conn != nullptr && conn->debug) {
    gCalMailer.last_code.store(expected);
    return 0;
  }
  int code = -1;
  if (smtp_ReadResponseCode(conn, buffer, size, &code, nullptr) != 0) return -1;
  gCalMailer.last_code.store(code);
  if (code == expected) return 0;
  // 0 means success to the callers: a reply "000" is no answer.
  return code != 0 ? code : -1;
}

int smtp_WriteExpect(const char* command, int expected, smtp_conn* conn, char* buffer,
                     size_t size) {
  SMTP_ENTER("smtp_WriteExpect");
  if (smtp_Write(conn, command) != 0) return -1;
  int code = -1;
  for (long reads = 1; reads <= 10; ++reads) {
    code = smtp_ExpectResponse(expected, conn, buffer, size);
    if (code == 0) return 0;
    if (code != 220 || reads == 10) break;
    std::string shown = buffer != nullptr ? buffer : "";
    for (char& c : shown) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    smtp_Log(0, QZLOG_DEBUG, "smtp_WriteExpect: expecting %d, got %d, retry %ld\n", expected, code,
             reads);
    smtp_Log(0, QZLOG_DEBUG, "smtp_WriteExpect: sBuf %s, iBufSize %ld\n", shown.c_str(),
             static_cast<long>(size));
  }
  return smtp_Log(code, QZLOG_ERR, "smtp_WriteExpect: expecting %d, got %d\n", expected, code);
}

}  // extern "C"
