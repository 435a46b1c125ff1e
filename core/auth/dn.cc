// Distinguished names split and walked as plain text.

#include "ovk_dn.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal/dirlink_internal.h"

using namespace dirlink;

namespace {

// Splits a DN at its commas into RDN objects and keeps the full text beside them. The list serves
// value access and conversion, while two independent cursors in the DN object walk the text from
// its longest or its shortest tail. The tails handed out point into the stored text, so they last
// until the DN is cleared.
void FreeRdn(void* p) {
  auto* rdn = static_cast<ovkRdn*>(p);
  ovkRdn_free(&rdn);
}

}  // namespace

extern "C" {

ovkRdn* ovkRdn_new(const char* text, int* err) {
  int rc = 101;
  ovkRdn* rdn = nullptr;
  if (text) {
    rdn = static_cast<ovkRdn*>(calloc(1, sizeof(ovkRdn)));
    rc = rdn ? ovkRdn_init(rdn, text) : 108;
    if (rc != 0) {
      // A plain free is enough, since ovkRdn_init leaves nothing allocated when it fails.
      free(rdn);
      rdn = nullptr;
    }
  }
  if (err) *err = rc;
  return rdn;
}

int ovkRdn_init(ovkRdn* rdn, const char* text) {
  if (!rdn || !text) return 101;
  memset(rdn, 0, sizeof *rdn);
  if (!strchr(text, '=')) return 158;
  rdn->rdnText = Dup(text);
  rdn->workText = Dup(text);
  if (!rdn->rdnText || !rdn->workText) {
    ovkRdn_clear(rdn);
    return 108;
  }
  // Cuts at the first equals sign, so "o=a=b" has the name "o" and the value "a=b". Both point
  // into workText, while rdnText keeps the whole piece.
  char* eq = strchr(rdn->workText, '=');
  *eq = '\0';
  rdn->name = rdn->workText;
  rdn->value = eq + 1;
  return 0;
}

void ovkRdn_clear(ovkRdn* rdn) {
  if (!rdn) return;
  free(rdn->workText);
  free(rdn->rdnText);
  memset(rdn, 0, sizeof *rdn);
}

void ovkRdn_free(ovkRdn** rdn) {
  if (!rdn || !*rdn) return;
  ovkRdn_clear(*rdn);
  free(*rdn);
  *rdn = nullptr;
}

const char* ovkRdn_getRdn(const ovkRdn* rdn) { return rdn ? rdn->rdnText : nullptr; }
const char* ovkRdn_getAttributeName(const ovkRdn* rdn) { return rdn ? rdn->name : nullptr; }
const char* ovkRdn_getValue(const ovkRdn* rdn) { return rdn ? rdn->value : nullptr; }

int ovkDn_init(ovkDn* dn, const char* text) {
  if (!dn || !text) return 101;
  memset(dn, 0, sizeof *dn);
  dn->fullDn = Dup(text);
  dn->rdns = array_new();
  if (!dn->fullDn || !dn->rdns) {
    ovkDn_clear(dn);
    return 108;
  }
  std::string work = text;
  size_t start = 0;
  for (;;) {
    size_t comma = work.find(',', start);
    std::string piece =
        work.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    int rc;
    // A piece without an equals sign fails the whole DN with 158, so "o=a,,o=b" and an empty text
    // are refused.
    ovkRdn* rdn = ovkRdn_new(piece.c_str(), &rc);
    if (!rdn) {
      ovkDn_clear(dn);
      return rc;
    }
    array_append(dn->rdns, rdn);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return 0;
}

void ovkDn_clear(ovkDn* dn) {
  if (!dn) return;
  if (dn->rdns) array_delete_all(dn->rdns, FreeRdn);
  free(dn->fullDn);
  memset(dn, 0, sizeof *dn);
}

void ovkDn_free(ovkDn** dn) {
  if (!dn || !*dn) return;
  ovkDn_clear(*dn);
  *dn = nullptr;
}

// Also restarts the partial walk, so a call in the middle of one begins it again.
const char* ovkDn_getFullDn(ovkDn* dn) {
  if (!dn) return nullptr;
  dn->partialCursor = 1;
  return dn->fullDn;
}

// The cursor counts the commas to skip. After ovkDn_getFullDn, "uid=jo,ou=p,o=x" gives "ou=p,o=x",
// then "o=x", then null. Straight after ovkDn_init the cursor is 0 and the first result is the
// full DN.
const char* ovkDn_getNextPartialDn(ovkDn* dn) {
  if (!dn || !dn->fullDn) return nullptr;
  const char* p = dn->fullDn;
  for (int i = 0; i < dn->partialCursor; ++i) {
    p = strchr(p, ',');
    if (!p) return nullptr;
    ++p;
  }
  ++dn->partialCursor;
  return p;
}

const char* ovkDn_readSuffixFirst(ovkDn* dn) {
  if (!dn) return nullptr;
  dn->suffixCount = 1;
  dn->suffixDone = 0;
  return ovkDn_readSuffixNext(dn);
}

// Scans back from the end for one comma more each time: "ou=p,o=x" gives "o=x", then the full DN,
// then null. Start with ovkDn_readSuffixFirst, which sets the count to 1.
const char* ovkDn_readSuffixNext(ovkDn* dn) {
  if (!dn || !dn->fullDn || dn->suffixDone) return nullptr;
  int seen = 0;
  for (const char* p = dn->fullDn + strlen(dn->fullDn); p > dn->fullDn; --p) {
    if (p[-1] == ',' && ++seen == dn->suffixCount) {
      ++dn->suffixCount;
      return p;
    }
  }
  dn->suffixDone = 1;
  return dn->fullDn;
}

const char* ovkDn_getFirstRdnValue(const ovkDn* dn) {
  if (!dn || !dn->rdns || array_count(dn->rdns) == 0) return nullptr;
  return ovkRdn_getValue(static_cast<ovkRdn*>(array_elementat(dn->rdns, 0)));
}

// Renames every RDN but the last: "dc=sales,dc=example,dc=com" becomes "o=sales,o=example,dc=com".
char* ovkDn_convertDnToOrganizations(const ovkDn* dn) {
  if (!dn || !dn->fullDn || !dn->rdns) return nullptr;
  unsigned int n = array_count(dn->rdns);
  if (n < 2) return nullptr;
  // String building can throw, and an exception must not reach C callers.
  try {
    std::string out;
    for (unsigned int i = 0; i + 1 < n; ++i)
      out += std::string("o=") + ovkRdn_getValue(static_cast<ovkRdn*>(array_elementat(dn->rdns, i))) +
             ",";
    out += ovkRdn_getRdn(static_cast<ovkRdn*>(array_elementat(dn->rdns, n - 1)));
    return Dup(out);
  } catch (...) {
    return nullptr;
  }
}

void ovkDn_squeezeString(char* text) {
  if (!text) return;
  char* out = text;
  // Works in place because out never gets ahead of p. Spaces inside values go too: "o=My Org"
  // becomes "o=MyOrg".
  for (char* p = text; *p; ++p)
    if (!isspace(static_cast<unsigned char>(*p))) *out++ = *p;
  *out = '\0';
}

}  // extern "C"
