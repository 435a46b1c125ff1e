// Warning alarms: values mirrored in the "alarmstat" counters, the threshold test and
// the composition of a warning.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <mutex>
#include <string>

#include "calcounter.h"
#include "config.h"
#include "internal/overseer.h"
#include "monitors.h"
#include "qzlog.h"

namespace overseerd {
namespace {

constexpr const char* kObject = "alarmstat";
constexpr const char* kDefaultTemplate =
    "From: %s\nTo: %s\nSubject: ALARM: %s of \"%s\" is %u\n\n%s\n";
constexpr size_t kMaxBody = 2047;
constexpr size_t kMaxMessage = 3071;
constexpr size_t kMaxCounterName = 99;

// The counters, in the order of the instance's fields they mirror.
enum Counter {
  kLow,
  kHigh,
  kCurrent,
  kWarningState,
  kWarningSent,
  kOverThreshold,
  kTimeLastSet,
  kTimeLastWarning,
  kTimeReset,
  kTimeStateChanged,
  kCounters
};
const char* const kCounterNames[kCounters] = {"low",
                                               "high",
                                               "current",
                                               "warningstate",
                                               "countwarningsent",
                                               "countoverthreshold",
                                               "timelastset",
                                               "timelastwarning",
                                               "timereset",
                                               "timestatechanged"};

counter_object* alarmstat = nullptr;
counter_handle counters[kCounters] = {};

// The warning-mail settings; the refresh replaces them while monitors may compose.
std::mutex settings_lock;
msgalarm_settings settings = {};

config_cache* Cache() { return config_getdefaultcache(); }

char* Copy(const char* text) { return text != nullptr ? strdup(text) : nullptr; }

void FreeSettings() {
  free(settings.host);
  free(settings.rcpt);
  free(settings.sender);
  free(settings.tmpl);
  settings.host = settings.rcpt = settings.sender = settings.tmpl = nullptr;
}

void ReadSettings() {
  const char* local = config_get_string(Cache(), "local.hostname", nullptr);
  std::string postmaster =
      std::string("postmaster@") + (local != nullptr && *local != '\0' ? local : "localhost");
  FreeSettings();
  settings.host = config_get_stringcopy(Cache(), "alarm.msgalarmnoticehost", "localhost");
  settings.port = config_get_int(Cache(), "alarm.msgalarmnoticeport", 25);
  settings.rcpt = config_get_stringcopy(Cache(), "alarm.msgalarmnoticercpt", postmaster.c_str());
  settings.sender =
      config_get_stringcopy(Cache(), "alarm.msgalarmnoticesender", postmaster.c_str());
  settings.tmpl = config_get_stringcopy(Cache(), "alarm.msgalarmnoticetemplate", kDefaultTemplate);
}

std::string Key(const char* alarmid, const char* field) {
  return std::string("alarm.") + alarmid + "." + field;
}

const char* Direction(int direction) { return direction > 0 ? "over" : "below"; }

std::string TimeStamp(time_t t) {
  char buffer[64] = {};
  qzlog_gettimestamp(&t, buffer);
  return buffer;
}

std::string ValueText(const msgalarm_instance* a) {
  return a->down ? "down" : std::to_string(a->current);
}

void SetCounter(msgalarm_instance* a, Counter c, long value, const char* what) {
  int rc = counter_setint(a->counter, counters[c], value);
  if (rc != 0)
    qzlog(nullptr, QZLOG_ERR, "function=msgalarm_setvalue|alarmid=%s|instance=%s|%s: %d",
          a->alarmid, a->instance, what, rc);
}

int AddCounter(msgalarm_instance* a, Counter c, const char* what) {
  int rc = counter_addint(a->counter, counters[c], 1);
  if (rc != 0)
    qzlog(nullptr, QZLOG_ERR, "function=msgalarm_setvalue|alarmid=%s|instance=%s|%s: %d",
          a->alarmid, a->instance, what, rc);
  return rc;
}

// The template filled with the six values in their order. The template comes from the
// configuration: its conversions are replaced here, never handed to a printf, so a
// template with other or more conversions cannot read past the values. "%%" is "%";
// any other "%" stays as it is.
std::string FillTemplate(const char* tmpl, const std::string (&values)[6]) {
  std::string out;
  size_t next = 0;
  for (const char* p = tmpl; *p != '\0'; ++p) {
    if (*p != '%') {
      out.push_back(*p);
      continue;
    }
    char c = p[1];
    if (c == '%') {
      out.push_back('%');
      ++p;
    } else if ((c == 's' || c == 'u' || c == 'd') && next < 6) {
      out += values[next++];
      ++p;
    } else {
      out.push_back('%');
    }
  }
  return out;
}

std::string Body(const msgalarm_instance* a, const char* text) {
  const char* dir = config_get_string(Cache(), "local.instancedir", nullptr);
  char body[kMaxBody + 1];
  snprintf(body, sizeof body,
           "Server instance: %s\nAlarmid: %s\nInstance: %s\nDescription: %s\n"
           "Current measured value (%s): %s\nLowest recorded value: %d\n"
           "Highest recorded value: %d\nMonitoring interval: %u seconds\n"
           "Alarm condition is when %s threshold of %d\nNumber of times %s threshold: %u\n",
           dir != nullptr ? dir : "<failed to get instance location>", a->alarmid, a->instance,
           a->description != nullptr ? a->description : "", TimeStamp(a->timelastset).c_str(),
           ValueText(a).c_str(), a->low, a->high, a->statinterval, Direction(a->direction),
           a->threshold, Direction(a->direction), a->overthreshold);
  std::string out = body;
  if (text != nullptr && *text != '\0') out += text;
  if (out.size() > kMaxBody) out.resize(kMaxBody);
  return out;
}

// Composes the warning and hands it to the callback: 0 when the callback was called.
int SendWarning(msgalarm_instance* a, const char* text) {
  std::lock_guard<std::mutex> lock(settings_lock);
  if (settings.callback == nullptr) {
    qzlog(nullptr, QZLOG_ERR,
          "function=msgalarm_sendwarning|alarmid=%s|instance=%s|warning callback is not defined",
          a->alarmid, a->instance);
    return 1;
  }
  std::string value = ValueText(a);
  qzlog(nullptr, QZLOG_WARNING,
        "alarmid=%s|instance=%s|time=%s|value=%s|low=%d|high=%d|threshold(%s)=%d|count %s "
        "threshold=%u|warning sent=%u",
        a->alarmid, a->instance, TimeStamp(a->timelastset).c_str(), value.c_str(), a->low,
        a->high, Direction(a->direction), a->threshold, Direction(a->direction),
        a->overthreshold, a->warningsent);
  // The value as the template's unsigned number, or "down".
  std::string shown = a->down ? value : std::to_string(static_cast<unsigned>(a->current));
  const std::string values[6] = {settings.sender != nullptr ? settings.sender : "",
                                 settings.rcpt != nullptr ? settings.rcpt : "",
                                 a->description != nullptr ? a->description : "",
                                 a->instance,
                                 shown,
                                 Body(a, text)};
  std::string message = FillTemplate(settings.tmpl != nullptr ? settings.tmpl : kDefaultTemplate,
                                     values);
  if (message.size() > kMaxMessage) message.resize(kMaxMessage);
  std::string file = std::string(a->alarmid) + "_of_" + a->instance;
  settings.callback(settings.data, &settings, message.c_str(), file.c_str());
  return 0;
}

}  // namespace

int RecordMeasurement(msgalarm_instance* a, int value, const char* text, bool down) {
  if (a == nullptr) return 0;
  time_t now = time(nullptr);
  bool first = a->timelastset == 0;
  a->down = down ? 1 : 0;
  if (!down && (first || value != a->current)) {
    a->current = value;
    SetCounter(a, kCurrent, value, "unable to set current value");
    if (first || value < a->low) {
      a->low = value;
      SetCounter(a, kLow, value, "unable to set low value");
    }
    if (first || value > a->high) {
      a->high = value;
      SetCounter(a, kHigh, value, "unable to set high value");
    }
  }
  a->timelastset = now;
  SetCounter(a, kTimeLastSet, now, "unable to set timelastset");
  // An item that cannot be reached is in the warning state whatever its last value,
  // unless the alarm never warns.
  int over = down ? a->direction != 0
                  : (a->direction > 0 && value >= a->threshold) ||
                        (a->direction < 0 && value <= a->threshold);
  if (a->warningstate == 0 && over) {
    a->overthreshold++;
    AddCounter(a, kOverThreshold, "unable to set countoverthreshold");
  }
  if (over != a->warningstate) {
    a->warningstate = over;
    int rc = counter_setint(a->counter, counters[kWarningState], over);
    if (rc != 0) {
      qzlog(nullptr, QZLOG_ERR,
            "function=msgalarm_setvalue|alarmid=%s|instance=%s|unable to setwarningstate: %d",
            a->alarmid, a->instance, rc);
    } else {
      a->timestatechanged = now;
      SetCounter(a, kTimeStateChanged, now, "unable to timestatechanged");
    }
  }
  bool due = a->warningsent == 0 ||
             now - a->timelastwarning > static_cast<time_t>(a->warninginterval);
  if (over && due && SendWarning(a, text) == 0) {
    a->warningsent++;
    AddCounter(a, kWarningSent, "unable to countwarningsent");
    a->timelastwarning = now;
    SetCounter(a, kTimeLastWarning, now, "unable to timelastwarning");
  }
  return 0;
}

}  // namespace overseerd

