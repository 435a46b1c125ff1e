// One template line into text: header codes, alarm lines and component lines.
#include <prmem.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "compfmt.h"
#include "glossa.h"
#include "internal/mailer.h"

namespace {

constexpr size_t kHeaderSize = 2048;
constexpr size_t kAlarmTextSize = 2040;

const char* HeaderValue(char code, const smtp_HeaderInfo* info, bool* known) {
  *known = true;
  if (info == nullptr) {
    *known = code == 'm' || code == 'c' || code == 's' || code == 'x' || code == 't' ||
             code == 'b' || code == 'N';
    return code == 'N' ? "\r\n" : nullptr;
  }
  switch (code) {
    case 'm':
      return info->method;
    case 'c':
      return info->component;
    case 's':
      return info->charset;
    case 'x':
      return info->encoding;
    case 't':
      return info->contenttype;
    case 'b':
      return info->boundaryindex >= 0 && info->boundaries != nullptr
                 ? static_cast<const char*>(array_elementat(
                       info->boundaries, static_cast<unsigned int>(info->boundaryindex)))
                 : nullptr;
    case 'N':
      return "\r\n";
    default:
      *known = false;
      return nullptr;
  }
}

char* EmptyText() { return static_cast<char*>(calloc(1, 1)); }

int OutOfMemory(char** result) {
  *result = nullptr;
  return smtp_Log(12, QZLOG_ERR, "smtp_FormatText: %s\n", strerror(ENOMEM));
}

// Copies text, or its body encoding when encode is set, into a new buffer of size
// bytes (of which the encoder may use room).
char* Finish(const char* language, const char* text, size_t size, size_t room, int encode) {
  char* out = static_cast<char*>(calloc(1, size));
  if (out == nullptr) return nullptr;
  if (encode == 0 || GLOSSA_UTF8ToInternetMessageBody(language, text, out, room, 1) < 0) {
    strncpy(out, text, size - 1);
  }
  return out;
}

}  // namespace

extern "C" {

int isusasciistring(const char* text) {
  SMTP_ENTER("isusasciistring");
  if (text == nullptr) return 1;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p >= 128) return 0;
  }
  return 1;
}

int strmime(char* out, size_t size, const char* text, const smtp_HeaderInfo* info) {
  SMTP_ENTER("strmime");
  if (out == nullptr || size == 0) return 12;
  out[0] = '\0';
  if (text == nullptr) return 0;
  size_t n = 0;
  auto put = [&](const char* s, size_t len) {
    size_t room = size - 1 - n;
    size_t take = len < room ? len : room;
    memcpy(out + n, s, take);
    n += take;
    return take == len;
  };
  bool fits = true;
  for (const char* p = text; *p != '\0' && fits; ++p) {
    if (*p != '%') {
      fits = put(p, 1);
      continue;
    }
    char code = *++p;
    if (code == '\0') break;
    bool known = false;
    const char* value = HeaderValue(code, info, &known);
    if (known) {
      if (value != nullptr) fits = put(value, strlen(value));
    } else {
      fits = put(&code, 1);
    }
  }
  out[n] = '\0';
  return fits ? 0 : 12;
}

int smtp_EventFormatter(char** text, const char* format, const void* event) {
  return cal_strveventCore(text, format, static_cast<const CALDB_VEVENT*>(event));
}

int smtp_ToDoFormatter(char** text, const char* format, const void* todo) {
  return cal_strvtodoCore(text, format, static_cast<const CALDB_VTODO*>(todo));
}

int smtp_FormatText(const void* component, const CALDB_VALARM* alarm, smtp_CompFormatter formatter,
                    const smtp_HeaderInfo* info, const char* language, const char* line,
                    char** result, int encode) {
  SMTP_ENTER("smtp_FormatText");
  if (result == nullptr) return 12;
  *result = nullptr;
  if (line == nullptr) line = "";

  if (line[0] == '~' && line[1] == '~') {
    char* out = static_cast<char*>(calloc(1, kHeaderSize));
    if (out == nullptr) return OutOfMemory(result);
    if (info != nullptr) {
      strmime(out, kHeaderSize, line + 2, info);
    } else {
      strncpy(out, line, kHeaderSize - 1);
    }
    *result = out;
    return 0;
  }

  if (line[0] == '~' && line[1] == '!') {
    char text[kAlarmTextSize];
    cal_strvalarm(text, sizeof text, line + 2, alarm);
    *result =
        text[0] != '\0' ? Finish(language, text, kHeaderSize, kHeaderSize, encode) : EmptyText();
    return *result != nullptr ? 0 : OutOfMemory(result);
  }

  char* text = nullptr;
  if (formatter != nullptr) formatter(&text, line, component);
  if (text == nullptr || text[0] == '\0') {
    PR_Free(text);
    *result = EmptyText();
    return *result != nullptr ? 0 : OutOfMemory(result);
  }
  int multiplier = GLOSSA_WorstCaseMultiplier(language, 1, 1);
  if (multiplier < 1) multiplier = 1;
  size_t size = strlen(text) * static_cast<size_t>(multiplier) + 11;
  *result = Finish(language, text, size, size - 10, encode);
  PR_Free(text);
  return *result != nullptr ? 0 : OutOfMemory(result);
}

}  // extern "C"
