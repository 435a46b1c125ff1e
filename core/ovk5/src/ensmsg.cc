// Change-notification messages: the topic with its query and the body.

#include "ovk5ens.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "ovk5.h"

namespace {

// Builds a message whose URL joins the topic with the encoded identifiers of what changed. Only a
// message about a component goes on to a body: a payload in the requested content type, or the
// serialized record when no type is given. If the URL or the serialized record fails, the partial
// message is freed and the result is null.
constexpr uint32_t kBodyBlock = 1024;

// Everything but the unreserved characters of URLs as %XX, so that no value can add
// or change a parameter of the topic.
std::string Encode(const char* value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char* p = value != nullptr ? value : ""; *p != '\0'; p++) {
    // Unsigned keeps both hex digits within 0 to 15 for bytes above 127: 0xC3 becomes %C3.
    auto ch = static_cast<unsigned char>(*p);
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
        ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    }
  }
  return out;
}

char* Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* Format(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char* text = nullptr;
  int n = vasprintf(&text, format, ap);
  va_end(ap);
  // After a failure vasprintf leaves text undefined, so it must not be handed on.
  return n < 0 ? nullptr : text;
}

char* Topic(const char* calid, const char* topic, const CALDB_COMPONENT* c, const CALDB_VALARM* alarm) {
  const std::string cal = Encode(calid);
  if (topic == nullptr) topic = "";
  if (c == nullptr) return Format("%s?calid=%s", topic, cal.c_str());
  const std::string uid = Encode(c->uid);
  const char* todo = c->type == CALDB_COMP_TODO ? "&comptype=todo" : "";
  const auto rid = static_cast<unsigned>(c->rid);
  if (alarm == nullptr)
    return Format("%s?calid=%s&uid=%s&rid=%u%s", topic, cal.c_str(), uid.c_str(), rid, todo);
  return Format("%s?calid=%s&uid=%s&rid=%u&aid=%s%s", topic, cal.c_str(), uid.c_str(), rid,
                Encode(alarm->alarmid).c_str(), todo);
}

}  // namespace

extern "C" caldb_ens_message* caldb_ens_NewMessage(const char* calid, const char* topic,
                                                   CALDB_COMPONENT* c, CALDB_VALARM* alarm,
                                                   const char* contenttype) {
  auto* m = static_cast<caldb_ens_message*>(calloc(1, sizeof(caldb_ens_message)));
  if (m == nullptr) return nullptr;
  m->url = Topic(calid, topic, c, alarm);
  if (m->url == nullptr) {
    caldb_ens_DeleteMessage(m);
    return nullptr;
  }
  // calloc left the body null and the length 0, and a calendar-level message stays that way.
  if (c == nullptr) return m;
  if (contenttype != nullptr) {
    caldb_ens_FormatPayload(m, calid, c, contenttype);
    return m;
  }
  m->body = static_cast<char*>(malloc(kBodyBlock));
  uint32_t length = 0;
  // The body's address is passed, so the serializer can replace the block; m->body holds the
  // current pointer.
  if (m->body == nullptr || ovk5_pvt_SerializeComponent(c, &m->body, kBodyBlock, &length) != 0) {
    caldb_ens_DeleteMessage(m);
    return nullptr;
  }
  m->length = length;
  return m;
}