using namespace overseerd;

extern "C" {

int msgalarmcounter_init(void) {
  int max = config_get_int(Cache(), "alarm.counters.maxinstances", 500);
  alarmstat = calcounter_createobject(kObject, max, 100);
  if (alarmstat == nullptr) return 1;
  for (int c = 0; c < kCounters; ++c)
    counters[c] = calcounter_getcounter(alarmstat, kCounterNames[c]);
  atexit(msgalarmcounter_exit);
  return 0;
}

void msgalarmcounter_exit(void) {
  if (alarmstat != nullptr) calcounter_deleteobject(alarmstat);
  alarmstat = nullptr;
}

int msgalarm_init(void* data, msgalarm_callback callback) {
  std::lock_guard<std::mutex> lock(settings_lock);
  ReadSettings();
  settings.callback = callback;
  settings.data = data;
  return 0;
}

int msgalarm_refresh(void) {
  std::lock_guard<std::mutex> lock(settings_lock);
  ReadSettings();
  return 0;
}

void msgalarm_exit(void) {
  std::lock_guard<std::mutex> lock(settings_lock);
  FreeSettings();
  settings.callback = nullptr;
  settings.data = nullptr;
}

int msgalarm_getalarmiddata(const char* alarmid, msgalarm_iddata** out) {
  *out = nullptr;
  auto* d = static_cast<msgalarm_iddata*>(calloc(1, sizeof(msgalarm_iddata)));
  if (d == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "Alarm: out of memory");
    return 1;
  }
  d->description =
      config_get_stringcopy(Cache(), Key(alarmid, "msgalarmdescription").c_str(), "no description");
  d->statinterval = static_cast<unsigned>(
      config_get_int(Cache(), Key(alarmid, "msgalarmstatinterval").c_str(), 14400));
  d->threshold = config_get_int(Cache(), Key(alarmid, "msgalarmthreshold").c_str(), 100);
  d->direction = config_get_int(Cache(), Key(alarmid, "msgalarmthresholddirection").c_str(), 1);
  d->warninginterval = static_cast<unsigned>(
      config_get_int(Cache(), Key(alarmid, "msgalarmwarninginterval").c_str(), 168) * 3600);
  *out = d;
  return 0;
}

