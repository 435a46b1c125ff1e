// Change-notification messages: the topic with its query and the body.

#include "ovk5ens.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "acstore.h"
#include "busytime.h"
#include "calemitter.h"
#include "compcmp.h"
#include "internal/records.h"
#include "prot.h"

namespace {

constexpr uint32_t kBodyBlock = 1024;

// Everything but the unreserved characters of URLs as %XX, so that no value can add
// or change a parameter of the topic.
std::string Encode(const char* value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char* p = value != nullptr ? value : ""; *p != '\0'; p++) {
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

extern "C" void caldb_ens_DeleteMessage(caldb_ens_message** message) {
  if (message == nullptr || *message == nullptr) return;
  free((*message)->url);
  free((*message)->body);
  free(*message);
  *message = nullptr;
}

extern "C" void caldb_ens_FormatPayload(caldb_ens_message* m, const char* calid,
                                        CALDB_COMPONENT* c, const char* contenttype) {
  if (m == nullptr || c == nullptr) return;
  if (c->calid == nullptr && calid != nullptr) c->calid = strdup(calid);
  auto* cal = static_cast<CALDB_CALPROPS*>(calloc(1, sizeof(CALDB_CALPROPS)));
  if (cal != nullptr && calid != nullptr) cal->calid = strdup(calid);
  cal_comparray* box = cal_comparray_new();
  ac_store* store = acstore_new(nullptr, calid, 0, nullptr, nullptr, nullptr, 0, nullptr);
  protstream* stream = prot_memory();
  array_t* errors = array_new();
  array_t* earlier = array_new();
  const bool event = ovk5::rec::IsEventType(c->type);
  if (box != nullptr && cal != nullptr && store != nullptr && stream != nullptr) {
    cal_comparray_insertCalProps(box, cal);
    cal = nullptr;
    if (event)
      cal_comparray_insertEvent(box, reinterpret_cast<CALDB_VEVENT*>(c));
    else
      cal_comparray_insertTodo(box, reinterpret_cast<CALDB_VTODO*>(c));
    cal_compfmt format;
    memset(&format, 0, sizeof format);
    cal_emit_SetupCompFmt(&format, 0, 0, store, "Africa/Casablanca", 1, 1, nullptr, 0, 0, 0, calid,
                          0, 1, 0, 0, 1, 1, 0, 0, 0, nullptr, 0, 0, 0, 2, 0);
    int rc = 0;
    cal_emit_Translate(box, errors, earlier, &format, nullptr, stream, &rc, contenttype, nullptr);
    prot_flush(stream);
    size_t n = 0;
    const char* bytes = prot_memory_bytes(stream, &n);
    free(m->body);
    m->body = static_cast<char*>(malloc(n + 1));
    m->length = 0;
    if (m->body != nullptr) {
      if (n > 0) memcpy(m->body, bytes, n);
      m->body[n] = '\0';
      m->length = static_cast<uint32_t>(n);
    }
    // The component is the caller's: out of the container before it is released.
    array_t* list = event ? box->events : box->todos;
    int at = array_locate(list, c, [](const void* a, const void* b) { return a == b ? 0 : 1; });
    if (at >= 0) array_removeat(list, static_cast<unsigned>(at));
  }
  cal_comparray_free_and_destroy(&box);
  caldb_FreeCalProps(&cal);
  if (store != nullptr) acstore_delete(store);
  if (stream != nullptr) prot_free(stream);
  array_delete(errors);
  array_delete(earlier);
}

extern "C" caldb_ens_message* caldb_ens_NewMessage(const char* calid, const char* topic,
                                                   CALDB_COMPONENT* c, CALDB_VALARM* alarm,
                                                   const char* contenttype) {
  auto* m = static_cast<caldb_ens_message*>(calloc(1, sizeof(caldb_ens_message)));
  if (m == nullptr) return nullptr;
  m->url = Topic(calid, topic, c, alarm);
  if (m->url == nullptr) {
    caldb_ens_DeleteMessage(&m);
    return nullptr;
  }
  if (c == nullptr) return m;
  if (contenttype != nullptr) {
    caldb_ens_FormatPayload(m, calid, c, contenttype);
    return m;
  }
  m->body = static_cast<char*>(malloc(kBodyBlock));
  uint32_t length = 0;
  if (m->body == nullptr || ovk5_pvt_SerializeComponent(c, &m->body, kBodyBlock, &length) != 0) {
    caldb_ens_DeleteMessage(&m);
    return nullptr;
  }
  m->length = length;
  return m;
}
