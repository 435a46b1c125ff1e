// The broker's settings: the record gcfg, the environment, the options and the access
// rules.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <plgetopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "heraldd.h"
#include "internal/heraldd_internal.h"

extern "C" {

// Holds the broker's process-wide settings and turns environment and command-line text into them.
// ServiceRun calls ReadConfigFromEnv first and ParseOptions second, so an option overrides the
// variable for the same field. Copied strings come from gpmcx when it is set, so that context has
// to exist before the reading and outlive the use of gcfg. The Access text becomes a linked list
// of rules, against which ens_access_allowed judges a peer.
unsigned short gusProtocolPort = 57997;
ens_config gcfg = {};
MemCx* gpmcx = nullptr;
GDispCx* gpgdc = nullptr;
// Set to 1 by ServiceRun once ASock_SSLInit succeeds; at shutdown it decides whether
// ASock_SSLCleanup runs.
int gbSSLOK = 0;
// The size has to match the 16 that c_main passes to snprintf: 15 characters and the NUL.
char gszDisplayName[16] = "";
const char* gpszServiceDisplayName = "enp";

const char* gpszUsage =
    "Usage:  heraldd [options]\n"
    "Options:\n"
    "  -t   NUM       number of threads (0 by default)\n"
    "  -p   [IP:]PORT address on which to listen (IPPORT_PROTOCOL by default)\n"
    "  -s   DIR       spool directory (post office)\n"
    "  -ssl SSLPARMS  To enable SSL where SSLPARMS is:\n"
    "                 SECMODFILE CERTFILE KEYFILE KEYPASSFILE CIPHERS CERTNAME+\n"
    "                 (Maximum 16 certificate names)\n"
    "  -i             Don't save (ignore)\n"
    "  -c   CONF_FILE  configuration file name.\n";
const char* gpszBindFailed = "bind to port %d failed, there may be another server running\n";
const char* gpszListenFailed = "listen() failed, error %d\n";
const char* gpszProxyStats =
    "%d current connections, %d total connections %lu bytes xferred in %lu seconds\n";
const char* gpszProxyStart = "Multiplexor started\n";
const char* gpszProxyStop = "Multiplexor stopped\n";
const char* gpszStartTLS = "220 Ready to start TLS\r\n";

}  // extern "C"

