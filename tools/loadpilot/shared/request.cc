// One request and its reply: connecting, building and sending the request, reading the
// reply line by line and capturing the ids it names.
#include <ctype.h>
#include <prerror.h>
#include <prnetdb.h>
#include <prthread.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "compfmt.h"
#include "internal/loadpilot_internal.h"

namespace lp {

RequestState& ThisRequest() {
  static thread_local RequestState state{};
  return state;
}

void FreeWCArgs(WCArgs* args) {
  free(args->file);
  free(args->target);
  args->file = nullptr;
  args->target = nullptr;
}

}  // namespace lp

using namespace lp;

namespace {

constexpr int kBlock = 1024;

// The first case-blind occurrence of needle in the n bytes at data, or NULL.
const char* FindCase(const char* data, size_t n, const char* needle) {
  size_t k = strlen(needle);
  for (size_t i = 0; i + k <= n; i++)
    if (strncasecmp(data + i, needle, k) == 0) return data + i;
  return nullptr;
}

const char* FindBytes(const char* data, size_t n, const char* needle) {
  size_t k = strlen(needle);
  for (size_t i = 0; i + k <= n; i++)
    if (memcmp(data + i, needle, k) == 0) return data + i;
  return nullptr;
}

bool StartsWith(const char* s, const char* prefix) {
  return strncmp(s, prefix, strlen(prefix)) == 0;
}

// Sends all of len bytes; false on failure. The duration is added to *elapsed.
bool SendAll(ServerConn* conn, const char* data, size_t len, int timeoutSecs,
             LPInterval* elapsed) {
  PRIntervalTime limit = PR_SecondsToInterval(static_cast<PRUint32>(timeoutSecs));
  while (len > 0) {
    LPInterval t0 = Now();
    PRInt32 n = PR_Send(conn->fd, data, static_cast<PRInt32>(std::min<size_t>(len, 1 << 20)), 0,
                        limit);
    *elapsed += Now() - t0;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// The Host header value of a connection: the name, with the port unless it is 80.
std::string HostHeader(const ServerConn* conn) {
  std::string h = conn->host;
  if (conn->port != 80) h += ":" + std::to_string(conn->port);
  return h;
}

void Append(char* out, size_t* len, const char* text, size_t n) {
  if (*len + n > LP_LINESIZE - 1) n = LP_LINESIZE - 1 - *len;
  memcpy(out + *len, text, n);
  *len += n;
  out[*len] = '\0';
}

void AppendText(char* out, size_t* len, const char* text) {
  if (text != nullptr) Append(out, len, text, strlen(text));
}

// A session id candidate: at least two letters or digits and nothing else.
bool AcceptSession(const std::string& candidate, LPRig* rig) {
  if (candidate.size() < 2) return false;
  for (unsigned char c : candidate)
    if (!isalnum(c)) return false;
  snprintf(rig->sessionId, sizeof rig->sessionId, "%s", candidate.c_str());
  return true;
}

void AddCalendarId(const std::string& id, LPRig* rig, int* calIdLen) {
  if (*calIdLen == 0) {
    snprintf(rig->calId, sizeof rig->calId, "%s", id.c_str());
    *calIdLen = static_cast<int>(strlen(rig->calId));
    return;
  }
  size_t have = strlen(rig->calId);
  snprintf(rig->calId + have, sizeof rig->calId - have, ";%s", id.c_str());
  *calIdLen = static_cast<int>(strlen(rig->calId));
}

// The text between the first open and the last close character of w ("" without both).
std::string Between(const std::string& w, char open, char close) {
  size_t a = w.find(open);
  size_t b = w.rfind(close);
  if (a == std::string::npos || b == std::string::npos || b <= a) return "";
  return w.substr(a + 1, b - a - 1);
}

std::string AfterColon(const std::string& w) {
  size_t a = w.find(':');
  return a == std::string::npos ? "" : w.substr(a + 1);
}

}  // namespace

extern "C" {

int initWCArgs(WCArgs* args) {
  memset(args, 0, sizeof *args);
  strcpy(args->contentType, "text/calendar");
  return 0;
}

int setWCArgsTarget(const char* text, WCArgs* args) {
  free(args->target);
  args->target = text != nullptr && *text != '\0' ? strdup(text) : nullptr;
  return 0;
}

int setWCArgsFile(const char* text, WCArgs* args) {
  free(args->file);
  args->file = nullptr;
  if (text == nullptr || *text == '\0') return 0;
  const char* semi = strchr(text, ';');
  if (semi == nullptr) {
    args->file = strdup(text);
    return 0;
  }
  args->file = strndup(text, static_cast<size_t>(semi - text));
  snprintf(args->contentType, sizeof args->contentType, "%s", semi + 1);
  return 0;
}

int ServerConnect(const char* host, int port, int timeoutSecs, ServerConn** conn,
                  LPInterval* elapsed) {
  *conn = nullptr;
  *elapsed = 0;
  char buffer[1024];
  PRHostEnt entry;
  if (host == nullptr || PR_GetHostByName(host, buffer, sizeof buffer, &entry) != PR_SUCCESS) {
    Out("Error: PR_GetHostByName failed\n");
    return -2;
  }
  PRNetAddr addr;
  bool found = false;
  for (PRIntn i = 0; (i = PR_EnumerateHostEnt(i, &entry, static_cast<PRUint16>(port), &addr)) > 0;)
    if (addr.raw.family == PR_AF_INET) {
      found = true;
      break;
    }
  if (!found) {
    Out("Error: PR_EnumerateHostEnt failed\n");
    return -3;
  }
  PRIntervalTime limit = PR_SecondsToInterval(static_cast<PRUint32>(timeoutSecs));
  PRFileDesc* fd = nullptr;
  for (int attempt = 0; attempt < 2; attempt++) {
    if (attempt == 1) {
      PR_Sleep(PR_SecondsToInterval(30));
      PR_Close(fd);
    }
    fd = PR_NewTCPSocket();
    if (fd == nullptr) return -5;
    LPInterval t0 = Now();
    PRStatus st = PR_Connect(fd, &addr, limit);
    *elapsed = Now() - t0;
    if (st == PR_SUCCESS) {
      auto* c = static_cast<ServerConn*>(calloc(1, sizeof(ServerConn)));
      if (c == nullptr) {
        PR_Close(fd);
        return -5;
      }
      c->fd = fd;
      snprintf(c->host, sizeof c->host, "%s", host);
      c->port = port;
      *conn = c;
      return 0;
    }
  }
  int error = PR_GetError();
  PR_Close(fd);
  Out("Error: Could not connect to %s port %d, error = %d\n", host, port, error);
  return -4;
}

int ServerClose(ServerConn* conn) {
  if (conn == nullptr) return 0;
  if (conn->fd != nullptr) PR_Close(conn->fd);
  free(conn);
  return 0;
}

int SendCommand(ServerConn* conn, const char* command, WCArgs* args, const char* extraHeader,
                int timeoutSecs, LPInterval* sendTime, int verbose) {
  *sendTime = 0;
  if (strncmp(command, "javascript", 9) == 0) return 0;
  const std::string boundary = LP_BOUNDARY;
  const std::string host = "Host: " + HostHeader(conn) + "\r\n";
  std::string req;
  if (gbUrl)
    req = "GET " + std::string(ThisRequest().urlPath) + " HTTP/1.1";
  else if (StartsWith(command, "http"))
    req = command;
  else
    req = std::string(args->post ? "POST " : "GET ") + command + " HTTP/1.1";
  req += "\r\n" + host;
  if (extraHeader != nullptr) req += std::string(extraHeader) + "\r\n";
  req += "Connection: Keep-Alive\r\n";

  long long declared = 0;   // multipart body length
  long long fileBytes = 0;  // bytes of the file that the declared length counts
  std::string disposition;
  bool upload = args->post && !args->formPost && !args->emptyUpload && args->file != nullptr;
  if (args->formPost) {
    const char* marker = args->shtml ? ".shtml?" : ".wcap?";
    const char* slash = strchr(command, '/');
    const char* end = strstr(command, marker);
    std::string path;
    if (slash != nullptr && end != nullptr && slash < end)
      path.assign(slash, static_cast<size_t>(end - slash) + strlen(marker) - 1);
    const char* q = strchr(command, '?');
    std::string body = q != nullptr ? q + 1 : (*command != '\0' ? command + 1 : "");
    req = "POST " + path + " HTTP/1.1\r\n" + host +
          "Content-type: application/x-www-form-urlencoded\r\n"
          "Content-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  } else if (args->post) {
    // The boundary lines of the body are "--" and the declared boundary.
    req += "Content-type: multipart/form-data; boundary=" + boundary.substr(2) + "\r\n";
    if (args->emptyUpload) {
      req += "Content-Length: " + std::to_string(boundary.size() + 4) + "\r\n\r\n" + boundary +
             "--\r\n";
    } else if (upload) {
      struct stat st{};
      if (stat(args->file, &st) == 0 && S_ISREG(st.st_mode)) fileBytes = st.st_size;
      disposition = std::string("Content-Disposition: form-data; name=\"Upload\"; filename=\"") +
                    args->file + "\"\r\n\r\n";
      declared = fileBytes + 2 * static_cast<long long>(boundary.size()) + 6 +
                 static_cast<long long>(disposition.size());
      req += "Content-Length: " + std::to_string(declared) + "\r\n\r\n" + boundary + "\r\n" +
             disposition;
    } else {
      req += "\r\n";
    }
  } else {
    req += "\r\n";
  }
  if (verbose) Out("Sending header: %s\n", MaskPasswords(req.c_str()).c_str());
  if (!SendAll(conn, req.data(), req.size(), timeoutSecs, sendTime)) {
    Out("Error: There was the send error %d\n", PR_GetError());
    return -1;
  }
  if (!upload) return 0;

  if (verbose) Out("Sending import of: \n");
  long long sent = static_cast<long long>(boundary.size() + 2 + disposition.size());
  FILE* f = fopen(args->file, "rb");
  if (f != nullptr) {
    char block[2048];
    long long left = fileBytes;  // never more than the declared length counts
    size_t n;
    while (left > 0 && (n = fread(block, 1, static_cast<size_t>(std::min<long long>(left, sizeof block)), f)) > 0) {
      if (!SendAll(conn, block, n, timeoutSecs, sendTime)) {
        fclose(f);
        Out("Error: There was the send error %d\n", PR_GetError());
        return -1;
      }
      if (verbose) Out("%.*s", static_cast<int>(n), block);
      sent += static_cast<long long>(n);
      left -= static_cast<long long>(n);
    }
    fclose(f);
  }
  std::string closing = boundary + "--\r\n";
  bool ok = SendAll(conn, closing.data(), closing.size(), timeoutSecs, sendTime);
  sent += static_cast<long long>(closing.size());
  char blanks[1024];
  memset(blanks, ' ', sizeof blanks);
  while (ok && sent < declared) {
    size_t n = static_cast<size_t>(std::min<long long>(declared - sent, sizeof blanks));
    ok = SendAll(conn, blanks, n, timeoutSecs, sendTime);
    sent += static_cast<long long>(n);
  }
  if (verbose) Out("\nCompleted sending of import\n");
  if (!ok) {
    Out("Error: There was the send error %d\n", PR_GetError());
    return -1;
  }
  return 0;
}

int DoCommand(const char* command, WCArgs* args, LPInterval* totalTime, LPRig* rig,
              ServerConn** conn) {
  *totalTime = 0;
  if (command == nullptr || *command == '\0') {
    Out("Error: A WCap command is required\n");
    return 2;
  }
  if (rig->host == nullptr || *rig->host == '\0') {
    Out("Error: A hostname is required\n");
    return 2;
  }
  if (gbUrl) {
    char host[256], port[32], path[512];
    if (ParseURL(command, host, sizeof host, port, sizeof port, path, sizeof path) != 0) return 2;
    setLPRigHost(host, rig);
    rig->port = ThisRequest().urlPort;
  }
  // A command with an unterminated variable is refused rather than sent cut short.
  char expanded[LP_LINESIZE];
  if (loadpilotshared_parseWcapCommand(command, expanded, rig) != 0) return 2;

  LPInterval total = 0;
  if (*conn != nullptr && !rig->keepAlive) {
    ServerClose(*conn);
    *conn = nullptr;
  }
  if (*conn == nullptr) {
    LPInterval t = 0;
    if (ServerConnect(rig->host, rig->port, rig->timeout, conn, &t) != 0) {
      Out("Error: Cannot connect to %s:%d\n", rig->host, rig->port);
      rig->connectErrors++;
      ServerClose(*conn);
      *conn = nullptr;
      return 3;
    }
    total += t;
  }
  LPInterval t = 0;
  if (SendCommand(*conn, expanded, args, args->target, rig->timeout, &t, rig->verbose) != 0) {
    rig->sendErrors++;
    ServerClose(*conn);
    *conn = nullptr;
    return 4;
  }
  total += t;

  ResponseBuffer rbuf;
  memset(&rbuf, 0, sizeof rbuf);
  int calIdLen = 0;
  char line[LP_LINESIZE];
  int rc;
  RequestState& rq = ThisRequest();
  do {
    LPInterval r = 0;
    rc = loadpilotshared_ReturnResponseLine(*conn, &rbuf, line, sizeof line, rig->timeout, &r);
    total += r;
    if (rig->verbose && !rq.gbDumpDone) Out("%s", MaskPasswords(line).c_str());
    if (strstr(line, "image/gif") != nullptr || strstr(line, "image/bmp") != nullptr ||
        strstr(line, "image/jpeg") != nullptr || strstr(line, "image/jpg") != nullptr)
      rq.gbImage = 1;
    if (!rq.gbDumpDone) loadpilotshared_parseResponseLine(line, rig, &calIdLen);
  } while (rc == 0);

  // A connection the server ended, or whose reply could not be read whole, is not
  // used for the next request.
  if (!rig->keepAlive || (*conn)->ended) {
    ServerClose(*conn);
    *conn = nullptr;
  }
  if (rc < 0) {
    rig->readErrors++;
    return 5;
  }
  *totalTime = total;
  return 0;
}

int loadpilotshared_ReturnResponseLine(ServerConn* conn, ResponseBuffer* rbuf, char* line,
                                       int lineSize, int timeoutSecs, LPInterval* recvTime) {
  *recvTime = 0;
  line[0] = '\0';
  if (lineSize < 2) return -1;
  const size_t room = static_cast<size_t>(lineSize) - 1;
  size_t len = 0;
  bool failed = false;
  bool haveLine = false;
  if (rbuf->unread > 0) {
    size_t unread = static_cast<size_t>(rbuf->unread);
    const char* nl = static_cast<const char*>(memchr(rbuf->pos, '\n', unread));
    size_t take = nl != nullptr ? static_cast<size_t>(nl - rbuf->pos) + 1 : unread;
    // A longer line is delivered in pieces.
    if (take > room) take = room;
    memcpy(line, rbuf->pos, take);
    len = take;
    rbuf->pos += take;
    rbuf->unread -= static_cast<int>(take);
    haveLine = nl != nullptr || len == room;
  }
  while (!haveLine && !rbuf->done) {
    LPInterval t0 = Now();
    PRInt32 n = PR_Recv(conn->fd, rbuf->data, kBlock, 0,
                        PR_SecondsToInterval(static_cast<PRUint32>(timeoutSecs)));
    *recvTime += Now() - t0;
    if (n < 0) {
      Out("There was an error from PR_Recv - %d\n", PR_GetError());
      rbuf->done = 1;
      conn->ended = 1;
      failed = true;
      break;
    }
    if (n == 0) {
      rbuf->done = 1;
      conn->ended = 1;
      break;
    }
    size_t got = static_cast<size_t>(n);
    if (rbuf->headerLength == 0) {
      // The header fields are looked for in every block until their end is in.
      const char* cl = FindCase(rbuf->data, got, "Content-length: ");
      if (cl != nullptr) {
        const char* digits = cl + strlen("Content-length: ");
        const char* crlf = FindBytes(digits, got - static_cast<size_t>(digits - rbuf->data), "\r\n");
        if (crlf != nullptr) rbuf->contentLength = atoi(std::string(digits, crlf).c_str());
      }
      const char* end = FindBytes(rbuf->data, got, "\r\n\r\n");
      if (end != nullptr) rbuf->headerLength = rbuf->total + static_cast<int>(end - rbuf->data) + 4;
    }
    rbuf->total += n;
    if (rbuf->headerLength > 0 && rbuf->total >= rbuf->headerLength + rbuf->contentLength)
      rbuf->done = 1;
    const char* nl = static_cast<const char*>(memchr(rbuf->data, '\n', got));
    if (nl == nullptr && !rbuf->done && len + got <= room) {
      memcpy(line + len, rbuf->data, got);
      len += got;
      continue;
    }
    size_t take = nl != nullptr ? static_cast<size_t>(nl - rbuf->data) + 1 : got;
    if (take > room - len) take = room - len;
    memcpy(line + len, rbuf->data, take);
    len += take;
    rbuf->pos = rbuf->data + take;
    rbuf->unread = static_cast<int>(got - take);
    haveLine = true;
  }
  line[len] = '\0';
  if (failed) return -1;
  RequestState& rq = ThisRequest();
  if (rq.gbBinary) {
    // The rest of the reply is dumped, not parsed.
    if (rbuf->unread > 0)
      DumpBinaryBuffer(reinterpret_cast<const unsigned char*>(rbuf->pos), rbuf->unread);
    rbuf->unread = 0;
    while (!rbuf->done) {
      PRInt32 n = PR_Recv(conn->fd, rbuf->data, kBlock, 0,
                          PR_SecondsToInterval(static_cast<PRUint32>(timeoutSecs)));
      if (n <= 0) {
        rbuf->done = 1;
        conn->ended = 1;
        break;
      }
      rbuf->total += n;
      if (rbuf->headerLength > 0 && rbuf->total >= rbuf->headerLength + rbuf->contentLength)
        rbuf->done = 1;
      DumpBinaryBuffer(reinterpret_cast<const unsigned char*>(rbuf->data), n);
    }
    rq.gbBinary = 0;
    rq.gbImage = 0;
    rq.gbDumpDone = 1;
    return 1;
  }
  return rbuf->done && rbuf->unread == 0 ? 1 : 0;
}

int loadpilotshared_parseResponseLine(const char* line, LPRig* rig, int* calIdLen) {
  if (rig == nullptr) rig = &gLPRig;
  if (line == nullptr) return 0;
  char first[LP_LINESIZE];
  if (parseArg(line, first, 1) != 0) return 0;
  const std::string w = first;
  const char* ws = first;
  bool accepted = false;
  if (w == "var") {
    char second[LP_LINESIZE];
    if (parseArg(line, second, 2) == 0) {
      std::string w2 = second;
      if (StartsWith(second, "id=") || StartsWith(second, "gID="))
        accepted = AcceptSession(Between(w2, '\'', '\''), rig);
      else if (StartsWith(second, "userid="))
        snprintf(rig->userId, sizeof rig->userId, "%s", Between(w2, '\'', '\'').c_str());
    }
  } else if (StartsWith(ws, "relativeCalID")) {
    AddCalendarId(Between(w, '"', '"'), rig, calIdLen);
  } else if (StartsWith(ws, "X-QDMB-WCAP-SESSION-ID:")) {
    accepted = AcceptSession(AfterColon(w), rig);
  } else if (StartsWith(ws, "X-QDMB-WCAP-USER-ID:")) {
    snprintf(rig->userId, sizeof rig->userId, "%s", AfterColon(w).c_str());
  } else if (StartsWith(ws, "X-QDMB-WCAP-CALENDAR-ID:")) {
    AddCalendarId(AfterColon(w), rig, calIdLen);
  } else if (StartsWith(ws, "<X-QDMB-WCAP-SESSION-ID>")) {
    accepted = AcceptSession(Between(w, '>', '<'), rig);
  } else if (StartsWith(ws, "<X-QDMB-WCAP-USER-ID>")) {
    snprintf(rig->userId, sizeof rig->userId, "%s", Between(w, '>', '<').c_str());
  } else if (StartsWith(ws, "<X-QDMB-WCAP-CALENDAR-ID>")) {
    AddCalendarId(Between(w, '>', '<'), rig, calIdLen);
  } else if (w == "Connection:" && ThisRequest().gbImage) {
    ThisRequest().gbBinary = 1;
  }
  if (accepted) return 0;

  static const char kGid[] = "var gID='";
  const char* gid = strstr(line, kGid);
  if (gid != nullptr) {
    if (gid > line && gid[-1] == ';') {
      const char* v = gid + strlen(kGid);
      const char* e = strchr(v, '\'');
      AcceptSession(e != nullptr ? std::string(v, e) : std::string(v), rig);
    }
    return 0;
  }
  const char* id = strstr(line, "id=");
  if (id != nullptr && id > line && (id[-1] == '?' || id[-1] == '&')) {
    const char* v = id + 3;
    const char* e = strchr(v, '&');
    std::string candidate = e != nullptr ? std::string(v, e) : std::string(v);
    if (!candidate.empty()) AcceptSession(candidate, rig);
  }
  return 0;
}

int loadpilotshared_parseWcapCommand(const char* command, char* out, LPRig* rig) {
  if (command == nullptr || out == nullptr) return 1;
  if (rig == nullptr) rig = &gLPRig;
  size_t len = 0;
  out[0] = '\0';
  for (const char* p = command; *p != '\0';) {
    if (*p != '$') {
      const char* next = strchr(p, '$');
      size_t n = next != nullptr ? static_cast<size_t>(next - p) : strlen(p);
      Append(out, &len, p, n);
      p += n;
      continue;
    }
    p++;                      // "$"
    if (*p != '\0') p++;      // normally "{"
    const char* close = strchr(p, '}');
    if (close == nullptr) {
      Out("ERROR: YOu have a non-terminated variable in your wcap command\n");
      return 1;
    }
    std::string name(p, static_cast<size_t>(std::min<ptrdiff_t>(close - p, LP_LINESIZE - 1)));
    p = close + 1;
    char value[LP_LINESIZE] = "";
    if (name == "RANDCALID") {
      setNewRandomCalID(rig, rig->calId);
      AppendText(out, &len, rig->calId);
    } else if (StartsWith(name.c_str(), "RAND(")) {
      const char* a = name.c_str() + 5;
      const char* comma = strchr(a, ',');
      int lo = atoi(a);
      int hi = comma != nullptr ? atoi(comma + 1) : 0;
      int span = 0;
      if (!RandomSpan(lo, hi, &span)) {
        Out("ERROR: bad range in the variable %s\n", name.c_str());
        return 1;
      }
      snprintf(value, sizeof value, "%d", span);
      AppendText(out, &len, value);
    } else if (StartsWith(name.c_str(), "UID(")) {
      AppendText(out, &len, loadpilotshared_getUID(rig, atoi(name.c_str() + 4)));
    } else if (StartsWith(name.c_str(), "USER(")) {
      AppendText(out, &len, loadpilotshared_getUser(rig, atoi(name.c_str() + 5)));
    } else if (name == "CALID") {
      AppendText(out, &len, rig->calId);
    } else if (name == "SESSIONID") {
      AppendText(out, &len, rig->sessionId);
    } else if (name == "USERID") {
      AppendText(out, &len, rig->userId);
    } else if (StartsWith(name.c_str(), "NOW")) {
      long offset = name[3] == '+' ? atol(name.c_str() + 4) : 0;
      cal_strgmtime(value, sizeof value, "%Y%m%dT%H%M%SZ", time(nullptr) + offset);
      AppendText(out, &len, value);
    } else {
      Out("ERROR: loadpilot doesn't recognize the variable %s\n", name.c_str());
    }
  }
  return 0;
}

int PrintTime(const char* label, LPInterval interval) {
  if (interval >= 1000000u)
    Out("The %s time is: %llu seconds\n", label,
        static_cast<unsigned long long>(interval / 1000000u));
  else if (interval >= 1000u)
    Out("The %s time is: %llu milliseconds\n", label,
        static_cast<unsigned long long>(interval / 1000u));
  else
    Out("The %s time is: %llu microseconds\n", label, static_cast<unsigned long long>(interval));
  return 0;
}

int JustTime(LPInterval interval) {
  if (interval >= 1000000u)
    Out("%llu seconds\n", static_cast<unsigned long long>(interval / 1000000u));
  else if (interval >= 1000u)
    Out("%llu milliseconds\n", static_cast<unsigned long long>(interval / 1000u));
  else
    Out("%llu microseconds\n", static_cast<unsigned long long>(interval));
  return 0;
}

int ParseURL(const char* url, char* host, int hostSize, char* port, int portSize, char* path,
             int pathSize) {
  if (url == nullptr || strncmp(url, "http", 4) != 0) {
    fprintf(stderr, "webget: the protocol must be http\n");
    return -1;
  }
  const char* p = url + 4;
  if (strncmp(p, "://", 3) != 0 || p[3] == '\0') {
    fprintf(stderr, "webget: malformed URL: %s\n", url);
    return -1;
  }
  p += 3;
  size_t hl = strcspn(p, ":/");
  if (hl > static_cast<size_t>(hostSize - 1)) {
    fprintf(stderr, "webget: host name too long\n");
    return -1;
  }
  memcpy(host, p, hl);
  host[hl] = '\0';
  p += hl;
  if (*p == ':') {
    p++;
    size_t pl = strcspn(p, "/");
    if (pl > static_cast<size_t>(portSize - 1)) {
      fprintf(stderr, "webget: port number too long\n");
      return -1;
    }
    memcpy(port, p, pl);
    port[pl] = '\0';
    p += pl;
  } else {
    snprintf(port, static_cast<size_t>(portSize), "80");
  }
  if (*p == '/') {
    if (strlen(p) > static_cast<size_t>(pathSize - 1)) {
      fprintf(stderr, "webget: file pathname too long\n");
      return -1;
    }
    snprintf(path, static_cast<size_t>(pathSize), "%s", p);
  } else {
    snprintf(path, static_cast<size_t>(pathSize), "/");
  }
  RequestState& rq = ThisRequest();
  snprintf(rq.urlHost, sizeof rq.urlHost, "%s", host);
  rq.urlPort = atoi(port);
  snprintf(rq.urlPath, sizeof rq.urlPath, "%s", path);
  return 0;
}

int DumpBinaryBuffer(const unsigned char* bytes, int length) {
  static const char kHex[] = "0123456789abcdef";
  char row[80];
  int k = 0;
  auto fresh = [&] {
    memset(row, ' ', 79);
    row[79] = '\0';
    k = 0;
  };
  fresh();
  for (int i = 0; i < length; i++) {
    unsigned char c = bytes[i];
    if (c == '\n' || c == '\r' || c == '\t') fresh();
    row[3 * k] = '.';
    row[3 * k + 1] = kHex[c >> 4];
    row[3 * k + 2] = kHex[c & 15];
    row[51 + k] = isprint(c) ? static_cast<char>(c) : '.';
    if (++k == 16) {
      Out("%s\n", row);
      fresh();
    }
  }
  if (k > 0) Out("%s\n", row);
  return 0;
}

}  // extern "C"
