// Request arguments for log lines, secrets left out.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "wireshared.h"

namespace {

// Joins request arguments into one log string and cuts the values whose names mark them as secret.
// access_loggable_args splits an argument at its first "=" and either drops the whole value or,
// for the three change lists, passes it to CutItems, which puts the same name test to each item.
bool Contains(const std::string& text, const char* word) {
  return strcasestr(text.c_str(), word) != nullptr;
}

bool IsSecretName(const std::string& name) {
  return Contains(name, "password") || Contains(name, "cred");
}

bool IsChangeList(const std::string& name) {
  return strcasecmp(name.c_str(), "add_attrs") == 0 ||
         strcasecmp(name.c_str(), "del_attrs") == 0 || strcasecmp(name.c_str(), "set_attrs") == 0;
}

// A change list with the value of every password item left out.
std::string CutItems(const std::string& list) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t end = list.find(':', start);
    std::string item = list.substr(start, end == std::string::npos ? end : end - start);
    size_t eq = item.find('=');
    // Erasing from eq + 1 keeps the "=", so "userPassword=x1" becomes "userPassword=".
    if (eq != std::string::npos && IsSecretName(item.substr(0, eq))) item.erase(eq + 1);
    out += item;
    if (end == std::string::npos) break;
    out += ':';
    start = end + 1;
  }
  return out;
}

}  // namespace

extern "C" char* access_loggable_args(char** args, int count) {
  std::string out;
  try {
    // A NULL entry ends the list before count is reached, and a NULL args gives an empty string.
    for (int i = 0; args != nullptr && i < count && args[i] != nullptr; i++) {
      if (i > 0) out += '&';
      std::string arg = args[i];
      size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        std::string name = arg.substr(0, eq);
        if (IsSecretName(name))
          arg.erase(eq + 1);
        else if (IsChangeList(name))
          arg = name + "=" + CutItems(arg.substr(eq + 1));
      }
      out += arg;
    }
  } catch (...) {
    // No exception may cross the extern "C" boundary, so running out of memory becomes NULL and
    // the partial text is dropped.
    return nullptr;
  }
  return strdup(out.c_str());
}