namespace heraldd {

std::string module_name = "libwhisper";

namespace {

// Without a context, as when c_main parses the options for -k, the copy comes from the heap.
char* Copy(const char* text) {
  if (gpmcx) return MemCx_Strdup(gpmcx, text);
  return strdup(text);
}

// The variable's value, copied; nullptr when absent or empty.
char* Env(const char* name) {
  const char* v = getenv(name);
  return v && *v ? Copy(v) : nullptr;
}

bool YesOrTrue(const char* v) { return strcasecmp(v, "yes") == 0 || strcasecmp(v, "true") == 0; }

// The whole text must be a number: "80x" fails because strtol stops before the NUL. On failure
// *out is untouched, so callers keep their earlier value.
bool ParseDecimal(const char* text, long min, long max, long* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old error would otherwise reject a
  // good number.
  errno = 0;
  long v = strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

// "[IP:]PORT" into the record; false when the address does not parse or the port is
// outside 1-65535.
bool ParseListen(const char* text) {
  std::string s = text;
  size_t colon = s.rfind(':');
  // Without an "IP:" part the address already in the record stays: "8080" changes the port only.
  uint32_t address = gcfg.listen_address;
  if (colon != std::string::npos) {
    in_addr a{};
    if (inet_pton(AF_INET, s.substr(0, colon).c_str(), &a) != 1) return false;
    address = a.s_addr;
    s = s.substr(colon + 1);
  }
  long port;
  if (!ParseDecimal(s.c_str(), 1, 65535, &port)) return false;
  // Stored only after both parts have parsed, so a bad value leaves the record as it was.
  gcfg.listen_address = address;
  gcfg.listen_port = static_cast<unsigned short>(port);
  return true;
}

// Up to four dot-separated decimal numbers, one byte each; missing parts stay 0.
uint32_t DottedQuad(const std::string& text) {
  unsigned char bytes[4] = {0, 0, 0, 0};
  size_t pos = 0;
  // "10.1" gives 10.1.0.0. The <= lets a trailing dot yield an empty last part, which atoi reads
  // as 0.
  for (int i = 0; i < 4 && pos <= text.size(); i++) {
    size_t dot = text.find('.', pos);
    std::string part = text.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
    bytes[i] = static_cast<unsigned char>(atoi(part.c_str()));
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  uint32_t out;
  // The bytes already stand in network order, so they are copied as they are, whatever the host's
  // byte order.
  memcpy(&out, bytes, 4);
  return out;
}

bool Matches(const ens_access_rule* r, uint32_t peer) {
  return ((r->address ^ peer) & r->mask) == 0;
}

bool IsLocal(uint32_t peer) {
  if ((ntohl(peer) >> 24) == 127) return true;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool local = false;
  for (ifaddrs* i = list; i && !local; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    local = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr == peer;
  }
  freeifaddrs(list);
  return local;
}

int Usage() {
  fputs(gpszUsage, stderr);
  return -1;
}

}  // namespace
}  // namespace heraldd

using namespace heraldd;

extern "C" {

ens_access_rule* ens_parse_access(MemCx* mcx, const char* text) {
  ens_access_rule* head = nullptr;
  ens_access_rule** tail = &head;
  std::string rest = text ? text : "";
  while (!rest.empty()) {
    size_t semi = rest.find(';');
    // A rule counts only with its closing ";": text after the last one is not taken.
    if (semi == std::string::npos) break;
    std::string rule = rest.substr(0, semi);
    rest = rest.substr(semi + 1);
    size_t bar = rule.find('|');
    if (bar == std::string::npos || rule.empty() || (rule[0] != '+' && rule[0] != '-')) break;
    auto* r = static_cast<ens_access_rule*>(mcx ? MemCx_Alloc(mcx, sizeof(ens_access_rule))
                                                : calloc(1, sizeof(ens_access_rule)));
    if (!r) break;
    r->deny = rule[0] == '-';
    r->address = DottedQuad(rule.substr(1, bar - 1));
    r->mask = DottedQuad(rule.substr(bar + 1));
    *tail = r;
    // Appending through the tail pointer keeps the rules in the order of the text.
    tail = &r->next;
  }
  return head;
}

int ens_access_allowed(const ens_access_rule* rules, uint32_t peer) {
  if (!rules) return IsLocal(peer) ? 1 : 0;
  bool any_allow = false;
  bool denied = false;
  for (const ens_access_rule* r = rules; r; r = r->next) {
    if (!r->deny) {
      if (Matches(r, peer)) return 1;
      any_allow = true;
    } else if (Matches(r, peer)) {
      denied = true;
    }
  }
  return any_allow || denied ? 0 : 1;
}

// A number that does not parse or is out of range is skipped without a message, and the field
// keeps its value.
void ReadConfigFromEnv(void) {
  long n;
  if (char* v = Env("NumForks"); v && ParseDecimal(v, 0, 1024, &n)) gcfg.forks = int(n);
  if (char* v = Env("NumThreads"); v && ParseDecimal(v, 0, 100000, &n)) gcfg.threads = int(n);
  if (char* v = Env("ListenPort")) ParseListen(v);
  if (char* v = Env("NumSpools"); v && ParseDecimal(v, 0, 1024, &n) && n > 0) {
    gcfg.nspools = int(n);
    gcfg.spools = static_cast<char**>(gpmcx ? MemCx_Alloc(gpmcx, sizeof(char*) * size_t(n))
                                            : calloc(size_t(n), sizeof(char*)));
    // An unset SpoolN leaves a nullptr at its index, so readers of the array must expect gaps.
    for (long i = 0; gcfg.spools && i < n; i++)
      gcfg.spools[i] = Env(("Spool" + std::to_string(i)).c_str());
  }
  if (char* v = Env("SSLEnable"); v && YesOrTrue(v)) {
    gcfg.ssl = 1;
    gcfg.ssl_secmod = Env("SSLSecmodFile");
    gcfg.ssl_cert = Env("SSLCertFile");
    gcfg.ssl_key = Env("SSLKeyFile");
    gcfg.ssl_keypasswd = Env("SSLKeyPasswd");
    gcfg.ssl_ciphers = Env("SSLCipherSpecs");
    if (char* names = Env("SSLCertNickname")) {
      // The list holds sixteen names; the ones after them are left out.
      int count = 0;
      // strtok_r cuts the copied list in place and the entries point into it, so that copy must
      // live as long as the record. "a$b" gives "a", "b" and the closing nullptr, for which the
      // array has one extra slot.
      for (char* save = nullptr, *t = strtok_r(names, "$", &save);
           t && count < HERALDD_MAX_NICKNAMES; t = strtok_r(nullptr, "$", &save))
        gcfg.ssl_nicknames[count++] = t;
      gcfg.ssl_nicknames[count] = nullptr;
    }
  }
  if (char* v = Env("Ignore"); v && YesOrTrue(v)) gcfg.ignore = 1;
  if (char* v = Env("Access")) gcfg.access = ens_parse_access(gpmcx, v);
  if (char* v = Env("XQMUser")) gcfg.user = v;
}

// Stops at the first bad option; fields set by the options before it keep their new values.
int ParseOptions(int argc, char** argv) {
  PLOptState* state = PL_CreateOptState(argc, argv, "u:c:t:d:a:m:p:if:s:kI:");
  if (!state) return -1;
  int rc = 0;
  long n;
  PLOptStatus st;
  while (rc == 0 && (st = PL_GetNextOpt(state)) != PL_OPT_EOL) {
    if (st == PL_OPT_BAD) {
      rc = -1;
      break;
    }
    if (state->option == 0) continue;  // a plain argument
    switch (state->option) {
      case 'u':
        gcfg.user = Copy(state->value);
        break;
      // Accepted without effect here, because c_main has already looked for both in argv.
      case 'c':
      case 'k':
        break;
      case 't':
        if (!ParseDecimal(state->value, 0, 100000, &n)) rc = -1;
        else gcfg.threads = int(n);
        break;
      case 'f':
        if (!ParseDecimal(state->value, 0, 1024, &n)) rc = -1;
        else gcfg.forks = int(n);
        break;
      case 'm':
        module_name = state->value;
        break;
      case 'p':
        if (!ParseListen(state->value)) rc = -1;
        break;
      case 'i':
        gcfg.ignore = 1;
        break;
      case 'I':
        gcfg.instance = Copy(state->value);
        break;
      default:
        rc = -1;
    }
  }
  // Errors leave the loop through rc instead of returning, so the option state is released on
  // those paths too.
  PL_DestroyOptState(state);
  return rc == 0 ? 0 : Usage();
}

}  // extern "C"
