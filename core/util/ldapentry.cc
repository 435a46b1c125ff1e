// The LDAP-entry cache's record: serialisation, array conversion, modifications and the
// filter test.
#include "internal/ldapentry.h"

#include <arpa/inet.h>
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <new>

#include "internal/cachedb.h"

namespace commonops::ldapentry {

namespace {

// Most significant byte first, whatever the host: 258 is stored as 00 00 01 02.
void PutU32(std::string* out, uint32_t v) {
  uint32_t net = htonl(v);
  out->append(reinterpret_cast<const char*>(&net), 4);
}

// No length is stored: the NUL alone ends a string, so an empty one still takes one byte.
void PutStr(std::string* out, const std::string& s) {
  out->append(s);
  out->push_back('\0');
}

// Compares exactly, case included, whereas Holds and Admits ignore case. The result indexes both
// names and values, which run in parallel; -1 means absent.
int Find(const Entry& e, const char* name) {
  for (size_t i = 0; i < e.names.size(); i++)
    if (e.names[i] == name) return static_cast<int>(i);
  return -1;
}

bool Contains(const std::vector<std::string>& list, const char* v) {
  for (const auto& s : list)
    if (s == v) return true;
  return false;
}

// A NULL array and an array holding only its terminator both give an empty list.
std::vector<std::string> ValuesOf(char** vals) {
  std::vector<std::string> out;
  for (char** p = vals; p != nullptr && *p != nullptr; p++) out.emplace_back(*p);
  return out;
}

// Allocated by strdup, so the result is released with free; NULL when memory runs out, which
// ToArrays checks.
char* Copy(const std::string& s) { return strdup(s.c_str()); }

// ---- Filters ------------------------------------------------------------------------

struct Test {
  // One equality test of a filter, its value already unescaped. A flat list of these is enough
  // because every test in it must hold.
  std::string attr;
  std::string value;
  bool negated;
};

// Gives -1 for the terminating NUL too, which keeps the escape decoding from reading past the end
// of the text.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Recursive descent over equality tests, their negations and "&" of them. Anything else makes
// Parse return false, and Admits then refuses to answer from the entry. The text is not copied and
// must outlive the parser.
class FilterParser {
 public:
  explicit FilterParser(const char* text) : p_(text) {}

  // Only spaces may follow the outermost filter, so "(a=1)(b=2)" is rejected. After a false
  // result, tests may hold the part already read.
  bool Parse(std::vector<Test>* tests) {
    if (!Filter(tests)) return false;
    while (*p_ == ' ') p_++;
    return *p_ == '\0';
  }

 private:
  bool Expect(char c) {
    if (*p_ != c) return false;
    p_++;
    return true;
  }

  // Nested "&" parts all append to the same list: "(&(cn=jo)(!(mail=x)))" yields cn=jo and a
  // negated mail=x.
  bool Filter(std::vector<Test>* tests) {
    while (*p_ == ' ') p_++;
    if (!Expect('(')) return false;
    if (*p_ == '&') {
      p_++;
      int parts = 0;
      while (*p_ == '(') {
        if (!Filter(tests)) return false;
        parts++;
      }
      // "(&)" is refused for having no parts. A space between the parts ends the loop as well, and
      // the closing parenthesis is then not found.
      return parts > 0 && Expect(')');
    }
    if (*p_ == '!') {
      p_++;
      // Only a single test can be negated: the negation of an "&" means that at least one part
      // fails, which the flat list cannot express.
      if (!Expect('(') || !Simple(true, tests) || !Expect(')')) return false;
      return Expect(')');
    }
    return Simple(false, tests) && Expect(')');
  }

  // attr "=" value, up to (not including) the closing parenthesis.
  bool Simple(bool negated, std::vector<Test>* tests) {
    Test t{std::string(), std::string(), negated};
    while (isalnum(static_cast<unsigned char>(*p_)) || *p_ == '-' || *p_ == ';' || *p_ == '.')
      t.attr += *p_++;
    // Operators such as ">=" and "~=" are refused here, since the name loop stops at their first
    // character and that is not "=".
    if (t.attr.empty() || !Expect('=')) return false;
    while (*p_ != ')') {
      char c = *p_;
      // A bare asterisk means a presence or substring test, which is not supported. A literal one
      // arrives as \2a and is decoded below: 2 * 16 + 10 = 42.
      if (c == '\0' || c == '(' || c == '*') return false;
      if (c == '\\') {
        int hi = Hex(p_[1]);
        int lo = hi >= 0 ? Hex(p_[2]) : -1;
        if (lo < 0) return false;
        t.value += static_cast<char>(hi * 16 + lo);
        p_ += 3;
        continue;
      }
      t.value += c;
      p_++;
    }
    tests->push_back(std::move(t));
    return true;
  }

