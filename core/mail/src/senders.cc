// The mailer state, the alarm and iMIP senders, sender addresses and the control
// lines of the test mail server.
#include <prsystem.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "config.h"
#include "internal/connection.h"
#include "smtp.h"

namespace postman {

Mailer gCalMailer;
thread_local const array_t* tInstances = nullptr;

}  // namespace postman

namespace {

using postman::gCalMailer;

constexpr uint16_t kNotificationFlag = 0x8000u;

std::string DefaultMaster() {
  char name[256] = {};
  if (PR_GetSystemInfo(PR_SI_HOSTNAME_UNTRUNCATED, name, sizeof name - 1) != PR_SUCCESS ||
      name[0] == '\0') {
    strcpy(name, "localhost");
  }
  return std::string("root@") + name;
}

void ReleaseState() {
  postman::Mailer& m = gCalMailer;
  free(m.master);
  m.master = nullptr;
  free(m.template_language);
  m.template_language = nullptr;
  free(m.host);
  m.host = nullptr;
  postman::ReleaseTemplates();
}

bool IsEvent(const CALDB_COMPONENT* c) {
  return c->type == CALDB_COMP_EVENT || c->type == CALDB_COMP_RECURRING_EVENT;
}

int SendAlarm(const char* name, const CALDB_COMPONENT* comp, const void* component,
              const CALDB_VALARM* alarm, int kind, smtp_CompFormatter formatter) {
  if (alarm == nullptr) return smtp_Log(SMTP_E_NOALARM, QZLOG_ERR, "%s: no alarm\n", name);
  if (alarm->action != 0) {
    return smtp_Log(SMTP_E_ALARMACTION, QZLOG_ERR, "%s: alarm action %d is not mailed\n", name,
                    alarm->action);
  }
  return smtp_SendEmail(component, alarm, kind, formatter,
                        comp != nullptr ? comp->language : nullptr, smtp_SelectFromAddress(comp),
                        alarm->recipients, "text/plain", nullptr, nullptr);
}

int SendImip(const CALDB_COMPONENT* comp, const void* component, int kind,
             smtp_CompFormatter formatter, const array_t* recipients, const char* method,
             const char* component_name) {
  return smtp_SendEmail(component, nullptr, kind, formatter,
                        comp != nullptr ? comp->language : nullptr, smtp_SelectFromAddress(comp),
                        recipients, "text/calendar", method, component_name);
}

int Control(const char* name, const std::string& command, size_t reply_size) {
  smtp_conn* conn = nullptr;
  if (smtp_Connect(&conn) != 0) return SMTP_E_CONNECT;
  std::string reply(reply_size, '\0');
  if (smtp_ExpectResponse(220, conn, reply.data(), reply.size()) != 0) {
    smtp_CloseConnection(&conn);
    return smtp_Log(SMTP_E_GREETING, QZLOG_ERR, "%s: greeting was not 220\n", name);
  }
  smtp_Write(conn, command.c_str());
  if (!conn->debug) {
    int code = 0;
    smtp_ReadResponseCode(conn, reply.data(), reply.size(), &code, nullptr);
  }
  smtp_CloseConnection(&conn);
  return 0;
}

}  // namespace

