// The store benchmarks' own home: a fresh directory with the store's plug-in in it, and
// the settings cache the store reads.
#ifndef OVK_BENCH_BENCH_STORE_H
#define OVK_BENCH_BENCH_STORE_H

#include <stdlib.h>
#include <string.h>

#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "caldb.h"
#include "config.h"
#include "zrapi.h"

namespace bench {

// Empties dir and puts the plug-in (ZRLEDGER_MODULE) in dir/plugins; false when that
// failed.
inline bool FreshStoreDir(const std::string& dir) {
  std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "/plugins'";
  if (system(cmd.c_str()) != 0) return false;
  cmd = "cp '" ZRLEDGER_MODULE "' '" + dir + "/plugins/zrledger.so'";
  return system(cmd.c_str()) == 0;
}

// Sets one value of a settings cache.
inline void Set(config_cache* cache, const char* key, const std::string& value) {
  char* values[] = {const_cast<char*>(value.c_str()), nullptr};
  config_set_values(cache, key, values, 0, 0);
}

// Loads the store's plug-in from dir/plugins with the default settings cache; false
// (and a line on stderr) when it did not load.
inline bool LoadStore(const std::string& dir) {
  if (zrapi_init((dir + "/plugins").c_str()) == 0 && zrapi_load_plugins(1) == 0 &&
      check_db() == 1)
    return true;
  fprintf(stderr, "the store plug-in did not load\n");
  return false;
}

// The numbers of a comma-separated list ("10000,100000").
inline std::vector<int> Numbers(char* list) {
  std::vector<int> out;
  for (char* p = strtok(list, ","); p != nullptr; p = strtok(nullptr, ",")) out.push_back(atoi(p));
  return out;
}

// A generated event's organizer and one to five attendees of a pool of 500, each with
// the role given (none when NULL).
inline void AddPeople(CALDB_COMPONENT* c, std::mt19937& rng, const char* role) {
  c->organizer = caldb_NewOrganizer();
  c->organizer->caladdress = strdup("mailto:organizer@example.com");
  c->organizer->cn = strdup("Org Anizer");
  c->attendees = array_new();
  int n = 1 + static_cast<int>(rng() % 5);
  for (int k = 0; k < n; k++) {
    CALDB_ATTENDEE* a = caldb_NewAttendee();
    std::string who = "person" + std::to_string(rng() % 500);
    a->caladdress = strdup(("mailto:" + who + "@example.com").c_str());
    a->calid = strdup((who + "@example.com").c_str());
    a->cn = strdup(who.c_str());
    if (role != nullptr) a->role = strdup(role);
    array_append(c->attendees, a);
  }
}

}  // namespace bench

#endif
