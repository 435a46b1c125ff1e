// Certificate mapping: the certificate map file and the search for a certificate's user.

#include "ldapu.h"
#include "internal/ldfilter.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace ldapu {
namespace {

struct Mapping {
  std::string name;
  std::string issuer;  // "default" matches every issuer
  std::vector<std::string> filter_comps{"uid"};
};

struct State {
  bool have_table = false;
  LDAPUDispatchVector_t table{};
  bool have_map = false;
  std::vector<Mapping> mappings;
};

State g_state;

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

Mapping* Find(std::vector<Mapping>& maps, const std::string& name) {
  for (auto& m : maps)
    if (strcasecmp(m.name.c_str(), name.c_str()) == 0) return &m;
  return nullptr;
}

int ReadMap(const char* path, std::vector<Mapping>* out) {
  std::vector<Mapping> maps;
  struct stat st;
  if (stat(path, &st) != 0 && errno == ENOENT) {
    maps.push_back(Mapping{"default", "default", {"uid"}});
    *out = std::move(maps);
    return LDAPU_SUCCESS;
  }
  std::ifstream in(path);
  if (!in) return LDAPU_ERR_CONFIG_READ;
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (strcasecmp(first.c_str(), "certmap") == 0) {
      std::string name, issuer;
      words >> name;
      std::getline(words, issuer);
      issuer = Trim(issuer);
      if (name.empty() || issuer.empty() || Find(maps, name)) return LDAPU_ERR_CONFIG_SYNTAX;
      maps.push_back(Mapping{name, issuer, {"uid"}});
      continue;
    }
    size_t colon = first.find(':');
    if (colon == std::string::npos) return LDAPU_ERR_CONFIG_SYNTAX;
    Mapping* m = Find(maps, first.substr(0, colon));
    if (!m || strcasecmp(first.c_str() + colon + 1, "FilterComps") != 0)
      return LDAPU_ERR_CONFIG_SYNTAX;
    std::string rest;
    std::getline(words, rest);
    m->filter_comps.clear();
    std::istringstream comps(rest);
    std::string comp;
    while (std::getline(comps, comp, ',')) {
      comp = Trim(comp);
      if (!comp.empty()) m->filter_comps.push_back(comp);
    }
    if (m->filter_comps.empty()) return LDAPU_ERR_CONFIG_SYNTAX;
  }
  if (in.bad()) return LDAPU_ERR_CONFIG_READ;
  if (!Find(maps, "default")) maps.push_back(Mapping{"default", "default", {"uid"}});
  *out = std::move(maps);
  return LDAPU_SUCCESS;
}

const Mapping* MappingFor(const char* issuer) {
  const Mapping* fallback = nullptr;
  for (const auto& m : g_state.mappings) {
    if (strcasecmp(m.issuer.c_str(), "default") == 0) {
      if (!fallback) fallback = &m;
    } else if (issuer && strcasecmp(m.issuer.c_str(), issuer) == 0) {
      return &m;
    }
  }
  return fallback;
}

using ldappool::EscapeFilterValue;

