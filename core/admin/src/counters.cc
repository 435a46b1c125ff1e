// Listing the statistics registry: its summary, and the counters of chosen subsystems
// once or repeatedly.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "internal/context.h"
#include "perfcount.h"
#include "qzlog.h"
#include "torvo.h"
#include "zradm_counter.h"

namespace {

struct Subsystem {
  int bit;
  const char* word;
  const char* object;
};

const Subsystem kSubsystems[] = {
    {ZRADM_COUNTER_ALARM, "alarm", "alarmstat"},
    {ZRADM_COUNTER_AUTH, "auth", "authstat"},
    {ZRADM_COUNTER_DB, "db", "dbstat"},
    {ZRADM_COUNTER_DISK, "disk", "diskstat"},
    {ZRADM_COUNTER_GSE, "gse", "gsestat"},
    {ZRADM_COUNTER_HTTP, "http", "httpstat"},
    {ZRADM_COUNTER_RESPONSE, "response", "responsestat"},
    {ZRADM_COUNTER_SESS, "sess", "sessstat"},
    {ZRADM_COUNTER_WCAP, "wcap", "wcapstat"},
};

std::string Stamp(long seconds) {
  char buffer[64];
  time_t t = static_cast<time_t>(seconds);
  qzlog_gettimestamp(&t, buffer);
  return buffer;
}

// Releases what the listing opened.
struct Opened {
  counter_registry* registry = nullptr;
  std::vector<std::pair<const Subsystem*, counter_object*>> objects;
  ~Opened() {
    for (auto& o : objects) counterobject_close(o.second);
    if (registry != nullptr) counterreg_close(registry);
  }
};

}  // namespace

extern "C" {

OVK_EXPORT int zradm_counter_init(void) { return counterlib_init(); }

OVK_EXPORT char* zradm_counter_get_registry(void) {
  char* name = countermsg_getregistry();
  if (name == nullptr) return nullptr;
  char* copy = strdup(name);
  counterlib_freemem(name);
  return copy;
}

OVK_EXPORT int zradm_counter_list_registry(zradm_handle* z, const char* registry) {
  zradm_fprintf(z, z->out, "Listing registry %s\n", registry);
  Opened opened;
  int rc = counterreg_open(registry, 1, &opened.registry);
  if (rc != 0) {
    zradm_fprintf(z, z->err, "Unable to open registry %s, error = %d\n", registry, rc);
    return 0;
  }
  counter_registry_info info;
  rc = counterreg_getinfo(opened.registry, &info);
  if (rc != 0) {
    zradm_fprintf(z, z->err, "Unable to get information on registry %s, error = %d\n", registry,
                  rc);
    return 0;
  }
  // A directory without a counter object is no registry the daemons write (a wrong -r).
  if (info.numobjects == 0) {
    counterlib_freemem(info.objectnames);
    zradm_fprintf(z, z->err, "No subsystems in registry %s\n", registry);
    return 0;
  }
  zradm_fprintf(z, z->out, "numobjects = %u\n", info.numobjects);
  zradm_fprintf(z, z->out, "refcount = %u\n", info.refcount);
  zradm_fprintf(z, z->out, "created = %s\n", Stamp(info.created).c_str());
  zradm_fprintf(z, z->out, "modified = %s\n", Stamp(info.modified).c_str());
  if (info.objectnames != nullptr && info.objectnames[0] != nullptr) {
    zradm_fprintf(z, z->out, "valid subsystems:");
    for (int i = 0; info.objectnames[i] != nullptr; i++)
      for (const Subsystem& s : kSubsystems)
        if (strcmp(info.objectnames[i], s.object) == 0) zradm_fprintf(z, z->out, " %s", s.word);
  }
  zradm_fprintf(z, z->out, "\n");
  for (int i = 0; info.objectnames != nullptr && info.objectnames[i] != nullptr; i++)
    counterlib_freemem(info.objectnames[i]);
  counterlib_freemem(info.objectnames);
  return 1;
}

OVK_EXPORT int zradm_counter_list_counters(zradm_handle* z, const char* registry, int mask,
                                           int count, int delay) {
  Opened opened;
  int rc = counterreg_open(registry, 1, &opened.registry);
  if (rc != 0) {
    zradm_fprintf(z, z->err, "Unable to open registry %s, error = %d\n", registry, rc);
    return 0;
  }
  zradm_fprintf(z, z->out, "Opened registry %s\n", registry);
  for (const Subsystem& s : kSubsystems) {
    if ((mask & s.bit) == 0) continue;
    counter_object* object = nullptr;
    if (counterobject_open(registry, s.object, 1, &object) == 0) opened.objects.push_back({&s, object});
  }
  if (opened.objects.empty()) {
    zradm_fprintf(z, z->err, "No subsystems in registry %s\n", registry);
    return 0;
  }
  zradm_fprintf(z, z->out, "\nMonitor statistics for:");
  for (auto& o : opened.objects) zradm_fprintf(z, z->out, " %s", o.first->word);
  zradm_fprintf(z, z->out, "\n");
  const int iterations = count == 0 ? 1 : count < 0 ? 0 : count;
  for (int i = 0; i < iterations; i++) {
    zradm_fprintf(z, z->out, "\niteration %u at time %lu\n", static_cast<unsigned>(i),
                  static_cast<unsigned long>(time(nullptr)));
    for (auto& o : opened.objects) {
      zradm_fprintf(z, z->out, "  Listing statistics for %s subsystem\n", o.first->word);
      counter_getinobject(o.second, 0, z, zradm_counter_list_callback);
    }
    torvo_sleep(static_cast<unsigned int>(delay > 0 ? delay : 0));
  }
  return 1;
}

OVK_EXPORT int zradm_counter_list_callback(const char*, void* context, const char* object,
                                           const char* counter, int type, const void* value,
                                           unsigned int size) {
  auto* z = static_cast<zradm_handle*>(context);
  zradm_fprintf(z, z->out, "    %s.%s [%u bytes]: ", object, counter, size);
  long number = 0;
  if (size >= sizeof number) memcpy(&number, value, sizeof number);
  switch (type) {
    case -1: zradm_fprintf(z, z->out, "INVALID\n"); break;
    case 0:
    case 1:
    case 3: zradm_fprintf(z, z->out, "%lu\n", static_cast<unsigned long>(number)); break;
    case 2: zradm_fprintf(z, z->out, "%s\n", Stamp(number).c_str()); break;
    case 4:
    case 5:
    case 6: zradm_fprintf(z, z->out, "%s\n", static_cast<const char*>(value)); break;
    default: zradm_fprintf(z, z->out, "unknown type: %p\n", value); break;
  }
  return 0;
}

}  // extern "C"
