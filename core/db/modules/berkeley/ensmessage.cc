// Change-notification messages: the topic with its query values and the body.

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "caldb.h"
#include "compcmp.h"
#include "config.h"
#include "dbnotify.h"
#include "serialize.h"

// What an edition compiled from this source may set in its names header: whether an
// alarm's topic may name the alarm's action, and how a component body is written.
#ifdef CDWP_EDITION_HEADER
#include CDWP_EDITION_HEADER
#endif
#ifndef CALDB_ENS_ALARM_ACTION
#define CALDB_ENS_ALARM_ACTION 1
#endif
#ifndef CALDB_ENS_SERIALIZE_BODY
#define CALDB_ENS_SERIALIZE_BODY(c, body, size, length) \
  caldb_pvt_SerializeComponent(c, body, size, length, CALDB_SERIALIZE_MODE_PLAIN)
#endif

namespace {

// Size of the first body buffer; it goes to the serialiser together with the address of the body
// pointer.
constexpr uint32_t kBodyBlock = 1024;

// A value for a notification URL: everything but the unreserved characters of URLs
// as %XX, so that no value can add or change a parameter.
std::string Encode(const char* value) {
  // Bytes outside the unreserved set become three characters: a space (0x20) gives "%20", and the
  // two UTF-8 bytes C3 A9 give "%C3%A9". A null value encodes as an empty string.
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char* p = value != nullptr ? value : ""; *p != '\0'; p++) {
    // Without the unsigned cast a byte of 0x80 or more could be negative, and the shift below
    // would index kHex out of range.
    unsigned char ch = static_cast<unsigned char>(*p);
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
// The result is a malloc'd string that the caller frees, or null when formatting failed; after a
// failure the contents of text are not relied on.
char* Format(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char* text = nullptr;
  int n = vasprintf(&text, format, ap);
  va_end(ap);
  return n < 0 ? nullptr : text;
}

char* Topic(const char* calid, const char* url, const CALDB_COMPONENT* c,
            const CALDB_VALARM* alarm) {
  const std::string cal = Encode(calid);
  const char* topic = url != nullptr ? url : "";
  if (c == nullptr) return Format("%s?calid=%s", topic, cal.c_str());
  const std::string uid = Encode(c->uid);
  const char* todo = c->type == CALDB_COMP_TODO ? "&comptype=todo" : "";
  // Printed unsigned, so a negative rid would appear as its wrapped 32-bit value: -1 as
  // 4294967295.
  const unsigned rid = static_cast<unsigned>(c->rid);
  if (alarm == nullptr)
    return Format("%s?calid=%s&uid=%s&rid=%u%s", topic, cal.c_str(), uid.c_str(), rid, todo);
#if CALDB_ENS_ALARM_ACTION
  // Looked up for each alarm message; the action is appended unless the switch is set to 0.
  if (config_get_switch(config_getdefaultcache(), "caldb.serveralarms.actions.all", 1) != 0) {
    char action[30] = "INVALID";
    comp_util_ActionToString(alarm->action, action, sizeof action);
    return Format("%s?calid=%s&uid=%s&rid=%u&aid=%s%s&action=%s", topic, cal.c_str(), uid.c_str(),
                  rid, Encode(alarm->alarmid).c_str(), todo, Encode(action).c_str());
  }
#endif
  return Format("%s?calid=%s&uid=%s&rid=%u&aid=%s%s", topic, cal.c_str(), uid.c_str(), rid,
                Encode(alarm->alarmid).c_str(), todo);
}

}  // namespace

extern "C" caldb_ens_message* caldb_ens_NewMessage(const char* calid, const char* url,
                                                   CALDB_COMPONENT* c, CALDB_VALARM* alarm,
                                                   const char* contenttype) {
  // Zeroed memory lets caldb_ens_DeleteMessage release a half-built message, since free() accepts
  // the null url and body.
  auto* m = static_cast<caldb_ens_message*>(calloc(1, sizeof(caldb_ens_message)));
  if (m == nullptr) return nullptr;
  m->url = Topic(calid, url, c, alarm);
  if (m->url == nullptr) {
    caldb_ens_DeleteMessage(m);
    return nullptr;
  }
  // A calendar message is its topic alone: the body stays null and the length 0, whatever the
  // content type.
  if (c == nullptr) return m;
  // A content type selects the rendered form, otherwise the serialised one below is used. The
  // renderer returns no result, so the message is handed out even if its body is still null.
  if (contenttype != nullptr) {
    caldb_ens_FormatPayload(m, calid, c, contenttype);
    return m;
  }
  m->body = static_cast<char*>(malloc(kBodyBlock));
  uint32_t length = 0;
  // Here a failure drops the whole message, topic included, and the caller gets null.
  if (m->body == nullptr || CALDB_ENS_SERIALIZE_BODY(c, &m->body, kBodyBlock, &length) != 0) {
    caldb_ens_DeleteMessage(m);
    return nullptr;
  }
  m->length = length;
  return m;
}