// The filter of the mapping for the subject: one equality per FilterComps attribute,
// each with the subject's value of that attribute. Empty when a component is missing.
int SubjectFilter(const Mapping& m, const char* subject, std::string* filter) {
  LDAPDN dn = nullptr;
  if (ldap_str2dn(subject, &dn, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || !dn)
    return LDAPU_ERR_BAD_CERTIFICATE;
  std::string terms;
  int found = 0;
  for (const auto& comp : m.filter_comps) {
    bool seen = false;
    for (int i = 0; dn[i] && !seen; ++i) {
      for (int j = 0; dn[i][j]; ++j) {
        LDAPAVA* ava = dn[i][j];
        if (ava->la_attr.bv_len == comp.size() &&
            strncasecmp(ava->la_attr.bv_val, comp.c_str(), comp.size()) == 0) {
          terms += "(" + comp + "=" + EscapeFilterValue(ava->la_value.bv_val, ava->la_value.bv_len) +
                   ")";
          seen = true;
          break;
        }
      }
    }
    if (!seen) {
      ldap_dnfree(dn);
      return LDAPU_ERR_BAD_CERTIFICATE;
    }
    ++found;
  }
  ldap_dnfree(dn);
  *filter = found == 1 ? terms : "(&" + terms + ")";
  return LDAPU_SUCCESS;
}

int Map(const LDAPUCertificate* cert, LDAP* ld, const char* basedn, LDAPMessage** result,
        char** uid) {
  if (!g_state.have_table || !g_state.have_map) return LDAPU_ERR_NOT_INITIALIZED;
  const LDAPUDispatchVector_t& t = g_state.table;
  if (!t.f_search_s || !t.f_count_entries || !t.f_first_entry || !t.f_msgfree ||
      !t.f_get_values || !t.f_value_free)
    return LDAPU_ERR_NOT_INITIALIZED;
  const Mapping* m = MappingFor(cert->issuer_dn);
  if (!m) return LDAPU_ERR_NO_MAPPING;
  std::string filter;
  int rc = SubjectFilter(*m, cert->subject_dn, &filter);
  if (rc != LDAPU_SUCCESS) return rc;
  LDAPMessage* res = nullptr;
  int lrc = t.f_search_s(ld, basedn, LDAP_SCOPE_SUBTREE, filter.c_str(), nullptr, 0, &res);
  if (lrc != LDAP_SUCCESS) {
    if (res) t.f_msgfree(ld, res);
    return lrc == LDAP_NO_SUCH_OBJECT ? LDAPU_FAILED : LDAPU_ERR_LDAP;
  }
  int count = t.f_count_entries(ld, res);
  if (count != 1) {
    t.f_msgfree(ld, res);
    return count == 0 ? LDAPU_FAILED : LDAPU_ERR_MULTIPLE_MATCHES;
  }
  LDAPMessage* entry = t.f_first_entry(ld, res);
  char** values = entry ? t.f_get_values(ld, entry, "uid") : nullptr;
  if (!values || !values[0]) {
    if (values) t.f_value_free(ld, values);
    t.f_msgfree(ld, res);
    return LDAPU_FAILED;
  }
  char* copy = strdup(values[0]);
  t.f_value_free(ld, values);
  if (!copy) {
    t.f_msgfree(ld, res);
    return LDAPU_ERR_OUT_OF_MEMORY;
  }
  *result = res;
  *uid = copy;
  return LDAPU_SUCCESS;
}

}  // namespace
}  // namespace ldapu

using namespace ldapu;

extern "C" {

void ldapu_VTable_set(const LDAPUDispatchVector_t* table) {
  if (!table) {
    g_state.have_table = false;
    return;
  }
  g_state.table = *table;
  g_state.have_table = true;
}

int ldapu_certmap_init(const char* path, const char* service, void** reserved1,
                       void** reserved2) {
  (void)service;
  if (reserved1) *reserved1 = nullptr;
  if (reserved2) *reserved2 = nullptr;
  if (!path) return LDAPU_ERR_INVALID_ARGUMENT;
  try {
    std::vector<Mapping> maps;
    int rc = ReadMap(path, &maps);
    if (rc != LDAPU_SUCCESS) return rc;
    g_state.mappings = std::move(maps);
    g_state.have_map = true;
    return LDAPU_SUCCESS;
  } catch (...) {
    return LDAPU_ERR_OUT_OF_MEMORY;
  }
}

int ldapu_cert_to_user(const LDAPUCertificate* certificate, LDAP* ld, const char* basedn,
                       LDAPMessage** result, char** uid) {
  if (!result || !uid) return LDAPU_ERR_INVALID_ARGUMENT;
  *result = nullptr;
  *uid = nullptr;
  if (!certificate || !certificate->subject_dn || !basedn) return LDAPU_ERR_INVALID_ARGUMENT;
  try {
    return Map(certificate, ld, basedn, result, uid);
  } catch (...) {
    return LDAPU_ERR_OUT_OF_MEMORY;
  }
}

void ldapu_free(void* p) { free(p); }

const char* ldapu_err2string(int code) {
  switch (code) {
    case LDAPU_SUCCESS: return "success";
    case LDAPU_FAILED: return "no directory entry matches the certificate";
    case LDAPU_ERR_MULTIPLE_MATCHES: return "several directory entries match the certificate";
    case LDAPU_ERR_NOT_INITIALIZED: return "certificate mapping is not initialized";
    case LDAPU_ERR_CONFIG_SYNTAX: return "syntax error in the certificate map";
    case LDAPU_ERR_CONFIG_READ: return "cannot read the certificate map";
    case LDAPU_ERR_NO_MAPPING: return "no certificate mapping for the issuer";
    case LDAPU_ERR_BAD_CERTIFICATE: return "the certificate subject lacks a mapped attribute";
    case LDAPU_ERR_OUT_OF_MEMORY: return "out of memory";
    case LDAPU_ERR_LDAP: return "directory search failed";
    case LDAPU_ERR_INVALID_ARGUMENT: return "invalid argument";
    default: return "unknown certificate mapping error";
  }
}

void ldaputil_exit(void) {
  g_state = State{};
}

}  // extern "C"
