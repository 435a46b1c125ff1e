// The broker's SSL credentials on NSS: the one-time set-up with its pin object, the
// cipher choice, the model socket, the server certificates and the session cache.
#include <cert.h>
#include <keyhi.h>
#include <nss.h>
#include <pk11pub.h>
#include <prprf.h>
#include <ssl.h>
#include <sslproto.h>
#include <stdarg.h>
#include <string.h>

#include <string>

#include "heraldd.h"

namespace heraldd {
namespace {

bool made_once = false;
SVRCOREPinObj* registered_pin = nullptr;
SVRCOREPinObj* model_pin = nullptr;

struct ShortName {
  const char* name;
  int suite;
};
constexpr ShortName kShortNames[] = {
    {"rc4", 0xFF01},          {"rc4export", 0xFF02},         {"rc2", 0xFF03},
    {"rc2export", 0xFF04},    {"idea", 0xFF05},              {"des", 0xFF06},
    {"desede3", 0xFF07},      {"rsa_rc4_128_md5", 0x0004},   {"rsa_3des_sha", 0x000A},
    {"rsa_des_sha", 0x0009},  {"rsa_rc4_40_md5", 0x0003},    {"rsa_rc2_40_md5", 0x0006},
    {"rsa_null_md5", 0x0001}, {"fortezza", 0x001D},          {"fortezza_rc4_128_sha", 0x001E},
    {"fortezza_null", 0x001C}, {"rsa_fips_des_sha", 0xFEFE}, {"rsa_fips_3des_sha", 0xFEFF},
};

struct Suite {
  const char* name;
  int number;
};
constexpr Suite kSuites[] = {
    {"SSL_EN_RC4_128_WITH_MD5", 0xFF01},
    {"SSL_EN_RC4_128_EXPORT40_WITH_MD5", 0xFF02},
    {"SSL_EN_RC2_128_CBC_WITH_MD5", 0xFF03},
    {"SSL_EN_RC2_128_CBC_EXPORT40_WITH_MD5", 0xFF04},
    {"SSL_EN_IDEA_128_CBC_WITH_MD5", 0xFF05},
    {"SSL_EN_DES_64_CBC_WITH_MD5", 0xFF06},
    {"SSL_EN_DES_192_EDE3_CBC_WITH_MD5", 0xFF07},
    {"SSL_RSA_WITH_NULL_MD5", 0x0001},
    {"SSL_RSA_WITH_NULL_SHA", 0x0002},
    {"SSL_RSA_EXPORT_WITH_RC4_40_MD5", 0x0003},
    {"SSL_RSA_WITH_RC4_128_MD5", 0x0004},
    {"SSL_RSA_WITH_RC4_128_SHA", 0x0005},
    {"SSL_RSA_EXPORT_WITH_RC2_CBC_40_MD5", 0x0006},
    {"SSL_RSA_WITH_IDEA_CBC_SHA", 0x0007},
    {"SSL_RSA_EXPORT_WITH_DES40_CBC_SHA", 0x0008},
    {"SSL_RSA_WITH_DES_CBC_SHA", 0x0009},
    {"SSL_RSA_WITH_3DES_EDE_CBC_SHA", 0x000A},
    {"SSL_DH_DSS_EXPORT_WITH_DES40_CBC_SHA", 0x000B},
    {"SSL_DH_DSS_WITH_DES_CBC_SHA", 0x000C},
    {"SSL_DH_DSS_WITH_3DES_EDE_CBC_SHA", 0x000D},
    {"SSL_DH_RSA_EXPORT_WITH_DES40_CBC_SHA", 0x000E},
    {"SSL_DH_RSA_WITH_DES_CBC_SHA", 0x000F},
    {"SSL_DH_RSA_WITH_3DES_EDE_CBC_SHA", 0x0010},
    {"SSL_DHE_DSS_EXPORT_WITH_DES40_CBC_SHA", 0x0011},
    {"SSL_DHE_DSS_WITH_DES_CBC_SHA", 0x0012},
    {"SSL_DHE_DSS_WITH_3DES_EDE_CBC_SHA", 0x0013},
    {"SSL_DHE_RSA_EXPORT_WITH_DES40_CBC_SHA", 0x0014},
    {"SSL_DHE_RSA_WITH_DES_CBC_SHA", 0x0015},
    {"SSL_DHE_RSA_WITH_3DES_EDE_CBC_SHA", 0x0016},
    {"SSL_DH_ANON_EXPORT_WITH_RC4_40_MD5", 0x0017},
    {"SSL_DH_ANON_WITH_RC4_128_MD5", 0x0018},
    {"SSL_DH_ANON_EXPORT_WITH_DES40_CBC_SHA", 0x0019},
    {"SSL_DH_ANON_WITH_DES_CBC_SHA", 0x001A},
    {"SSL_DH_ANON_WITH_3DES_EDE_CBC_SHA", 0x001B},
    {"SSL_FORTEZZA_DMS_WITH_NULL_SHA", 0x001C},
    {"SSL_FORTEZZA_DMS_WITH_FORTEZZA_CBC_SHA", 0x001D},
    {"SSL_FORTEZZA_DMS_WITH_RC4_128_SHA", 0x001E},
    {"SSL_RSA_FIPS_WITH_3DES_EDE_CBC_SHA", 0xFEFF},
    {"SSL_RSA_FIPS_WITH_DES_CBC_SHA", 0xFEFE},
    {"TLS_RSA_EXPORT1024_WITH_DES_CBC_SHA", 0x0062},
    {"TLS_RSA_EXPORT1024_WITH_RC4_56_SHA", 0x0064},
    {"TLS_DHE_DSS_EXPORT1024_WITH_DES_CBC_SHA", 0x0063},
    {"TLS_DHE_DSS_EXPORT1024_WITH_RC4_56_SHA", 0x0065},
    {"TLS_DHE_DSS_WITH_RC4_128_SHA", 0x0066},
};

// Suites never offered, even when the configured cipher list names them: no encryption,
// export strength, no authentication, RC4, and single DES.
bool Refused(const char* name) {
  std::string n = name;
  if (n.find("NULL") != std::string::npos || n.find("EXPORT") != std::string::npos ||
      n.find("ANON") != std::string::npos || n.find("RC4") != std::string::npos)
    return true;
  bool des = n.find("DES") != std::string::npos;
  bool triple = n.find("3DES") != std::string::npos || n.find("EDE3") != std::string::npos;
  return des && !triple;
}

const char* ShortNameOf(int suite) {
  for (const auto& s : kShortNames)
    if (s.suite == suite) return s.name;
  return nullptr;
}

// True when the entry at p begins with name, followed by the end, a blank, a tab or
// a comma.
bool EntryNames(const char* p, const char* name) {
  if (!name) return false;
  size_t n = strlen(name);
  if (SVRCORE_strncasecmp(p, name, int(n)) != 0) return false;
  char after = p[n];
  return after == '\0' || after == ' ' || after == '\t' || after == ',';
}

const char* kTokenDb = "Internal (Software) Database     ";
const char* kToken = "Internal (Software) Token        ";

// The close of the model's own layer: NSS goes down with the model, then the layer and
// the socket under it are released as NSPR's own layers are.
PRStatus PR_CALLBACK ModelClose(PRFileDesc* fd) {
  SslShutdown(fd);
  PRFileDesc* top = PR_PopIOLayer(fd, PR_TOP_IO_LAYER);
  if (top) top->dtor(top);
  return fd->methods->close(fd);
}

}  // namespace
}  // namespace heraldd

