// One SMTP session: greeting, addressing, the top of the message and its end.
#include <prtime.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "glossa.h"
#include "internal/connection.h"
#include "smtp.h"
#include "strarray.h"

namespace {

using postman::gCalMailer;

constexpr size_t kReplySize = 1024;

// A filtered address cut at its first CR or LF; empty when there is none.
std::string EnvelopeAddress(const char* text) {
  char* filtered = smtp_FilterAddress(text);
  std::string out = filtered != nullptr ? filtered : "";
  free(filtered);
  return out.substr(0, out.find_first_of("\r\n"));
}

// The header form of text in language; the text itself when it cannot be encoded.
std::string HeaderText(const char* language, const std::string& text) {
  int multiplier = GLOSSA_WorstCaseMultiplier(language, 1, 0);
  if (multiplier < 1) multiplier = 1;
  std::string out(text.size() * static_cast<size_t>(multiplier) + 1, '\0');
  int n = GLOSSA_UTF8ToInternetMessageHeader(language, text.c_str(), out.data(), out.size(), 1);
  if (n < 0) return text;
  out.resize(static_cast<size_t>(n));
  return out;
}

// The first recipient is cut at its first white space, every later one at its first
// white space other than a blank.
std::string ToList(const array_t* recipients) {
  std::string out;
  bool first = true;
  for (unsigned int i = 0; i < array_count(recipients); ++i) {
    const char* r = strarray_elementat(recipients, i);
    if (r == nullptr) continue;
    size_t n = 0;
    while (r[n] != '\0' && !(isspace(static_cast<unsigned char>(r[n])) && (first || r[n] != ' ')))
      ++n;
    if (!first) out += ", ";
    out.append(r, n);
    first = false;
  }
  return out;
}

std::string DateText() {
  PRExplodedTime now;
  PR_ExplodeTime(PR_Now(), PR_GMTParameters, &now);
  char text[64] = {};
  PR_FormatTimeUSEnglish(text, sizeof text, "%a, %d %b %Y %H:%M:%S", &now);
  return text;
}

// A Message-ID (RFC 5322 3.6.4) unique to this message: the time, the process, a
// counter and random bits, at the host name the session greets with.
std::string MessageId(const smtp_conn* conn) {
  static std::atomic<uint64_t> counter{0};
  uint64_t random = 0;
  if (getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random))
    random = 0;
  std::string host = conn != nullptr ? conn->helo_name : std::string();
  bool usable = !host.empty();
  for (char c : host)
    usable = usable && (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-');
  if (!usable) host = "localhost";
  char id[160];
  snprintf(id, sizeof id, "<%" PRIx64 ".%lx.%" PRIx64 ".%016" PRIx64 "@%s>",
           static_cast<uint64_t>(PR_Now()), static_cast<long>(getpid()), ++counter, random,
           host.c_str());
  return id;
}

}  // namespace

