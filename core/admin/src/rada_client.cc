// The RADA client: one operation per object kind, each sending the context's fields to
// the administration daemon and printing the messages of its reply.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "calhttp.h"
#include "internal/context.h"
#include "iso8601.h"
#include "zradm.h"
#include "zradm_ldap.h"

namespace zradm {
namespace {

constexpr int kTimeoutSeconds = 30;
// A daemon that is down is reported after this long, not after the reply's time-out.
constexpr int kConnectSeconds = 3;
constexpr int kLineSize = 1024;
constexpr const char* kErrno = "<X-QDMB-WCAP-ERRNO>";

// The form encoding of a value: everything but letters, digits and "-._~" as "%XX", so
// that a value never adds or changes a field.
std::string Encode(const char* value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); *p != '\0'; ++p) {
    if (isalnum(*p) || *p == '-' || *p == '.' || *p == '_' || *p == '~') {
      out.push_back(static_cast<char>(*p));
    } else {
      out.push_back('%');
      out.push_back(kHex[*p >> 4]);
      out.push_back(kHex[*p & 15]);
    }
  }
  return out;
}

class Fields {
 public:
  void Add(const char* key, const char* value) {
    if (!text_.empty()) text_ += "&";
    text_ += std::string(key) + "=" + Encode(value);
  }
  void AddIf(const char* key, const char* value) {
    if (value != nullptr) Add(key, value);
  }
  // A value written as it is: a fixed word of this file.
  void AddLiteral(const char* key, const char* value) {
    if (!text_.empty()) text_ += "&";
    text_ += std::string(key) + "=" + value;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

struct Word {
  int code;
  const char* word;
};

const char* WordOf(const Word* table, size_t n, int code) {
  for (size_t i = 0; i < n; ++i)
    if (table[i].code == code) return table[i].word;
  return nullptr;
}

void Mode(Fields* f, const char* word) {
  if (word != nullptr) f->Add("mode", word);
}

void Aces(zradm_handle* z, Fields* f) {
  if (z->aces_empty == 1) {
    f->AddLiteral("aces", "\"\"");
  } else if (const char* aces = zradm_get_aces(z)) {
    f->Add("aces", aces);
  }
}

const char* YesNo(zradm_handle* z) { return z->dbook == 1 ? "yes" : "no"; }

// The request of every operation: target and credentials from the context, the
// credentials first in the body, then the fields.
int Request(zradm_handle* z, const char* path, const Fields& fields) {
  const char* host = nullptr;
  int port = 0;
  const char* admin = nullptr;
  const char* password = nullptr;
  if (!zradm_get_host_and_port(z, &host, nullptr, &port)) return 0;
  if (!zradm_get_admin_and_passwd(z, &admin, &password)) return 0;
  Fields body;
  body.Add("admin", admin);
  body.Add("cred", password);
  std::string text = body.text();
  if (!fields.text().empty()) text += "&" + fields.text();
  calhttp_conn* conn = nullptr;
  if (!zradm_connect(z, host, port, &conn, kConnectSeconds)) return 0;
  calhttp_SetGlobalTimeout(kTimeoutSeconds);
  int rc = zradm_rada_send(z, conn, path, text.c_str(), 1, nullptr);
  calhttp_Close(&conn);
  return rc;
}

bool StartsWith(const char* line, const char* prefix) {
  return strncasecmp(line, prefix, strlen(prefix)) == 0;
}

}  // namespace
}  // namespace zradm

using namespace zradm;