extern "C" {

int smtp_Init(void) {
  SMTP_ENTER("smtp_Init");
  postman::Mailer& m = gCalMailer;
  ReleaseState();
  config_cache* cache = config_getdefaultcache();
  m.port = config_get_int(cache, "caldb.smtpport", 25);
  m.master = config_get_stringcopy(cache, "caldb.calmaster", DefaultMaster().c_str());
  m.template_language = config_get_stringcopy(cache, "caldb.smtpmsgfmtdir", "en");
  int timeout = config_get_int(cache, "caldb.smtptimeout", postman::kDefaultTimeoutSeconds);
  m.timeout_seconds = timeout > 0 ? timeout : postman::kDefaultTimeoutSeconds;
  m.templates = caldict_create();
  m.last_code.store(-1);
  smtp_LoadTemplateArray(nullptr);
  if (m.template_language != nullptr) smtp_LoadTemplateArray(m.template_language);
  return 0;
}

int smtp_Exit(void) {
  SMTP_ENTER("smtp_Exit");
  ReleaseState();
  return 0;
}

int smtp_SetHost(const char* host) {
  SMTP_ENTER("smtp_SetHost");
  free(gCalMailer.host);
  gCalMailer.host = host != nullptr ? strdup(host) : nullptr;
  return gCalMailer.host != nullptr ? 0 : -1;
}

const char* smtp_GetHost(void) {
  SMTP_ENTER("smtp_GetHost");
  return gCalMailer.host;
}

int smtp_SetPort(int port) {
  SMTP_ENTER("smtp_SetPort");
  gCalMailer.port = port;
  return 0;
}

int smtp_SetDebug(int on) {
  SMTP_ENTER("smtp_SetDebug");
  gCalMailer.debug.store(on != 0 ? 1 : 0);
  return 0;
}

int smtp_GetDebug(void) {
  SMTP_ENTER("smtp_GetDebug");
  return gCalMailer.debug.load();
}

int smtp_GetLastResponseCode(void) {
  SMTP_ENTER("smtp_GetLastResponseCode");
  return gCalMailer.last_code.load();
}

int smtp_SendEmailAlarm(const CALDB_VEVENT* event, const CALDB_VALARM* alarm) {
  SMTP_ENTER("smtp_SendEmailAlarm");
  return SendAlarm("smtp_SendEmailAlarm", event != nullptr ? &event->comp : nullptr, event, alarm,
                   SMTP_KIND_EVENTREMINDER, smtp_EventFormatter);
}

int smtp_SendEmailToDoAlarm(const CALDB_VTODO* todo, const CALDB_VALARM* alarm) {
  SMTP_ENTER("smtp_SendEmailToDoAlarm");
  return SendAlarm("smtp_SendEmailToDoAlarm", todo != nullptr ? &todo->comp : nullptr, todo, alarm,
                   SMTP_KIND_TODOREMINDER, smtp_ToDoFormatter);
}

#define SMTP_EVENT_SENDER(name, kind, method)                                                    \
  int name(const CALDB_VEVENT* event, const array_t* recipients) {                               \
    SMTP_ENTER(#name);                                                                           \
    return SendImip(event != nullptr ? &event->comp : nullptr, event, kind, smtp_EventFormatter, \
                    recipients, method, "vevent");                                               \
  }
#define SMTP_TODO_SENDER(name, kind, method)                                                 \
  int name(const CALDB_VTODO* todo, const array_t* recipients) {                             \
    SMTP_ENTER(#name);                                                                       \
    return SendImip(todo != nullptr ? &todo->comp : nullptr, todo, kind, smtp_ToDoFormatter, \
                    recipients, method, "vtodo");                                            \
  }

SMTP_EVENT_SENDER(smtp_IMIP_PublishEvent, SMTP_KIND_IMIPEVENTPUBLISH, "PUBLISH")
SMTP_EVENT_SENDER(smtp_IMIP_ReplyEvent, SMTP_KIND_IMIPEVENTREPLY, "REPLY")
SMTP_EVENT_SENDER(smtp_IMIP_CancelEvent, SMTP_KIND_IMIPEVENTCANCEL, "CANCEL")
SMTP_TODO_SENDER(smtp_IMIP_PublishToDo, SMTP_KIND_IMIPTODOPUBLISH, "PUBLISH")
SMTP_TODO_SENDER(smtp_IMIP_RequestToDo, SMTP_KIND_IMIPTODOREQUEST, "REQUEST")
SMTP_TODO_SENDER(smtp_IMIP_ReplyToDo, SMTP_KIND_IMIPTODOREPLY, "REPLY")
SMTP_TODO_SENDER(smtp_IMIP_CancelToDo, SMTP_KIND_IMIPTODOCANCEL, "CANCEL")

int smtp_IMIP_RequestEvent(const CALDB_VEVENT* event, const array_t* recipients) {
  SMTP_ENTER("smtp_IMIP_RequestEvent");
  int kind = event != nullptr && (event->comp.flags2 & kNotificationFlag) != 0
                 ? SMTP_KIND_IMIPEVENTNOTIFICATION
                 : SMTP_KIND_IMIPEVENTREQUEST;
  return SendImip(event != nullptr ? &event->comp : nullptr, event, kind, smtp_EventFormatter,
                  recipients, "REQUEST", "vevent");
}

int smtp_IMIP_Method(const CALDB_COMPONENT* component, const array_t* recipients) {
  SMTP_ENTER("smtp_IMIP_Method");
  if (component == nullptr) {
    return smtp_Log(SMTP_E_NOCOMPONENT, QZLOG_ERR, "smtp_IMIP_Method: no component\n");
  }
  // Both records begin with the component head.
  const auto* event = reinterpret_cast<const CALDB_VEVENT*>(component);
  const auto* todo = reinterpret_cast<const CALDB_VTODO*>(component);
  const bool is_event = IsEvent(component);
  switch (CALDB_COMPSTATE_METHOD(component->state)) {
    case CALDB_METHOD_PUBLISH:
      return is_event ? smtp_IMIP_PublishEvent(event, recipients)
                      : smtp_IMIP_PublishToDo(todo, recipients);
    case CALDB_METHOD_REQUEST:
      return is_event ? smtp_IMIP_RequestEvent(event, recipients)
                      : smtp_IMIP_RequestToDo(todo, recipients);
    case CALDB_METHOD_REPLY:
      return is_event ? smtp_IMIP_ReplyEvent(event, recipients)
                      : smtp_IMIP_ReplyToDo(todo, recipients);
    case CALDB_METHOD_CANCEL:
    case CALDB_METHOD_REMOVE:
      return is_event ? smtp_IMIP_CancelEvent(event, recipients)
                      : smtp_IMIP_CancelToDo(todo, recipients);
    default:
      return smtp_Log(SMTP_E_NOTMAILED, QZLOG_ERR, "smtp_IMIP_Method: method %u is not mailed\n",
                      CALDB_COMPSTATE_METHOD(component->state));
  }
}

int smtp_IMIP_MethodInstances(const CALDB_COMPONENT* component, const array_t* instances,
                              const array_t* recipients) {
  SMTP_ENTER("smtp_IMIP_MethodInstances");
  for (unsigned int i = 0; i < array_count(instances); ++i) {
    if (array_elementat(instances, i) == nullptr) {
      return smtp_Log(SMTP_E_NOCOMPONENT, QZLOG_ERR,
                      "smtp_IMIP_MethodInstances: instance %u missing\n", i);
    }
  }
  struct Scope {
    explicit Scope(const array_t* list) { postman::tInstances = list; }
    ~Scope() { postman::tInstances = nullptr; }
  } scope(array_count(instances) > 0 ? instances : nullptr);
  return smtp_IMIP_Method(component, recipients);
}

const char* smtp_SelectFromAddress(const CALDB_COMPONENT* component) {
  SMTP_ENTER("smtp_SelectFromAddress");
  if (component != nullptr) {
    if (component->organizer != nullptr && component->organizer->sentby != nullptr)
      return component->organizer->sentby;
    if (component->orgemail != nullptr) return component->orgemail;
  }
  return gCalMailer.master;
}

const char* smtp_FilterAddressSpan(const char* text, size_t* length) {
  *length = 0;
  if (text == nullptr) return nullptr;
  const char* begin = text;
  const char* end = text + strlen(text);
  if (const char* at = strchr(text, '@')) {
    const char* p = at;
    while (p > text && p[-1] != ' ' && p[-1] != '<' && p[-1] != ':') --p;
    if (p == text && *p == '<') ++p;
    begin = p;
    if (const char* close = strchr(at, '>')) end = close;
  } else if (const char* open = strchr(text, '<')) {
    if (open[1] == '\0') return nullptr;
    begin = open + 1;
    if (const char* close = strchr(begin, '>')) end = close;
  } else if (const char* colon = strchr(text, ':')) {
    begin = colon + 1;
  }
  *length = static_cast<size_t>(end - begin);
  return begin;
}

char* smtp_FilterAddress(const char* text) {
  SMTP_ENTER("smtp_FilterAddress");
  size_t length = 0;
  const char* begin = smtp_FilterAddressSpan(text, &length);
  return begin != nullptr ? strndup(begin, length) : nullptr;
}

int smtp_SetTServScript(const char* name) {
  SMTP_ENTER("smtp_SetTServScript");
  std::string script = name != nullptr ? name : "";
  script = script.substr(0, script.find_first_of("\r\n"));
  return Control("smtp_SetTServScript", "@@IMPORT@@" + script + "\r\n", 336);
}

int smtp_CloseTServ(void) {
  SMTP_ENTER("smtp_CloseTServ");
  return Control("smtp_CloseTServ", "@@SHUTDOWN@@\r\n", 80);
}

}  // extern "C"