void msgalarm_freealarmiddata(msgalarm_iddata* d) {
  if (d == nullptr) return;
  free(d->description);
  free(d);
}

msgalarm_instance* msgalarm_openinstance(const char* alarmid, const char* name) {
  auto* a = static_cast<msgalarm_instance*>(calloc(1, sizeof(msgalarm_instance)));
  if (a == nullptr || (a->alarmid = Copy(alarmid)) == nullptr ||
      (a->instance = Copy(name)) == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "Alarm: out of memory");
    msgalarm_closeinstance(a);
    return nullptr;
  }
  std::string counter = std::string(alarmid) + "_of_" + name;
  if (counter.size() > kMaxCounterName) counter.resize(kMaxCounterName);
  // Opened and closed by the instance itself: the counter layer would close what it
  // opened once more at exit.
  if (alarmstat == nullptr ||
      counterinstance_open(alarmstat, counter.c_str(), 0, &a->counter) != 0 ||
      a->counter == nullptr) {
    a->counter = nullptr;
    msgalarm_closeinstance(a);
    return nullptr;
  }
  msgalarm_refreshhandle(a);
  return a;
}

void msgalarm_closeinstance(msgalarm_instance* a) {
  if (a == nullptr) return;
  if (a->counter != nullptr) counterinstance_close(a->counter);
  free(a->alarmid);
  free(a->instance);
  free(a->description);
  free(a);
}

