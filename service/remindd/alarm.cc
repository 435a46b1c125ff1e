// An alarm notification: its parameters name an alarm of the store (calendar, component
// uid, recurrence id, alarm id), and the alarm mailed is the one the store holds, with
// the recipients stored with it. Nothing of the notification's body is mailed: a
// notification only says which stored alarm is due.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "caldb.h"
#include "caldb_records.h"
#include "compcmp.h"
#include "qzlog.h"
#include "remindd.h"
#include "smtp.h"

namespace {

const char* Text(const char* s) { return s != nullptr ? s : ""; }

// A recurrence id as the store writes it into a notification (unsigned decimal).
bool ParseRid(const char* text, int32_t* out) {
  if (text == nullptr || *text == '\0') {
    *out = 0;
    return true;
  }
  char* end = nullptr;
  errno = 0;
  unsigned long value = strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || text[0] == '-' || value > 0xffffffffUL) return false;
  *out = static_cast<int32_t>(static_cast<uint32_t>(value));
  return true;
}

// Mails the e-mail alarm aid of the component (calid, uid, rid) as the store holds it.
// 0 mailed (or a non-e-mail alarm, nothing to mail), -1 no such stored alarm, else the
// mail layer's result.
int MailStoredAlarm(bool todo, const char* calid, const char* uid, int32_t rid,
                    const char* aid) {
  if (calid == nullptr || *calid == '\0' || uid == nullptr || *uid == '\0' || aid == nullptr ||
      *aid == '\0') {
    qzlog(nullptr, QZLOG_WARNING, "Alarm notification without calendar, uid or alarm id\n");
    return -1;
  }
  CALDB_CALPROPS* cal = nullptr;
  if (caldb_ReadCalProps(nullptr, calid, &cal) != 0 || cal == nullptr) {
    qzlog(nullptr, QZLOG_WARNING, "Alarm notification for calendar %s: no such calendar\n",
          calid);
    caldb_FreeCalProps(&cal);
    return -1;
  }
  CALDB_COMPONENT* comp = nullptr;
  int rc = caldb_ReadComponent(nullptr, cal, todo ? CALDB_COMP_TODO : CALDB_COMP_EVENT, uid, rid,
                               0, &comp);
  caldb_FreeCalProps(&cal);
  if (rc != 0 || comp == nullptr) {
    qzlog(nullptr, QZLOG_WARNING,
          "Alarm notification for %s of calendar %s: no such component in the store\n", uid,
          calid);
    caldb_FreeComponent(&comp);
    return -1;
  }
  if (comp->calid == nullptr) comp->calid = strdup(calid);
  qzlog(nullptr, QZLOG_DEBUG, "remindd_SendEmailAlarm - deserialized component\n");
  unsigned int count = comp->alarms != nullptr ? comp->alarms->count : 0;
  for (unsigned int i = 0; i < count; i++) {
    auto* alarm = static_cast<CALDB_VALARM*>(comp->alarms->elements[i]);
    if (alarm == nullptr) continue;
    qzlog(nullptr, QZLOG_DEBUG, "remindd_SendEmailAlarm - found alarm %s\n", Text(alarm->alarmid));
    if (alarm->alarmid == nullptr || strcmp(alarm->alarmid, aid) != 0) continue;
    rc = 0;
    if (alarm->action != CAL_ACTION_EMAIL) {
      qzlog(nullptr, QZLOG_DEBUG, "remindd_SendEmailAlarm - Ignore non email alarms\n");
    } else {
      qzlog(nullptr, QZLOG_DEBUG, "remindd_SendEmailAlarm - sending email alarm\n");
      rc = todo ? smtp_SendEmailToDoAlarm(reinterpret_cast<CALDB_VTODO*>(comp), alarm)
                : smtp_SendEmailAlarm(reinterpret_cast<CALDB_VEVENT*>(comp), alarm);
    }
    caldb_FreeComponent(&comp);
    return rc;
  }
  caldb_FreeComponent(&comp);
  qzlog(nullptr, QZLOG_WARNING, "Alarm not found in deserialized component\n");
  return -1;
}

bool IsTodo(const char* comptype) { return comptype != nullptr && strcmp(comptype, "todo") == 0; }

}  // namespace

extern "C" {

// The body names the component (its uid and recurrence id); the alarm mailed is the
// stored one of the calendar calid.
int remindd_SendEmailAlarm(const char* comptype, const char* aid, const char* body,
                           unsigned int length, const char* calid) {
  bool todo = IsTodo(comptype);
  CALDB_COMPONENT* comp = caldb_NewComponent(todo ? 1 : 0);
  if (comp == nullptr) return 0;
  const char* next = nullptr;
  if (body == nullptr ||
      caldb_DeserializeComponent(nullptr, comp, body, length, &next) != 0) {
    caldb_FreeComponent(&comp);
    qzlog(nullptr, QZLOG_WARNING, "Alarm notification whose body names no component\n");
    return -1;
  }
  std::string uid = Text(comp->uid);
  int32_t rid = comp->rid;
  caldb_FreeComponent(&comp);
  return MailStoredAlarm(todo, calid, uid.c_str(), rid, aid);
}

int remindd_send(void*, const char* event_ref, const char* body, unsigned int length) {
  (void)body;
  (void)length;
  std::string text = event_ref != nullptr ? event_ref : "";
  avpl_t* list = avpl_load(text.data(), "&?", '=');
  if (list == nullptr) {
    qzlog(nullptr, QZLOG_WARNING, "No parameter found in %s", event_ref ? event_ref : "");
    return 1;
  }
  int32_t rid = 0;
  int rc = -1;
  if (ParseRid(avpl_get_value(list, "rid"), &rid)) {
    rc = MailStoredAlarm(IsTodo(avpl_get_value(list, "comptype")), avpl_get_value(list, "calid"),
                         avpl_get_value(list, "uid"), rid, avpl_get_value(list, "aid"));
  } else {
    qzlog(nullptr, QZLOG_WARNING, "Alarm notification with a bad recurrence id\n");
  }
  free(list);
  return rc;
}

}  // extern "C"
