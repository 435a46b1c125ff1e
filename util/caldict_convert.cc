// _CALDICT from and to query strings and argument vectors, and its CRC-32.
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "caldict.h"
#include "internal/caltext.h"

namespace {

using ovk::toolbox::CopyText;

// The reflected table of polynomial 0xEDB88320, built once at compile time.
constexpr std::array<uint32_t, 256> gen_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // One step per bit, lowest bit first. For n = 128, seven shifts bring the bit down to 1 and
    // the eighth step gives 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> crc_table = gen_table();

// A NULL name or value counts as empty text, so the name a with a NULL value gives "a=".
std::string Pair(const _CALDICT* d, int i) {
  const char* name = caldict_get_indexed_name(d, i);
  const char* value = static_cast<const char*>(caldict_get_indexed_value(d, i));
  return std::string(name != nullptr ? name : "") + "=" + (value != nullptr ? value : "");
}

}  // namespace

extern "C" _CALDICT* caldict_create_from_string(const char* text, char separator) {
  _CALDICT* d = caldict_create();
  if (d == nullptr || text == nullptr) return d;
  const char* pos = text;
  for (;;) {
    const char* eq = std::strchr(pos, '=');
    // After a trailing separator pos stands on the terminator, where no "=" is found, so "a=1&"
    // ends with one pair.
    if (eq == nullptr || eq == pos) break;
    // The search starts behind the first "=", so further ones belong to the value: "a=1=2" stores
    // "1=2". In "a=1&b&c=2" the second name is "b&c".
    const char* end = separator != '\0' ? std::strchr(eq + 1, separator) : nullptr;
    if (end == nullptr) end = eq + 1 + std::strlen(eq + 1);
    std::string name(pos, eq);
    char* value = CopyText(eq + 1, static_cast<size_t>(end - eq - 1));
    // The string form: a repeated name frees the value it replaces.
    if (value == nullptr || caldict_add_string(d, name.c_str(), value, 1) != 0) {
      caldict_delete_all(d, std::free);
      return nullptr;
    }
    // Without this test pos would move past the terminator.
    if (*end == '\0') break;
    pos = end + 1;
  }
  return d;
}

extern "C" _CALDICT* caldict_create_from_url(const char* url) {
  if (url == nullptr) return nullptr;
  const char* q = std::strchr(url, '?');
  if (q == nullptr) return nullptr;
  // Looking only behind the "?" finds the fragment that ends the query: "p?a=1#b=2" leaves "a=1".
  // Percent escapes stay as they are.
  const char* hash = std::strchr(q + 1, '#');
  std::string query = hash != nullptr ? std::string(q + 1, hash) : std::string(q + 1);
  return caldict_create_from_string(query.c_str(), '&');
}

extern "C" _CALDICT* caldict_create_from_argv(char** argv) {
  if (argv == nullptr || argv[0] == nullptr) return nullptr;
  _CALDICT* d = caldict_create();
  if (d == nullptr) return nullptr;
  for (char** p = argv; *p != nullptr; ++p) {
    const char* eq = std::strchr(*p, '=');
    if (eq == nullptr) continue;
    const char* v = eq + 1;
    while (*v == ' ' || *v == '\t') ++v;
    // An element such as "=x" is stored under an empty name, whereas caldict_create_from_string
    // stops there.
    std::string name(*p, static_cast<size_t>(eq - *p));
    char* value = CopyText(v, std::strlen(v));
    if (value == nullptr || caldict_add_string(d, name.c_str(), value, 1) != 0) {
      caldict_delete_all(d, std::free);
      return nullptr;
    }
  }
  return d;
}

extern "C" char* caldict_get_as_string(const _CALDICT* dict) {
  if (dict == nullptr || dict->count == 0) return nullptr;
  std::string s;
  for (int i = 0; i < dict->count; ++i) {
    if (i > 0) s += '&';
    // The text reads back into the same pairs only if no name contains "=" or "&" and no value
    // contains "&".
    s += Pair(dict, i);
  }
  return CopyText(s.c_str(), s.size());
}

extern "C" char** caldict_get_as_argv(const _CALDICT* dict) {
  if (dict == nullptr || dict->count == 0) return nullptr;
  // The extra zeroed slot is the terminator. Zeroed slots also let caldict_argv_destroy stop at
  // the first unfilled one when a copy fails halfway.
  auto** argv = static_cast<char**>(std::calloc(static_cast<size_t>(dict->count) + 1, sizeof(char*)));
  if (argv == nullptr) return nullptr;
  for (int i = 0; i < dict->count; ++i) {
    std::string pair = Pair(dict, i);
    argv[i] = CopyText(pair.c_str(), pair.size());
    if (argv[i] == nullptr) {
      caldict_argv_destroy(argv);
      std::free(argv);
      return nullptr;
    }
  }
  return argv;
}

extern "C" void caldict_argv_destroy(char** argv) {
  if (argv == nullptr) return;
  for (char** p = argv; *p != nullptr; ++p) {
    // Clearing the slot leaves an empty array, so a second call finds nothing to free.
    std::free(*p);
    *p = nullptr;
  }
}

extern "C" void caldict_get_CRC32_local(const char* text, uint32_t* crc_inout) {
  if (text == nullptr || crc_inout == nullptr) return;
  uint32_t c = *crc_inout;
  // The low byte of the register, mixed with the text byte, picks the table entry. Since the
  // register carries over, several texts can be fed in one after another.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    c = crc_table[(c ^ *p) & 0xff] ^ (c >> 8);
  *crc_inout = c;
}

extern "C" uint32_t caldict_get_CRC32(const _CALDICT* dict) {
  if (dict == nullptr || dict->count == 0) return 0;
  uint32_t crc = 0xFFFFFFFFu;
  // The order of the pairs counts, so the same pairs at other indexes generally give another
  // result. No boundary is mixed in: name "ab" with value "c" equals name "a" with value "bc".
  for (int i = 0; i < dict->count; ++i) {
    caldict_get_CRC32_local(caldict_get_indexed_name(dict, i), &crc);
    caldict_get_CRC32_local(static_cast<const char*>(caldict_get_indexed_value(dict, i)), &crc);
  }
  return crc ^ 0xFFFFFFFFu;
}
