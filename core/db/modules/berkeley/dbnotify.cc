// Change notifications: building messages and what the component and calendar
// writes publish.

#include "dbnotify.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "caldb.h"
#include "calparser_comp.h"
#include "compcmp.h"
#include "compstore.h"
#include "config.h"
#include "serialize.h"

namespace {

DB_SUBSYSTEM* Rec(DB_SUBSYSTEM* r) { return r != nullptr ? r : gpCalDB; }

config_cache* Config() { return config_getdefaultcache(); }

// A value for a notification URL: everything but the unreserved characters of URLs
// as %XX, so that no value can add or change a parameter.
std::string Encode(const char* value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char* p = value != nullptr ? value : ""; *p != '\0'; p++) {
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
char* Format(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char* text = nullptr;
  int n = vasprintf(&text, format, ap);
  va_end(ap);
  return n < 0 ? nullptr : text;
}

}  // namespace

// ---- Messages -------------------------------------------------------------------------

extern "C" caldb_ens_message* caldb_ens_NewMessage(const char* calid, const char* url,
                                                   CALDB_COMPONENT* c, CALDB_VALARM* alarm,
                                                   const char* contenttype) {
  auto* m = static_cast<caldb_ens_message*>(calloc(1, sizeof(caldb_ens_message)));
  if (m == nullptr) return nullptr;
  const bool all_actions = config_get_switch(Config(), "caldb.serveralarms.actions.all", 1) != 0;
  const std::string cal = Encode(calid);
  const char* topic = url != nullptr ? url : "";
  if (c == nullptr) {
    m->url = Format("%s?calid=%s", topic, cal.c_str());
  } else {
    const std::string uid = Encode(c->uid);
    const char* todo = c->type == CALDB_COMP_TODO ? "&comptype=todo" : "";
    const unsigned rid = static_cast<unsigned>(c->rid);
    if (alarm == nullptr) {
      m->url = Format("%s?calid=%s&uid=%s&rid=%u%s", topic, cal.c_str(), uid.c_str(), rid, todo);
    } else if (all_actions) {
      char action[30] = "INVALID";
      comp_util_ActionToString(alarm->action, action, sizeof action);
      m->url = Format("%s?calid=%s&uid=%s&rid=%u&aid=%s%s&action=%s", topic, cal.c_str(),
                      uid.c_str(), rid, Encode(alarm->alarmid).c_str(), todo, Encode(action).c_str());
    } else {
      m->url = Format("%s?calid=%s&uid=%s&rid=%u&aid=%s%s", topic, cal.c_str(), uid.c_str(), rid,
                      Encode(alarm->alarmid).c_str(), todo);
    }
  }
  if (m->url == nullptr) {
    caldb_ens_DeleteMessage(m);
    return nullptr;
  }
  if (c == nullptr) return m;
  if (contenttype != nullptr) {
    caldb_ens_FormatPayload(m, calid, c, contenttype);
    return m;
  }
  m->body = static_cast<char*>(malloc(1024));
  uint32_t length = 0;
  if (m->body == nullptr ||
      caldb_pvt_SerializeComponent(c, &m->body, 1024, &length, CALDB_SERIALIZE_MODE_PLAIN) != 0) {
    caldb_ens_DeleteMessage(m);
    return nullptr;
  }
  m->length = length;
  return m;
}

// ---- What the writes publish --------------------------------------------------------------

namespace {

bool On(DB_SUBSYSTEM* r, int kind) { return r->abEnsMsg[kind] != 0; }

void Publish(DB_SUBSYSTEM* r, int kind, const char* calid, CALDB_COMPONENT* c, const char* who) {
  caldb_ens_message* m = nullptr;
  int rc = caldb_local_BuildEnsMessage(&m, r->apsEnsContentType[kind], r->apsEnsUrl[kind], calid, c);
  if (rc != 0) {
    caldb_Log(3, "%s: caldb_local_BuildEnsMessage returned %d\n", who, rc);
    return;
  }
  if (caldb_local_SendEnsMessage(r, m) != 0) caldb_ens_DeleteMessage(m);
}

}  // namespace

extern "C" void caldb_pvt_NotifyComponentWrite(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal,
                                               CALDB_COMPONENT* c, int existed, int raised) {
  r = Rec(r);
  if (r == nullptr || c == nullptr || !caldb_ens_Publishing(r)) return;
  if ((c->wire1 & CALDB_WIRE1_NOTIFY) == 0) return;
  if (c->type != CALDB_COMP_EVENT && c->type != CALDB_COMP_TODO) return;
  const bool todo = c->type == CALDB_COMP_TODO;
  const bool advanced =
      config_get_switch(Config(), "caldb.berkeleydb.ensmsg.advancedtopics", 0) != 0;
  int kind = -1;
  if (!existed || raised) {
    if (CALDB_COMPSTATE_METHOD(c->state) == CALDB_METHOD_CANCEL) return;
    kind = !existed ? (todo ? CALDB_ENS_CREATETODO : CALDB_ENS_CREATEEVENT)
                    : (todo ? CALDB_ENS_MODIFYTODO : CALDB_ENS_MODIFYEVENT);
  } else if (c->wire2 == CALDB_METHOD_REFRESH) {
    kind = advanced ? (todo ? CALDB_ENS_REFRESHTODO : CALDB_ENS_REFRESHEVENT)
                    : (todo ? CALDB_ENS_MODIFYTODO : CALDB_ENS_MODIFYEVENT);
  } else if (c->wire2 == CALDB_METHOD_REPLY) {
    kind = advanced ? (todo ? CALDB_ENS_REPLYTODO : CALDB_ENS_REPLYEVENT)
                    : (todo ? CALDB_ENS_MODIFYTODO : CALDB_ENS_MODIFYEVENT);
  }
  if (kind < 0 || !On(r, kind)) return;
  Publish(r, kind, cal != nullptr ? cal->calid : nullptr, c, "caldb_local_WriteComponent");
}

extern "C" int caldb_pvt_NotifyDeleteWanted(DB_SUBSYSTEM* r, int type) {
  r = Rec(r);
  if (r == nullptr) return 0;
  if (type == CALDB_COMP_EVENT) return On(r, CALDB_ENS_DELETEEVENT);
  if (type == CALDB_COMP_TODO) return On(r, CALDB_ENS_DELETETODO);
  return 0;
}

extern "C" void caldb_pvt_NotifyComponentDelete(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal,
                                                CALDB_COMPONENT* copy,
                                                const CALDB_COMPONENT* given) {
  r = Rec(r);
  if (r == nullptr || copy == nullptr || !caldb_ens_Publishing(r)) return;
  zrledger::PrepareDeleteNotice(copy, given);
  int kind = copy->type == CALDB_COMP_TODO ? CALDB_ENS_DELETETODO : CALDB_ENS_DELETEEVENT;
  Publish(r, kind, cal != nullptr ? cal->calid : nullptr, copy, "caldb_local_DeleteComponent");
}