using namespace heraldd;

extern "C" {

int SVRCORE_strncasecmp(const char* a, const char* b, int n) {
  for (int i = 0; i < n; i++) {
    int ca = static_cast<unsigned char>(a[i]);
    int cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
    if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
    if (ca != cb) return ca - cb;
    if (ca == '\0') return 0;
  }
  return 0;
}

void SVRCORE_SetPinObj(SVRCOREPinObj* obj) { registered_pin = obj; }

SVRCOREPinObj* SVRCORE_GetRegisteredPinObj(void) { return registered_pin; }

char* SVRCORE_Pk11PasswordFunc(void* slot, int retry, void*) {
  SVRCOREPinObj* obj = registered_pin;
  if (!obj || !obj->methods || !obj->methods->getPin) return nullptr;
  const char* token = slot ? PK11_GetTokenName(static_cast<PK11SlotInfo*>(slot)) : "";
  return obj->methods->getPin(obj, token, retry);
}

static char* PasswordCallback(PK11SlotInfo* slot, PRBool retry, void* arg) {
  return SVRCORE_Pk11PasswordFunc(slot, retry ? 1 : 0, arg);
}

void SVRCORE_RegisterPinObj(SVRCOREPinObj* obj) {
  PK11_SetPasswordFunc(PasswordCallback);
  SVRCORE_SetPinObj(obj);
}

ssl_error_cb SslErrorReport(ssl_error_cb callback, void* arg, const char* format, ...) {
  if (!callback) return callback;
  va_list ap;
  va_start(ap, format);
  char* message = PR_vsmprintf(format, ap);
  va_end(ap);
  if (message) {
    callback(arg, message);
    PR_smprintf_free(message);
  }
  return callback;
}

int SslParseCipherSpecs(const char* specification, const char* name, int suite) {
  if (!specification) return 0;
  const char* shortname = ShortNameOf(suite);
  const char* p = specification;
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == ',') p++;
    if (!*p) break;
    if (EntryNames(p, name) || EntryNames(p, shortname)) return 1;
    while (*p && *p != ',') p++;
  }
  return 0;
}

