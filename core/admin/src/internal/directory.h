// Helpers shared by the directory operations of the administration library: guards
// for what the pool hands out, and search filters with their values escaped.
#pragma once

#include <ldap.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "internal/context.h"

namespace zradm {

// Filters are built in 1024-byte buffers: at most this many characters.
constexpr size_t kFilterMax = 1023;

struct Result {
  LDAPMessage* msg = nullptr;
  Result() = default;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result() {
    if (msg != nullptr) ldap_msgfree(msg);
  }
};

struct Dn {
  char* text = nullptr;
  Dn() = default;
  Dn(const Dn&) = delete;
  Dn& operator=(const Dn&) = delete;
  ~Dn() {
    if (text != nullptr) ldap_memfree(text);
  }
};

struct Values {
  char** list = nullptr;
  Values() = default;
  Values(const Values&) = delete;
  Values& operator=(const Values&) = delete;
  ~Values() {
    if (list != nullptr) ldap_value_free(list);
  }
  int count() const {
    int n = 0;
    while (list != nullptr && list[n] != nullptr) n++;
    return n;
  }
};

// The format with each %s replaced by the next value, escaped as an assertion value
// (RFC 4515). False when the filter would pass kFilterMax characters.
bool BuildFilter(std::string* out, const char* format, std::initializer_list<const char*> values);
// As BuildFilter, but "*" in the values stays a wildcard (list patterns).
bool BuildPattern(std::string* out, const char* format,
                  std::initializer_list<const char*> values);

// Replaces a context text field with a copy (NULL clears it).
void SetText(char** field, const char* value);

// Frees the context's search result and forgets its current entry.
void FreeSearch(zradm_handle* z);

// The calendar object class compared when an entry of the context's kind is read.
const char* CalendarClass(const zradm_handle* z);

// Puts value into the owner's list attribute in place of every value of match_id, or
// at its end; with write false only finds the owner. 1, or 0 after the message.
int PutInList(zradm_handle* z, const char* owner, const char* attribute,
              const std::string& match_id, const std::string& value, bool write);

// A modification request under construction: records with their value lists, kept
// alive for the one send.
class ModList {
 public:
  void Add(int op, const char* attribute, std::vector<std::string> values);
  void AddNoValues(int op, const char* attribute);
  bool empty() const { return records_.empty(); }
  LDAPMod** get();

 private:
  struct Record {
    int op;
    std::string attribute;
    std::vector<std::string> values;
    bool has_values;
  };
  std::vector<Record> records_;
  std::vector<std::vector<char*>> value_ptrs_;
  std::vector<LDAPMod> mods_;
  std::vector<LDAPMod*> ptrs_;
};

}  // namespace zradm
