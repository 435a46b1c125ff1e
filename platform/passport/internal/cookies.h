// The "<prefix>-<application>=value" pairs of a Cookie header.
#ifndef PASSPORT_INTERNAL_COOKIES_H
#define PASSPORT_INTERNAL_COOKIES_H

#include <string.h>

#include <string>

namespace passport {

// Calls visit(name, application, value) for each pair whose name is the prefix, "-"
// and a non-empty application, in header order, until visit answers false.
template <typename Visit>
void ForEachApplicationCookie(const char* header, const std::string& prefix, Visit visit) {
  const std::string lead = prefix + "-";
  for (const char* p = header; p != nullptr && *p != '\0';) {
    while (*p == ' ' || *p == '\t') ++p;
    const char* end = strchr(p, ';');
    std::string pair = end != nullptr ? std::string(p, end) : std::string(p);
    size_t eq = pair.find('=');
    if (eq != std::string::npos && eq > lead.size() && pair.compare(0, lead.size(), lead) == 0 &&
        !visit(pair.substr(0, eq), pair.substr(lead.size(), eq - lead.size()), pair.substr(eq + 1)))
      return;
    p = end != nullptr ? end + 1 : nullptr;
  }
}

}  // namespace passport

#endif