int SslKeyExchangeType(CERTCertificate* certificate) {
  if (!certificate) return ssl_kea_null;
  SECKEYPublicKey* key = CERT_ExtractPublicKey(certificate);
  if (!key) return ssl_kea_null;
  KeyType type = SECKEY_GetPublicKeyType(key);
  SECKEY_DestroyPublicKey(key);
  switch (type) {
    case rsaKey:
      return ssl_kea_rsa;
    case fortezzaKey:
      return ssl_kea_fortezza;
    case dhKey:
      return ssl_kea_dh;
    default:
      return ssl_kea_null;
  }
}

int SslShutdown(PRFileDesc*) {
  NSS_Shutdown();
  if (model_pin && model_pin->methods && model_pin->methods->destroy)
    model_pin->methods->destroy(model_pin);
  if (registered_pin == model_pin) registered_pin = nullptr;
  model_pin = nullptr;
  return 0;
}

int SslConfigServerCert(char* const* nicknames, const char* cachedir, int cacheentries,
                        uint32_t ssl2timeout, uint32_t ssl3timeout, ssl_error_cb callback,
                        void* arg, CERTCertificate** certs, SECKEYPrivateKey** keys,
                        PRFileDesc* model) {
  int made = 0;
  for (int i = 0; nicknames && nicknames[i]; i++) {
    std::string nickname = nicknames[i];
    size_t colon = nickname.find(':');
    std::string token = colon == std::string::npos ? "" : nickname.substr(0, colon);
    PK11SlotInfo* slot;
    std::string name;
    if (colon == std::string::npos || SVRCORE_strncasecmp(token.c_str(), "internal", 9) == 0 ||
        SVRCORE_strncasecmp(token.c_str(), "internal (software)", 20) == 0) {
      slot = PK11_GetInternalKeySlot();
      name = colon == std::string::npos ? nickname : nickname.substr(colon + 1);
    } else {
      slot = PK11_FindSlotByName(token.c_str());
      name = nickname;
    }
    if (!slot) {
      SslErrorReport(callback, arg, "couldn't find PK11 slot %s", nickname.c_str());
      continue;
    }
    SECStatus auth = PK11_Authenticate(slot, PR_TRUE, nullptr);
    PK11_FreeSlot(slot);
    if (auth != SECSuccess) {
      SslErrorReport(callback, arg, "PK11 auth failed to %s", nickname.c_str());
      continue;
    }
    CERTCertificate* cert = PK11_FindCertFromNickname(name.c_str(), nullptr);
    if (!cert) {
      SslErrorReport(callback, arg, "Didn't find certificate %s", nickname.c_str());
      continue;
    }
    SECKEYPrivateKey* key = PK11_FindKeyByAnyCert(cert, nullptr);
    if (!key) {
      SslErrorReport(callback, arg, "couldn't find private key");
      CERT_DestroyCertificate(cert);
      continue;
    }
    if (SSL_ConfigSecureServer(model, cert, key, SSLKEAType(SslKeyExchangeType(cert))) !=
        SECSuccess) {
      SslErrorReport(callback, arg, "ConfigSecureServer failed");
      CERT_DestroyCertificate(cert);
      SECKEY_DestroyPrivateKey(key);
      continue;
    }
    if (certs && keys) {
      certs[made] = cert;
      keys[made] = key;
    } else {
      CERT_DestroyCertificate(cert);
      SECKEY_DestroyPrivateKey(key);
    }
    made++;
  }
  if (made == 0) return -1;
  if (cachedir &&
      SSL_ConfigMPServerSIDCache(cacheentries, ssl2timeout, ssl3timeout, cachedir) != SECSuccess) {
    SslErrorReport(callback, arg, "sessionidcacheinit failed");
    return -1;
  }
  return 0;
}