void msgalarm_refreshhandle(msgalarm_instance* a) {
  if (a == nullptr) return;
  long v[kCounters] = {};
  int failed = 0;
  for (int c = 0; c < kCounters; ++c)
    if (counter_getone(a->counter, counters[c], &v[c]) != 0) ++failed;
  a->low = static_cast<int>(v[kLow]);
  a->high = static_cast<int>(v[kHigh]);
  a->current = static_cast<int>(v[kCurrent]);
  a->warningstate = static_cast<int>(v[kWarningState]);
  a->warningsent = static_cast<unsigned>(v[kWarningSent]);
  a->overthreshold = static_cast<unsigned>(v[kOverThreshold]);
  a->timelastset = static_cast<time_t>(v[kTimeLastSet]);
  a->timereset = static_cast<time_t>(v[kTimeReset]);
  a->timelastwarning = static_cast<time_t>(v[kTimeLastWarning]);
  a->timestatechanged = static_cast<time_t>(v[kTimeStateChanged]);
  msgalarm_iddata* d = nullptr;
  if (msgalarm_getalarmiddata(a->alarmid, &d) == 0) {
    a->statinterval = d->statinterval;
    a->threshold = d->threshold;
    a->direction = d->direction;
    a->warninginterval = d->warninginterval;
    free(a->description);
    a->description = Copy(d->description);
    msgalarm_freealarmiddata(d);
  }
  if (failed != 0)
    qzlog(nullptr, QZLOG_ERR,
          "function=msgalarm_refreshhandle|alarmid=%s|instance=%s|unable to read some alarm data",
          a->alarmid, a->instance);
}

int msgalarm_setvalue(msgalarm_instance* a, int value, const char* text) {
  return RecordMeasurement(a, value, text, false);
}

int msgalarm_addvalue(msgalarm_instance* a, int difference, const char* text) {
  if (a == nullptr) return 0;
  return RecordMeasurement(a, a->current + difference, text, false);
}

int msgalarm_resetalarm(msgalarm_instance* a) {
  if (a == nullptr) return 0;
  time_t now = time(nullptr);
  a->warningsent = 0;
  a->overthreshold = 0;
  a->timereset = now;
  a->warningstate = 0;
  int failed = 0;
  failed += counter_setint(a->counter, counters[kWarningSent], 0) != 0;
  failed += counter_setint(a->counter, counters[kOverThreshold], 0) != 0;
  failed += counter_setint(a->counter, counters[kTimeReset], now) != 0;
  failed += counter_setint(a->counter, counters[kWarningState], 0) != 0;
  if (failed != 0)
    qzlog(nullptr, QZLOG_ERR,
          "function=msgalarm_reset|alarmid=%s|instance=%s|unable to reset some alarm data: %d",
          a->alarmid, a->instance, failed);
  return failed;
}

void msgalarm_deleteinstance(const char* alarmid, const char* name, counter_instance* counter) {
  std::string instance = std::string(alarmid) + "_of_" + name;
  if (instance.size() > kMaxCounterName) instance.resize(kMaxCounterName);
  calcounter_deleteinstance(alarmstat, counter, instance.c_str());
}

}  // extern "C"
