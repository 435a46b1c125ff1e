// Service logs: the default log and further handles, configured from logfile.* keys.
#include "callog.h"

#include <stdio.h>
#include <stdlib.h>

#include "array.h"
#include "config.h"
#include "internal/calhandles.h"

namespace {

struct Option {
  const char* name;  // logger option
  const char* key;   // configuration key
  const char* text;  // default, text
  int number;        // default, number (when text is NULL)
};

// Applied at opening and on every refresh, in this order.
const Option kOptions[] = {
    {"loglevel", "logfile.loglevel", "Notice", 0},
    {"logfacility", "logfile.logfacility", "General", 0},
    {"rollovertime", "logfile.rollovertime", nullptr, 86400},
    {"expirytime", "logfile.expirytime", nullptr, 604800},
    {"maxlogfilesize", "logfile.maxlogfilesize", nullptr, 2097152},
    {"maxlogfiles", "logfile.maxlogfiles", nullptr, 10},
    {"maxlogsize", "logfile.maxlogsize", nullptr, 20971520},
    {"minfreediskspace", "logfile.minfreediskspace", nullptr, 5242880},
    {"flushinterval", "logfile.flushinterval", nullptr, 60},
    {"buffersize", "logfile.buffersize", nullptr, 0},
};
constexpr size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];

int g_initialised = 0;
bool g_exit_hook = false;
array_t* g_handles = nullptr;

// Reads the option list from the default cache and hands it to the logger in one call.
void ApplyOptions(qzlog_handle* handle) {
  config_cache* cache = config_getdefaultcache();
  char defaults[kOptionCount][20];
  qzlog_option list[kOptionCount + 1];
  for (size_t i = 0; i < kOptionCount; i++) {
    const char* def = kOptions[i].text;
    if (def == nullptr) {
      snprintf(defaults[i], sizeof defaults[i], "%i", kOptions[i].number);
      def = defaults[i];
    }
    list[i].name = const_cast<char*>(kOptions[i].name);
    list[i].value = const_cast<char*>(config_get_string(cache, kOptions[i].key, def));
  }
  list[kOptionCount] = {nullptr, nullptr};
  qzlog_config(handle, list);
}

void Configure(qzlog_handle* handle, const char* logname, const char* processname) {
  const char* logdir = config_get_string(config_getdefaultcache(), "logfile.logdir", "logs");
  qzlog_option identity[] = {
      {const_cast<char*>("logdir"), const_cast<char*>(logdir)},
      {const_cast<char*>("servicename"), const_cast<char*>(logname)},
      {const_cast<char*>("processname"), const_cast<char*>(processname)},
      {nullptr, nullptr},
  };
  qzlog_config(handle, identity);
  ApplyOptions(handle);
}

}  // namespace

extern "C" {

OVK_EXPORT int callog_init(const char* logname, const char* processname, int echo_to_stderr) {
  if (g_initialised) return 0;
  g_initialised = 1;
  if (!g_exit_hook) {
    g_exit_hook = true;
    atexit(callog_uninit);
  }
  g_handles = array_new();
  Configure(nullptr, logname, processname);
  callog_stderr(echo_to_stderr);
  return 1;
}

OVK_EXPORT qzlog_handle* callog_open(const char* logname, const char* processname) {
  if (!g_initialised) {
    callog_init(logname, processname, 0);
    return nullptr;
  }
  qzlog_handle* handle = qzlog_open();
  if (handle == nullptr) return nullptr;
  array_append(g_handles, handle);
  Configure(handle, logname, processname);
  return handle;
}

OVK_EXPORT void callog_close(qzlog_handle* handle) {
  if (!g_initialised || handle == nullptr) return;
  int index = array_locate(g_handles, handle, ovk::toolbox::CompareHandles);
  if (index < 0) return;
  qzlog_close(handle);
  array_removeat(g_handles, static_cast<unsigned int>(index));
}

OVK_EXPORT void callog_config(qzlog_handle* handle, const char* option, const char* value) {
  qzlog_option list[] = {{const_cast<char*>(option), const_cast<char*>(value)},
                         {nullptr, nullptr}};
  qzlog_config(handle, list);
}

OVK_EXPORT void callog_refresh(void) {
  if (!g_initialised) return;
  for (unsigned int i = 0; i < array_count(g_handles); i++) {
    ApplyOptions(static_cast<qzlog_handle*>(array_elementat(g_handles, i)));
  }
  ApplyOptions(nullptr);
}

OVK_EXPORT void callog_refresh_choice(const void* all) {
  if (!g_initialised) return;
  if (all != nullptr) {
    callog_refresh();
  } else {
    ApplyOptions(nullptr);
  }
}

OVK_EXPORT void callog_stderr(int on) { qzlog_setoptions(on ? 0 : 1); }

OVK_EXPORT void callog_uninit(void) {
  if (!g_initialised) return;
  g_initialised = 0;
  for (unsigned int i = 0; i < array_count(g_handles); i++) {
    qzlog_close(static_cast<qzlog_handle*>(array_elementat(g_handles, i)));
  }
  array_delete(g_handles);
  g_handles = nullptr;
}

}  // extern "C"