extern "C" {

int zradm_connect(zradm_handle* z, const char* host, int port, calhttp_conn** conn, int timeout) {
  calhttp_SetGlobalTimeout(timeout);
  if (z->verbose == 1 && z->quiet == 0) {
    calhttp_SetGlobalShowwait(1);
    zradm_fprintf(z, z->out, "Connecting to %s using port %d\n", host, port);
  }
  if (calhttp_Open(host, port, conn, nullptr) != 0) {
    zradm_fprintf(z, z->err, "Unable to connect to %s at port %d\n", host, port);
    return 0;
  }
  return 1;
}

// The credentials travel in the body of a POST, never in a URL, which logs and proxies
// keep. The reply is the RADA server's: the XML head, the messages of the command, the
// error-number element and the tail; the messages are the lines between the "<iCal"
// line and the error number.
int zradm_rada_send(zradm_handle* z, calhttp_conn* conn, const char* path, const char* fields,
                    int print, int* count) {
  const char* host = zradm_get_remote(z, 2);
  int port = zradm_get_ovk_port(z, 5);
  std::string body = fields != nullptr ? fields : "";
  std::string request = std::string("POST ") + path +
                        " HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
  if (calhttp_SendRaw(conn, request.c_str()) != 0) {
    zradm_fprintf(z, z->err, "Unable to send command to %s at port %d\n", host, port);
    return 0;
  }
  char line[kLineSize];
  bool inside = false;
  bool seen = false;
  bool first = true;
  int status = 0;
  int error = -1;
  while (calhttp_ReadGet(conn, line, sizeof line) == 0) {
    if (first) {
      first = false;
      // The status line: a path the daemon does not serve, or credentials it refuses,
      // is said as such instead of failing without a word.
      if (sscanf(line, "HTTP/%*d.%*d %d", &status) == 1 && (status == 403 || status == 404)) {
        zradm_fprintf(z, z->err, "The administration daemon at %s port %d does not take %s\n",
                      host, port, path);
        return 0;
      }
    }
    if (!inside) {
      inside = StartsWith(line, "<iCal ") || StartsWith(line, "<iCal>");
      continue;
    }
    char* end = strstr(line, kErrno);
    if (end != nullptr) {
      error = atoi(end + strlen(kErrno));
      *end = '\0';
    }
    if (line[0] != '\0') {
      seen = true;
      if (print == 1) zradm_verbose_fprintf(z, z->out, "%s", line);
      if (count != nullptr && line[0] != '\n') ++*count;
    }
    if (end != nullptr) break;
  }
  // Refused without a word of the command's own (the login, or a mode not taken).
  if (!seen && status == 401)
    zradm_fprintf(z, z->err, "The administration daemon at %s port %d refused %s\n", host, port,
                  path);
  return seen && error == 0 ? 1 : 0;
}

int zradm_rada_calendar(zradm_handle* z, int code) {
  Fields f;
  f.AddIf("calid", z->calid);
  f.AddIf("owner", z->owner);
  switch (code) {
    case ZRADM_RADA_CREATE:
      Mode(&f, "create");
      f.AddIf("charset", z->charset);
      f.AddIf("desc", z->description);
      f.Add("dbook", YesNo(z));
      Aces(z, &f);
      f.AddIf("email", z->email);
      f.AddIf("lang", z->langcode);
      f.AddIf("name", z->name);
      break;
    case ZRADM_RADA_DELETE: Mode(&f, "delete"); break;
    case ZRADM_RADA_DISABLE: Mode(&f, "disable"); break;
    case ZRADM_RADA_ENABLE:
      if (z->dbook_given == 1) f.Add("dbook", YesNo(z));
      Mode(&f, "enable");
      break;
    case ZRADM_RADA_LIST: Mode(&f, "list"); break;
    case ZRADM_RADA_MODIFY:
      Mode(&f, "modify");
      f.AddIf("charset", z->charset);
      f.AddIf("desc", z->description);
      if (z->dbook_given == 1) f.Add("dbook", YesNo(z));
      if (z->aces_given == 1) Aces(z, &f);
      f.AddIf("email", z->email);
      f.AddIf("lang", z->langcode);
      f.AddIf("name", z->name);
      break;
    case ZRADM_RADA_RESET: Mode(&f, "reset"); break;
    default: break;
  }
  return Request(z, "/calendar.rada", f);
}

int zradm_rada_component(zradm_handle* z, int code) {
  Fields f;
  f.AddIf("calid", z->calid);
  char date[32];
  if (z->endtime != 0 && cal_time_timet_to_date(z->endtime, date) == 0) f.Add("etime", date);
  if (z->starttime != 0 && cal_time_timet_to_date(z->starttime, date) == 0) f.Add("stime", date);
  if (z->comp_type == 1) f.Add("type", "event");
  if (z->comp_type == 2) f.Add("type", "todo");
  static const Word kWords[] = {{ZRADM_RADA_DELETE, "delete"}, {ZRADM_RADA_LIST, "list"}};
  Mode(&f, WordOf(kWords, 2, code));
  return Request(z, "/component.rada", f);
}

int zradm_rada_resource(zradm_handle* z, int code) {
  Fields f;
  f.AddIf("cn", zradm_get_cn_ldap(z));
  f.AddIf("domain", z->rada_domain);
  static const Word kWords[] = {{ZRADM_RADA_CREATE, "create"},   {ZRADM_RADA_DELETE, "delete"},
                                {ZRADM_RADA_DISABLE, "disable"}, {ZRADM_RADA_ENABLE, "enable"},
                                {ZRADM_RADA_LIST, "list"}};
  Mode(&f, WordOf(kWords, 5, code));
  if (code == ZRADM_RADA_CREATE) {
    f.AddIf("calid", z->calid);
    if (zradm_get_create_ldap(z) == 0) f.AddLiteral("withcn", "FALSE");
  }
  return Request(z, "/resource.rada", f);
}

int zradm_rada_service(zradm_handle* z, int code) {
  Fields f;
  f.AddIf("service", z->service);
  static const Word kWords[] = {
      {ZRADM_RADA_REFRESH, "refresh"}, {ZRADM_RADA_START, "start"}, {ZRADM_RADA_STOP, "stop"}};
  Mode(&f, WordOf(kWords, 3, code));
  return Request(z, "/service.rada", f);
}

int zradm_rada_session(zradm_handle* z, int code) {
  Fields f;
  f.AddIf("user", z->user_id);
  f.AddIf("domain", z->rada_domain);
  f.AddIf("addr", z->client_address);
  f.AddIf("sid", z->session_id);
  static const Word kWords[] = {{ZRADM_RADA_KILL, "kill"}, {ZRADM_RADA_LIST, "list"}};
  Mode(&f, WordOf(kWords, 2, code));
  return Request(z, "/session.rada", f);
}

int zradm_rada_user(zradm_handle* z, int code) {
  Fields f;
  f.AddIf("user", z->user_id);
  f.AddIf("domain", z->rada_domain);
  static const Word kWords[] = {{ZRADM_RADA_CHECK, "check"},   {ZRADM_RADA_CREATE, "create"},
                                {ZRADM_RADA_DELETE, "delete"}, {ZRADM_RADA_DISABLE, "disable"},
                                {ZRADM_RADA_ENABLE, "enable"}, {ZRADM_RADA_LIST, "list"},
                                {ZRADM_RADA_RESET, "reset"}};
  Mode(&f, WordOf(kWords, 7, code));
  if (code == ZRADM_RADA_CREATE) {
    f.AddIf("calid", z->calid);
    f.AddIf("gn", zradm_get_givenname_ldap(z));
    f.AddIf("sn", zradm_get_surname_ldap(z));
    f.AddIf("passwd", zradm_get_userpasswd_ldap(z));
    if (zradm_get_create_ldap(z) == 1) f.AddLiteral("withcn", "TRUE");
    if (zradm_get_schema_ldap(z) == 1) f.AddLiteral("schema", "POBBLE");
  }
  return Request(z, "/user.rada", f);
}

}  // extern "C"
