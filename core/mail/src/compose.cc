// The composition of one message from its template, sent over a session of its own.
#include <prmem.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "glossa.h"
#include "internal/connection.h"
#include "internal/icalview.h"
#include "internal/mailer.h"
#include "smtp.h"
#include "strarray.h"

namespace {

constexpr size_t kBodyBuffer = 4096;

struct FreeText {
  void operator()(char* p) const { free(p); }
};
using Text = std::unique_ptr<char, FreeText>;

struct ArrayGuard {
  array_t* a;
  ~ArrayGuard() { strarray_free_and_destroy(&a); }
};

struct ConnGuard {
  smtp_conn* conn = nullptr;
  ~ConnGuard() { smtp_CloseConnection(&conn); }
};

// Kinds whose body is an iCalendar object.
bool IsCalendarKind(int kind) {
  return kind >= SMTP_KIND_IMIPEVENTPUBLISH && kind <= SMTP_KIND_IMIPTODOCANCEL &&
         kind != SMTP_KIND_IMIPEVENTNOTIFICATION;
}

// The line that ends the calendar component opened at line begin ("BEGIN:VEVENT" or
// "BEGIN:VTODO"); 0 when begin opens none or nothing ends it.
unsigned int ComponentEnd(const array_t* tmpl, unsigned int begin) {
  const char* line = strarray_elementat(tmpl, begin);
  const char* end = nullptr;
  if (line != nullptr && strncmp(line, "BEGIN:VEVENT", 12) == 0) end = "END:VEVENT";
  if (line != nullptr && strncmp(line, "BEGIN:VTODO", 11) == 0) end = "END:VTODO";
  if (end == nullptr) return 0;
  for (unsigned int i = begin + 1; i < array_count(tmpl); ++i) {
    const char* l = strarray_elementat(tmpl, i);
    if (l != nullptr && strncmp(l, end, strlen(end)) == 0) return i;
  }
  return 0;
}

std::string Subject(const void* component, smtp_CompFormatter formatter, const array_t* tmpl) {
  const char* line = strarray_elementat(tmpl, 0);
  if (line == nullptr || formatter == nullptr) return std::string();
  char* text = nullptr;
  formatter(&text, line, component);
  std::string out = text != nullptr ? text : "";
  PR_Free(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

// Collected body text, written out at each header line and at the end.
class Body {
 public:
  Body() { text_.reserve(kBodyBuffer); }
  void Append(const char* text) {
    try {
      if (text_.size() + strlen(text) >= text_.capacity()) {
        text_.reserve(text_.capacity() + strlen(text) + kBodyBuffer);
      }
      text_ += text;
    } catch (const std::bad_alloc&) {
      smtp_Log(0, QZLOG_ERR, "realloc failed to reallocate %ld bytes\n",
               static_cast<long>(text_.capacity() + strlen(text) + kBodyBuffer));
    }
  }
  int Flush(smtp_conn* conn, const char* language) {
    if (text_.empty()) return 0;
    int rc = smtp_WriteMIMEEncoding(conn, language, text_.c_str());
    text_.clear();
    return rc;
  }

 private:
  std::string text_;
};

}  // namespace

extern "C" int smtp_SendEmail(const void* component, const CALDB_VALARM* alarm, int kind,
                              smtp_CompFormatter formatter, const char* language,
                              const char* sender, const array_t* recipients,
                              const char* content_type, const char* method,
                              const char* component_name) {
  SMTP_ENTER("smtp_SendEmail");
  if (component == nullptr) {
    return smtp_Log(SMTP_E_NOCOMPONENT, QZLOG_ERR, "smtp_SendEmail: no component\n");
  }
  ConnGuard session;
  int rc = smtp_InitiateMsg(&session.conn, sender, recipients);
  if (rc != 0) return rc;

  std::string lang = language != nullptr && language[0] != '\0' ? std::string(language)
                                                                : postman::MessageLanguage(nullptr);
  const char* found = lang.c_str();
  array_t* tmpl = nullptr;
  rc = smtp_GetMessageTypeFormatArray(&found, kind, &tmpl);
  if (rc != 0) return rc;
  if (found != lang.c_str()) lang = found;

  // iCalendar bodies are formatted from a copy whose texts cannot break their lines.
  const void* body_component = component;
  const bool cancel = kind == SMTP_KIND_IMIPEVENTCANCEL || kind == SMTP_KIND_IMIPTODOCANCEL;
  std::optional<postman::IcalView> view;
  if (IsCalendarKind(kind) && formatter == smtp_EventFormatter) {
    view.emplace(static_cast<const CALDB_VEVENT*>(component), cancel);
    body_component = view->get();
  } else if (IsCalendarKind(kind) && formatter == smtp_ToDoFormatter) {
    view.emplace(static_cast<const CALDB_VTODO*>(component), cancel);
    body_component = view->get();
  }

  std::string subject = Subject(component, formatter, tmpl);
  rc = smtp_EmitMessageTop(session.conn, lang.c_str(), sender, recipients, subject.c_str());
  if (rc != 0) return rc;

  const unsigned int lines = array_count(tmpl);
  const char* charset = "us-ascii";
  bool charset_set = false;
  const char* encoding = GLOSSA_InternetMessageContentTransferEncoding(lang.c_str(), nullptr, 1);
  for (unsigned int i = 1; i < lines; ++i) {
    char* raw = nullptr;
    int frc = smtp_FormatText(body_component, alarm, formatter, nullptr, lang.c_str(),
                              strarray_elementat(tmpl, i), &raw, 0);
    Text text(raw);
    if (frc != 0) {
      smtp_Log(0, QZLOG_ERR, "smtp_FormatText returned error: %d\n", frc);
      continue;
    }
    if (encoding != nullptr && strcasecmp(encoding, "7bit") == 0) {
      encoding = GLOSSA_InternetMessageContentTransferEncoding(lang.c_str(), text.get(), 1);
    }
    if (!charset_set && isusasciistring(text.get()) == 0) {
      charset = GLOSSA_InternetMessageCharset(lang.c_str(), text.get());
      charset_set = true;
    }
    if (charset_set && (encoding == nullptr || strcasecmp(encoding, "7bit") != 0)) break;
  }

  ArrayGuard boundaries{strarray_new()};
  Text boundary(smtp_Boundary());
  if (boundaries.a != nullptr && boundary != nullptr) strarray_append(boundaries.a, boundary.get());
  smtp_HeaderInfo info = {method, component_name, charset, encoding, content_type, 0, boundaries.a};

  Body body;
  // One template line formatted against c: 1 when it cannot be written.
  auto emit = [&](const void* c, const char* line) {
    char* raw = nullptr;
    int frc = smtp_FormatText(c, alarm, formatter, &info, lang.c_str(), line, &raw, 0);
    Text text(raw);
    if (frc != 0) {
      smtp_Log(0, QZLOG_ERR, "smtp_FormatText returned error: %d\n", frc);
      return 0;
    }
    if (text == nullptr || text.get()[0] == '\0') return 0;
    if (line[0] == '~' && line[1] == '~') {
      if (body.Flush(session.conn, lang.c_str()) != 0 || smtp_Write(session.conn, text.get()) != 0)
        return 1;
    } else {
      body.Append(text.get());
    }
    return 0;
  };
  const array_t* instances = view.has_value() ? postman::tInstances : nullptr;
  for (unsigned int i = 1; i < lines; ++i) {
    const char* line = strarray_elementat(tmpl, i);
    if (line == nullptr) continue;
    if (strstr(line, "method") != nullptr) {
      lang = "yi";
      info.charset = "UTF-8";
    }
    // With instances, the lines of the calendar component are written once for each.
    const unsigned int end = instances != nullptr ? ComponentEnd(tmpl, i) : 0;
    if (end == 0) {
      if (emit(body_component, line) != 0) {
        return smtp_Log(SMTP_E_DATA, QZLOG_ERR, "smtp_SendEmail: cannot write the message\n");
      }
      continue;
    }
    for (unsigned int k = 0; k < array_count(instances); ++k) {
      const void* instance = array_elementat(instances, k);
      std::optional<postman::IcalView> each;
      if (formatter == smtp_EventFormatter) {
        each.emplace(static_cast<const CALDB_VEVENT*>(instance), cancel);
      } else {
        each.emplace(static_cast<const CALDB_VTODO*>(instance), cancel);
      }
      for (unsigned int j = i; j <= end; ++j) {
        const char* l = strarray_elementat(tmpl, j);
        if (l != nullptr && emit(each->get(), l) != 0) {
          return smtp_Log(SMTP_E_DATA, QZLOG_ERR, "smtp_SendEmail: cannot write the message\n");
        }
      }
    }
    i = end;
  }
  if (body.Flush(session.conn, lang.c_str()) != 0) {
    return smtp_Log(SMTP_E_DATA, QZLOG_ERR, "smtp_SendEmail: cannot write the message\n");
  }
  return smtp_FinishMessage(&session.conn);
}