  const char* p_;
};

}  // namespace

// Writes time, state, user, attribute count, the attributes and an optional DN, in the order
// Deserialize_CacheEntry reads them. User "jo" with cn "Jo" and no DN takes 4+4+3+4 bytes, then
// 3+4+3, 25 in all. The values vector must be at least as long as names.
bool Serialize_CacheEntry(const Entry& e, std::string* out) {
  try {
    out->clear();
    PutU32(out, e.time);
    PutU32(out, e.state);
    PutStr(out, e.has_user ? e.user : std::string());
    PutU32(out, static_cast<uint32_t>(e.names.size()));
    for (size_t i = 0; i < e.names.size(); i++) {
      PutStr(out, e.names[i]);
      PutU32(out, static_cast<uint32_t>(e.values[i].size()));
      for (const auto& v : e.values[i]) PutStr(out, v);
    }
    // The DN goes last and is left out when unknown or empty, so the reader can tell its presence
    // from the bytes that remain.
    if (e.has_dn && !e.dn.empty()) PutStr(out, e.dn);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Returns false for a truncated or inconsistent record or when memory runs out; the entry may then
// be partly overwritten and must not be used.
bool Deserialize_CacheEntry(const void* data, size_t size, Entry* e) {
  try {
    cachedb::Reader r(data, size);
    uint32_t count = 0;
    if (!r.U32(&e->time) || !r.U32(&e->state) || !r.Str(&e->user, &e->has_user) ||
        !r.U32(&count))
      return false;
    // Every attribute takes at least five bytes: a bound on a corrupt count.
    if (count > size / 5) return false;
    e->names.clear();
    e->values.clear();
    for (uint32_t i = 0; i < count; i++) {
      std::string name;
      bool present = false;
      uint32_t n = 0;
      // Each value takes at least its NUL, so a count above the record size cannot be genuine.
      if (!r.Str(&name, &present) || !r.U32(&n) || n > size) return false;
      std::vector<std::string> vals;
      for (uint32_t v = 0; v < n; v++) {
        std::string value;
        if (!r.Str(&value, &present)) return false;
        vals.push_back(std::move(value));
      }
      e->names.push_back(std::move(name));
      e->values.push_back(std::move(vals));
    }
    e->dn.clear();
    e->has_dn = false;
    // The record may end after the attributes or after one more string, the DN; further bytes make
    // it invalid.
    if (!r.AtEnd() && !r.Str(&e->dn, &e->has_dn)) return false;
    return r.AtEnd();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Replaces only the attributes; time, state, user and DN stay as they were.
bool FromArrays(char** names, char*** values, Entry* e) {
  try {
    e->names.clear();
    e->values.clear();
    for (size_t i = 0; names != nullptr && names[i] != nullptr; i++) {
      e->names.emplace_back(names[i]);
      e->values.push_back(ValuesOf(values != nullptr ? values[i] : nullptr));
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The NULL that ends names bounds the walk over both arrays. Every string and list must come from
// the malloc family.
void FreeArrays(char** names, char*** values) {
  if (names != nullptr) {
    for (size_t i = 0; names[i] != nullptr; i++) {
      if (values != nullptr && values[i] != nullptr) {
        for (char** v = values[i]; *v != nullptr; v++) free(*v);
        free(values[i]);
      }
      free(names[i]);
    }
  }
  free(names);
  free(values);
}

// An entry without attributes succeeds with both outputs NULL, so failure shows only in the return
// value. The outputs are set once every copy has been made.
bool ToArrays(const Entry& e, char*** names_out, char**** values_out) {
  *names_out = nullptr;
  *values_out = nullptr;
  if (e.names.empty()) return true;
  size_t n = e.names.size();
  // The extra zeroed slot is the terminating NULL.
  auto** names = static_cast<char**>(calloc(n + 1, sizeof(char*)));
  auto*** values = static_cast<char***>(calloc(n + 1, sizeof(char**)));
  bool ok = names != nullptr && values != nullptr;
  for (size_t i = 0; ok && i < n; i++) {
    names[i] = Copy(e.names[i]);
    values[i] = static_cast<char**>(calloc(e.values[i].size() + 1, sizeof(char*)));
    ok = names[i] != nullptr && values[i] != nullptr;
    for (size_t v = 0; ok && v < e.values[i].size(); v++)
      ok = (values[i][v] = Copy(e.values[i][v])) != nullptr;
  }
  if (!ok) {
    // calloc'ed: every slot past the failure is NULL.
    for (size_t i = 0; i < n && names != nullptr && values != nullptr; i++) {
      free(names[i]);
      for (char** v = values[i]; v != nullptr && *v != nullptr; v++) free(*v);
      free(values[i]);
    }
    free(names);
    free(values);
    return false;
  }
  *names_out = names;
  *values_out = values;
  return true;
}

// Applies the modifications in order and stops at the first deletion of an absent attribute.
// Earlier changes then remain in the entry, so a caller that wants it unchanged must discard it.
int Apply(LDAPMod** mods, Entry* e) {
  for (LDAPMod** m = mods; m != nullptr && *m != nullptr; m++) {
    const LDAPMod* mod = *m;
    if (mod->mod_type == nullptr) continue;
    int at = Find(*e, mod->mod_type);
    char** given = mod->mod_values;
    // The code is compared whole: with LDAP_MOD_BVALUES set it matches no case, so binary values
    // are never read as strings.
    switch (mod->mod_op) {
      case LDAP_MOD_ADD:
        // The entry cannot know which other values the directory holds for this attribute; storing
        // only the added ones would pass off a partial list as complete.
        if (at < 0) break;
        for (char** v = given; v != nullptr && *v != nullptr; v++)
          if (!Contains(e->values[at], *v)) e->values[at].emplace_back(*v);
        break;
      case LDAP_MOD_DELETE: {
        if (at < 0) return cachedb::kNoAttribute;
        std::vector<std::string>& have = e->values[at];
        bool all_present = true;
        size_t named = 0;
        for (char** v = given; v != nullptr && *v != nullptr; v++, named++)
          if (!Contains(have, *v)) all_present = false;
        // A deletion naming a value that is not held leaves the attribute alone and is not an
        // error; the next modification follows.
        if (!all_present) break;
        // No values named means the whole attribute goes, as does naming all it has. With a and b
        // held, deleting both removes the attribute, while deleting a keeps b.
        bool every_value = named == 0;
        if (!every_value) {
          every_value = true;
          for (const auto& h : have) {
            bool listed = false;
            for (char** v = given; *v != nullptr && !listed; v++) listed = h == *v;
            if (!listed) every_value = false;
          }
        }
        if (every_value) {
          e->names.erase(e->names.begin() + at);
          e->values.erase(e->values.begin() + at);
        } else {
          std::vector<std::string> kept;
          for (const auto& h : have) {
            bool listed = false;
            for (char** v = given; *v != nullptr && !listed; v++) listed = h == *v;
            if (!listed) kept.push_back(h);
          }
          have.swap(kept);
        }
        break;
      }
      case LDAP_MOD_REPLACE:
        if (at >= 0) {
          e->values[at] = ValuesOf(given);
        } else {
          // Unlike an add, a replacement states the full set of values, so it can create the
          // attribute.
          e->names.emplace_back(mod->mod_type);
          e->values.push_back(ValuesOf(given));
        }
        break;
      default:
        break;  // other codes, binary values among them, are skipped
    }
  }
  return 0;
}

// An attribute with an empty value list still counts as held.
bool Holds(const Entry& e, const char* name) {
  if (name == nullptr) return false;
  for (const auto& n : e.names)
    if (strcasecmp(n.c_str(), name) == 0) return true;
  return false;
}

bool IsStatusAttribute(const char* name) {
  return name != nullptr && (strcasecmp(name, "ovkStatus") == 0 ||
                             strcasecmp(name, "inetUserStatus") == 0 ||
                             strcasecmp(name, "inetResourceStatus") == 0);
}

// All three status attributes must be held, though they may be without values. The closing words
// match as prefixes in any case, so "Deleted-x" closes the user while "active" does not.
bool ActiveStatus(const Entry& e) {
  static const char* const kHeld[] = {"ovkStatus", "inetUserStatus", "inetResourceStatus"};
  for (const char* name : kHeld)
    if (!Holds(e, name)) return false;
  static const char* const kClosed[] = {"inactive", "deleted", "removed"};
  for (size_t i = 0; i < e.names.size(); i++) {
    if (!IsStatusAttribute(e.names[i].c_str())) continue;
    for (const auto& v : e.values[i])
      for (const char* word : kClosed)
        if (strncasecmp(v.c_str(), word, strlen(word)) == 0) return false;
  }
  return true;
}

// False means that the entry cannot vouch for the filter, not that the user fails it in the
// directory.
bool Admits(const char* filter, const Entry& e) {
  if (filter == nullptr || *filter == '\0') return true;
  std::vector<Test> tests;
  try {
    if (!FilterParser(filter).Parse(&tests)) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (const Test& t : tests) {
    // A plain uid test counts as met without consulting the entry; a negated one is checked like
    // the rest.
    if (!t.negated && strcasecmp(t.attr.c_str(), "uid") == 0) continue;
    int at = -1;
    for (size_t i = 0; i < e.names.size() && at < 0; i++)
      if (strcasecmp(e.names[i].c_str(), t.attr.c_str()) == 0) at = static_cast<int>(i);
    // An absent attribute decides nothing, even for a negated test, because the directory may hold
    // it.
    if (at < 0) return false;
    bool has = false;
    // One matching value is enough: cn=JO is met by the values "Al" and "Jo".
    for (const auto& v : e.values[at]) has = has || strcasecmp(v.c_str(), t.value.c_str()) == 0;
    if (t.negated && has) return false;
    if (!t.negated && !has) return false;
  }
  return true;
}

}  // namespace commonops::ldapentry
