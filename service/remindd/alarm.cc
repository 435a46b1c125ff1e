// An alarm notification: its parameters, the component rebuilt from its body, and the
// mail of the e-mail alarm it names.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "caldb.h"
#include "caldb_records.h"
#include "compcmp.h"
#include "qzlog.h"
#include "remindd.h"
#include "smtp.h"

extern "C" {

int remindd_SendEmailAlarm(const char* comptype, const char* aid, const char* body,
                           unsigned int length, const char* calid) {
  bool todo = comptype != nullptr && strcmp(comptype, "todo") == 0;
  CALDB_COMPONENT* comp = caldb_NewComponent(todo ? 1 : 0);
  if (comp == nullptr) return 0;
  const char* next = nullptr;
  caldb_DeserializeComponent(nullptr, comp, body, length, &next);
  if (comp->calid == nullptr && calid != nullptr) comp->calid = strdup(calid);
  qzlog(nullptr, QZLOG_DEBUG, "remindd_SendEmailAlarm - deserialized component\n");
  unsigned int count = comp->alarms != nullptr ? comp->alarms->count : 0;
  for (unsigned int i = 0; i < count; i++) {
    auto* alarm = static_cast<CALDB_VALARM*>(comp->alarms->elements[i]);
    if (alarm == nullptr) continue;
    qzlog(nullptr, QZLOG_DEBUG, "remindd_SendEmailAlarm - found alarm %s\n",
          alarm->alarmid != nullptr ? alarm->alarmid : "");
    if (alarm->alarmid == nullptr || aid == nullptr || strcmp(alarm->alarmid, aid) != 0) continue;
    int rc = 0;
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

int remindd_send(void*, const char* event_ref, const char* body, unsigned int length) {
  std::string text = event_ref != nullptr ? event_ref : "";
  avpl_t* list = avpl_load(text.data(), "&?", '=');
  if (list == nullptr) {
    qzlog(nullptr, QZLOG_WARNING, "No parameter found in %s", event_ref ? event_ref : "");
    return 1;
  }
  const char* aid = avpl_get_value(list, "aid");
  const char* comptype = avpl_get_value(list, "comptype");
  const char* calid = avpl_get_value(list, "calid");
  int rc = remindd_SendEmailAlarm(comptype, aid, body, length, calid);
  free(list);
  return rc;
}

}  // extern "C"