int SVRCORE_MakeSSLModel(const char* configdir, const char* secmod, const char* certprefix,
                         const char* keyprefix, SVRCOREPinObj* pin, const char* ciphers,
                         char* const* nicknames, const char* cachedir, int cacheentries,
                         uint32_t ssl2timeout, uint32_t ssl3timeout, ssl_error_cb callback,
                         void* arg, CERTCertificate** certs, SECKEYPrivateKey** keys,
                         PRFileDesc** model) {
  if (model) *model = nullptr;
  if (made_once) {
    SslErrorReport(callback, arg, "MakeSSLModel can only be called once");
    return -1;
  }
  made_once = true;
  PK11_ConfigurePKCS11(nullptr, kTokenDb, kToken, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                       0);
  if (NSS_Initialize(configdir, certprefix ? certprefix : "", keyprefix ? keyprefix : "",
                     secmod ? secmod : "secmod.db", NSS_INIT_READONLY) != SECSuccess) {
    SslErrorReport(callback, arg, "NSS_Initialize() failed");
    return -1;
  }
  NSS_SetDomesticPolicy();
  model_pin = pin;
  SVRCORE_RegisterPinObj(pin);

  int enabled = 0;
  for (const auto& s : kSuites) {
    bool on = SslParseCipherSpecs(ciphers ? ciphers : "", s.name, s.number) && !Refused(s.name);
    // Suites this NSS no longer has (SSL 2, Fortezza) cannot be set either way.
    if (SSL_CipherPrefSetDefault(s.number, on ? PR_TRUE : PR_FALSE) == SECSuccess && on)
      enabled++;
  }
  if (enabled == 0) {
    SslErrorReport(callback, arg, "no ciphers are enabled");
    return -1;
  }

  static PRIOMethods methods;
  static PRDescIdentity identity = PR_INVALID_IO_LAYER;
  if (identity == PR_INVALID_IO_LAYER) {
    identity = PR_GetUniqueIdentity("svrcore_ssl_model");
    methods = *PR_GetDefaultIOMethods();
    methods.close = ModelClose;
  }
  // The model's layer sits on a socket that is never connected, so that NSS finds the
  // socket operations it asks for while it configures the model.
  PRFileDesc* base = PR_NewTCPSocket();
  PRFileDesc* layer = base ? PR_CreateIOLayerStub(identity, &methods) : nullptr;
  if (layer && PR_PushIOLayer(base, PR_TOP_IO_LAYER, layer) != PR_SUCCESS) {
    layer->dtor(layer);
    layer = nullptr;
  }
  PRFileDesc* ssl = layer ? SSL_ImportFD(nullptr, base) : nullptr;
  if (!ssl) {
    SslErrorReport(callback, arg, "could not import FD, no model");
    if (base) PR_Close(base);
    return -1;
  }
  SSL_OptionSet(ssl, SSL_SECURITY, PR_TRUE);
  SSL_OptionSet(ssl, SSL_ENABLE_SSL3, PR_TRUE);
  SSL_OptionSet(ssl, SSL_ENABLE_TLS, PR_TRUE);
  SSL_OptionSet(ssl, SSL_ENABLE_SSL2, PR_FALSE);
  SSL_OptionSet(ssl, SSL_REQUIRE_CERTIFICATE, PR_FALSE);
  // TLS 1.2 and later only.
  SSLVersionRange range = {SSL_LIBRARY_VERSION_TLS_1_2, SSL_LIBRARY_VERSION_TLS_1_3};
  SSL_VersionRangeSet(ssl, &range);
  CERTDistNames* cas = CERT_GetSSLCACerts(CERT_GetDefaultCertDB());
  if (cas) {
    if (cas->nnames > 0) SSL_OptionSet(ssl, SSL_REQUEST_CERTIFICATE, PR_TRUE);
    CERT_FreeDistNames(cas);
  }
  if (model) *model = ssl;
  if (nicknames && nicknames[0] && nicknames[0][0])
    return SslConfigServerCert(nicknames, cachedir, cacheentries, ssl2timeout, ssl3timeout,
                               callback, arg, certs, keys, ssl);
  return 0;
}

}  // extern "C"