extern "C" {

int smtp_InitiateMsg(smtp_conn** out, const char* sender, const array_t* recipients) {
  SMTP_ENTER("smtp_InitiateMsg");
  if (out == nullptr) return SMTP_E_CONNECT;
  *out = nullptr;
  if (gCalMailer.host == nullptr) {
    return smtp_Log(SMTP_E_NOHOST, QZLOG_ERR, "smtp_InitiateMsg: no SMTP host set\n");
  }
  if (array_count(recipients) == 0) {
    return smtp_Log(SMTP_E_NORECIPIENT, QZLOG_ERR, "smtp_InitiateMsg: no recipients\n");
  }
  smtp_conn* conn = nullptr;
  if (smtp_Connect(&conn) != 0) return SMTP_E_CONNECT;
  char reply[kReplySize];
  int code = smtp_ExpectResponse(220, conn, reply, sizeof reply);
  if (code != 0) {
    smtp_CloseConnection(&conn);
    return smtp_Log(SMTP_E_GREETING, QZLOG_ERR, "smtp_InitiateMsg: greeting was %d, not 220\n",
                    code);
  }
  int rc = smtp_AddressMsg(conn, sender, recipients);
  if (rc != 0) {
    smtp_CloseConnection(&conn);
    return rc;
  }
  *out = conn;
  return 0;
}

int smtp_AddressMsg(smtp_conn* conn, const char* sender, const array_t* recipients) {
  SMTP_ENTER("smtp_AddressMsg");
  char reply[kReplySize];
  std::string command = "HELO " + (conn != nullptr ? conn->helo_name : std::string()) + "\r\n";
  if (smtp_WriteExpect(command.c_str(), 250, conn, reply, sizeof reply) != 0) {
    return smtp_Log(SMTP_E_HELO, QZLOG_ERR, "smtp_AddressMsg: HELO negotiation failed\n");
  }
  command = "MAIL FROM:<" + EnvelopeAddress(sender) + ">\r\n";
  if (smtp_WriteExpect(command.c_str(), 250, conn, reply, sizeof reply) != 0) {
    return smtp_Log(SMTP_E_MAILFROM, QZLOG_ERR, "smtp_AddressMsg: MAIL FROM negotiation failed\n");
  }
  int accepted = 0;
  for (unsigned int i = 0; i < array_count(recipients); ++i) {
    char* filtered = smtp_FilterAddress(strarray_elementat(recipients, i));
    bool usable = filtered != nullptr && whiteSpace(filtered) == 0;
    free(filtered);
    if (!usable) continue;
    std::string address = EnvelopeAddress(strarray_elementat(recipients, i));
    if (address.empty()) continue;
    command = "RCPT TO:<" + address + ">\r\n";
    int code = smtp_WriteExpect(command.c_str(), 250, conn, reply, sizeof reply);
    if (code == 0) {
      ++accepted;
      continue;
    }
    smtp_Log(0, QZLOG_ERR, "smtp_AddressMsg: RCPT TO negotiation failed for pAddr=%s\n",
             address.c_str());
    // No reply at all: the session is gone, the other recipients would only wait.
    if (code == -1) break;
  }
  if (accepted == 0) {
    return smtp_Log(SMTP_E_NORECIPIENT, QZLOG_ERR,
                    "smtp_AddressMsg: no valid RCPT TO address accepted by server\n");
  }
  return 0;
}

int smtp_EmitMessageTop(smtp_conn* conn, const char* language, const char* sender,
                        const array_t* recipients, const char* subject) {
  SMTP_ENTER("smtp_EmitMessageTop");
  char reply[kReplySize];
  if (smtp_WriteExpect("DATA\r\n", 354, conn, reply, sizeof reply) != 0) {
    return smtp_Log(SMTP_E_DATA, QZLOG_ERR, "smtp_EmitMessageTop: DATA negotiation failed\n");
  }
  conn->in_data = true;
  conn->line_start = true;
  std::string top = "Date: " + HeaderText(language, DateText()) + " +0000\r\n";
  top += "Message-ID: " + MessageId(conn) + "\r\n";
  if (sender != nullptr) {
    top += "From: " + HeaderText(language, "<" + EnvelopeAddress(sender) + ">") + "\r\n";
  }
  top += "To: " + HeaderText(language, ToList(recipients)) + "\r\n";
  std::string line = subject != nullptr ? subject : "";
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  top += "Subject: " + HeaderText(language, line) + "\r\n";
  if (smtp_Write(conn, top.c_str()) != 0) {
    return smtp_Log(SMTP_E_DATA, QZLOG_ERR, "smtp_EmitMessageTop: cannot write the message\n");
  }
  return 0;
}

int smtp_FinishMessage(smtp_conn** conn) {
  SMTP_ENTER("smtp_FinishMessage");
  if (conn == nullptr || *conn == nullptr) return SMTP_E_DATA;
  char reply[kReplySize];
  (*conn)->in_data = false;
  int rc = 0;
  if (smtp_WriteExpect("\r\n.\r\n", 250, *conn, reply, sizeof reply) != 0) {
    rc = smtp_Log(SMTP_E_DATA, QZLOG_ERR, "smtp_FinishMessage: message data not accepted\n");
  } else if (smtp_WriteExpect("QUIT\r\n", 221, *conn, reply, sizeof reply) != 0) {
    rc = smtp_Log(SMTP_E_QUIT, QZLOG_ERR, "smtp_FinishMessage: QUIT not answered 221\n");
  }
  smtp_CloseConnection(conn);
  return rc;
}

char* smtp_ApplyMIMEEncoding(const char* language, const char* text) {
  SMTP_ENTER("smtp_ApplyMIMEEncoding");
  if (text == nullptr) return nullptr;
  int multiplier = GLOSSA_WorstCaseMultiplier(language, 1, 1);
  if (multiplier < 1) multiplier = 1;
  size_t size = strlen(text) * static_cast<size_t>(multiplier) + 1;
  char* out = static_cast<char*>(malloc(size));
  if (out == nullptr) return nullptr;
  if (GLOSSA_UTF8ToInternetMessageBody(language, text, out, size, 1) < 0) {
    memcpy(out, text, strlen(text) + 1);
  }
  return out;
}

int smtp_WriteMIMEEncoding(smtp_conn* conn, const char* language, const char* text) {
  SMTP_ENTER("smtp_WriteMIMEEncoding");
  char* encoded = smtp_ApplyMIMEEncoding(language, text);
  if (encoded == nullptr) return -1;
  int rc = smtp_Write(conn, encoded);
  free(encoded);
  return rc;
}

}  // extern "C"
