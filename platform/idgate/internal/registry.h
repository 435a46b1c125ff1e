// The token registry that every process of an instance shares: one file per token
// handle whose properties were set, so that a notice reaching any process finds them.
#pragma once

#include <time.h>

#include <map>
#include <string>
#include <vector>

namespace idgate {

struct Entry {
  std::string name;  // the file's name in the registry
  std::string id;
  std::string principal;
  time_t expires = 0;
  std::map<std::string, std::string> properties;
};

// Entries stay this long past their token's expiry, for late notices.
constexpr time_t kKeepAfterExpiry = 24 * 60 * 60;

// Creates the directory (mode 0700) unless it exists and drops entries kept too long;
// false when it is no directory we can use.
bool RegistryOpen(const std::string& dir, time_t now);

// A new entry name for a token of the id; false when no random bytes can be had.
bool RegistryName(const std::string& key, const std::string& id, time_t expires,
                  std::string* name);

// Writes (or replaces) the entry atomically.
bool RegistryWrite(const std::string& dir, const Entry& entry);

// Removes and returns the entries of the id (each one is taken by one process only),
// dropping on the way entries kept too long.
std::vector<Entry> RegistryTake(const std::string& dir, const std::string& key,
                                const std::string& id, time_t now);

}  // namespace idgate
