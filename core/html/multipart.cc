// The arguments of a multipart/form-data body.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pageview.h"

namespace {

constexpr char kFieldMarker[] = "; name=\"";       // 8 characters
constexpr char kFileMarker[] = "; filename=\"";    // 12 characters

struct Scan {
  std::vector<std::pair<std::string, std::string>> fields;
  bool has_file = false;
  std::string file;
};

// Walks the parts of the body. A value starts after the blank line that ends its part's
// headers and ends before the "\r\n--" in front of the next boundary (or at the end).
Scan ScanBody(const char* body, const char* boundary) {
  Scan scan;
  if (body == nullptr || boundary == nullptr || boundary[0] == '\0') return scan;
  // The body is measured and searched as C text, so it must end in a NUL and is read only up to
  // the first one.
  const char* end = body + strlen(body);
  size_t blen = strlen(boundary);
  const char* pos = body;
  for (;;) {
    const char* part = strstr(pos, boundary);
    if (part == nullptr) break;
    const char* field = strstr(part, kFieldMarker);
    if (field == nullptr) break;
    const char* line_end = strchr(field, '\n');
    const char* file = strstr(field, kFileMarker);
    // A file name counts only when it is on the same header line as the field name. A match past
    // the line end belongs to a later part, and this part stays a plain field.
    bool is_file = file != nullptr && (line_end == nullptr || file < line_end);
    const char* name = is_file ? file + strlen(kFileMarker) : field + strlen(kFieldMarker);
    const char* quote = strchr(name, '"');
    if (quote == nullptr) break;
    const char* headers_end = strstr(quote, "\r\n\r\n");
    if (headers_end == nullptr) break;  // a truncated part
    const char* value = headers_end + 4;
    const char* next = strstr(value, boundary);
    // Steps back over "\r\n--". With boundary B and a body ending in "\r\n\r\n1\r\n--B--", next
    // points at B and next - 4 at the "\r" after the 1, so the value is "1".
    const char* value_end = next != nullptr ? next - 4 : end;
    // A boundary less than 4 bytes after the value's start would give a negative length, which
    // turns into a huge size_t in the string constructor.
    if (value_end < value) value_end = value;
    std::string text(value, static_cast<size_t>(value_end - value));
    if (is_file) {
      scan.has_file = true;
      scan.file = text;
    } else {
      scan.fields.emplace_back(std::string(name, static_cast<size_t>(quote - name)), text);
    }
    pos = next != nullptr ? next : end;
    if (next == nullptr || blen == 0) break;
  }
  return scan;
}

// An empty file gives NULL just as a missing one does; otherwise the caller gets a copy to free.
char* FileCopy(const Scan& scan) {
  return scan.has_file && !scan.file.empty() ? strdup(scan.file.c_str()) : nullptr;
}

}  // namespace

extern "C" {

void convertArguments(char* body, const char* boundary, char*** arguments, char** file_data) {
  Scan scan = ScanBody(body, boundary);
  // Set before arguments is looked at, so a caller can pass NULL there and still receive the file.
  if (file_data != nullptr) *file_data = FileCopy(scan);
  if (arguments == nullptr) return;
  // The one extra zeroed slot ends the list with NULL, even when there are no fields.
  auto** list = static_cast<char**>(calloc(scan.fields.size() + 1, sizeof(char*)));
  *arguments = list;
  if (list == nullptr) return;
  size_t n = 0;
  for (const auto& [name, value] : scan.fields) {
    std::string pair = name + "=" + value;
    list[n] = strdup(pair.c_str());
    // A failed copy does not advance n, so the next pair reuses the slot and no NULL cuts the list
    // short.
    if (list[n] != nullptr) ++n;
  }
}

void convertArgumentsReturnCaldict(char* body, char* boundary, _CALDICT** arguments,
                                   char** file_data) {
  Scan scan = ScanBody(body, boundary);
  if (file_data != nullptr) *file_data = FileCopy(scan);
  if (arguments == nullptr) return;
  *arguments = caldict_create();
  if (*arguments == nullptr) return;
  // Names are matched without regard to case: a later field replaces an earlier one.
  std::vector<std::pair<std::string, std::string>> unique;
  // The fields Name=1 and then name=2 leave one entry, Name=2: the first spelling and the last
  // value.
  for (const auto& field : scan.fields) {
    bool replaced = false;
    for (auto& u : unique)
      if (strcasecmp(u.first.c_str(), field.first.c_str()) == 0) {
        u.second = field.second;
        replaced = true;
      }
    if (!replaced) unique.push_back(field);
  }
  for (const auto& [name, value] : unique)
    caldict_add_string(*arguments, name.c_str(), strdup(value.c_str()), 1);
  caldict_sort(*arguments);
}

char* char_replace(char* text, int from, int to) {
  if (text == nullptr) return nullptr;
  // With to as 0 the loop still runs to the original end, because it steps past the zero it has
  // just written before testing again.
  for (char* p = text; *p != '\0'; ++p)
    if (*p == static_cast<char>(from)) *p = static_cast<char>(to);
  return text;
}

}  // extern "C"
