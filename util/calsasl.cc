// The login front end: login parameters, the plain-text rule, APOP, mechanism selection
// and capabilities.

#include "calsasl.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config.h"
#include "internal/calsasl_internal.h"
#include "md5.h"
#include "verifypass.h"

namespace calsasl {

const char* PlaintextRefusal(const char* service, int cipher_strength) {
  std::string key = std::string("service.") + (service ? service : "") + ".plaintextmincipher";
  int minimum = config_get_int(config_getdefaultcache(), key.c_str(), 0);
  if (minimum == 0) return nullptr;
  if (minimum == -1) return "Plaintext passwords not accepted";
  if (cipher_strength == 0) return "SSL encryption required for plaintext passwords";
  if (cipher_strength < minimum) return "Stronger SSL encryption required for plaintext passwords";
  return nullptr;
}

std::string Hex(const unsigned char digest[16]) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

void Wipe(void* p, size_t n) {
  if (p && n) explicit_bzero(p, n);
}

void WipeFree(char* p) {
  if (!p) return;
  Wipe(p, strlen(p));
  free(p);
}

bool SameDigest(const std::string& expected, const char* received, size_t received_length) {
  if (!received || expected.size() != received_length) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < received_length; ++i)
    diff |= static_cast<unsigned char>(expected[i] ^ received[i]);
  return diff == 0;
}

bool RefusedId(const char* id, const char** message) {
  if (!login_reserved_id(id)) return false;
  if (message) *message = kInvalidLogin;
  return true;
}

}  // namespace calsasl

using namespace calsasl;

extern "C" {

int login_reserved_id(const char* id) {
  if (!id) return 0;
  const char* b = id;
  const char* e = id + strlen(id);
  while (b < e && isspace(static_cast<unsigned char>(*b))) ++b;
  while (e > b && isspace(static_cast<unsigned char>(e[-1]))) --e;
  static const char* const kForms[] = {"@@o", "@@p", "@@n", "@@d", "@"};
  for (const char* form : kForms)
    if (static_cast<size_t>(e - b) == strlen(form) && strncasecmp(b, form, strlen(form)) == 0)
      return 1;
  return 0;
}

void login_init_params(login_params* params, const char* domain, const char* service,
                       protstream* stream, int* discard_tls_inout, int flags, void* client) {
  if (!params) return;
  memset(params, 0, sizeof *params);
  prot_ssl_info* info = nullptr;
  int strength = 0;
  if (prot_ssl_get_info(stream, &info, &strength) != 0) {
    info = nullptr;
    strength = 0;
  }
  if (info && discard_tls_inout && *discard_tls_inout) {
    prot_ssl_free_info(info);
    info = nullptr;
  }
  params->domain = domain;
  params->tls = info;
  params->cipher_strength = strength;
  params->client = client;
  params->service = service;
  params->flags = flags;
  params->policy = 0;
}

void login_free_params(login_params* params) {
  if (!params || !params->tls) return;
  prot_ssl_free_info(params->tls);
  params->tls = nullptr;
}

int login_plaintext(const char* user, login_params* params, struct userattrs** attrs_out,
                    const char* password, void* context, const char** message_out) {
  if (attrs_out) *attrs_out = nullptr;
  if (!params) return 1;
  if (const char* refusal = PlaintextRefusal(params->service, params->cipher_strength)) {
    if (message_out) *message_out = refusal;
    return 1;
  }
  if (RefusedId(user, message_out)) return 1;
  return verifypass(user, params, attrs_out, password, -1, context, message_out);
}

int login_doesapop(void) {
  return config_get_switch(config_getdefaultcache(), "local.ugldaphasplainpasswords", 0);
}

int login_apop(const char* user, void* vcontext, struct userattrs** attrs_out,
               const char* challenge, const char* response, void* context,
               const char** message_out) {
  if (!challenge || !response) {
    if (message_out) *message_out = "Password incorrect";
    return 1;
  }
  if (RefusedId(user, message_out)) return 1;
  char* password = nullptr;
  if (verifypass_getpass(user, vcontext, attrs_out, &password, context, message_out) != 0)
    return 1;
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, reinterpret_cast<const unsigned char*>(challenge),
            static_cast<unsigned int>(strlen(challenge)));
  MD5Update(&ctx, reinterpret_cast<const unsigned char*>(password),
            static_cast<unsigned int>(strlen(password)));
  unsigned char digest[16];
  MD5Final(digest, &ctx);
  WipeFree(password);
  bool ok = SameDigest(Hex(digest), response, strlen(response));
  Wipe(digest, sizeof digest);
  if (ok) return 0;
  if (attrs_out && *attrs_out) {
    userattrs_free(*attrs_out);
    *attrs_out = nullptr;
  }
  if (message_out) *message_out = "Password incorrect";
  return 1;
}

int login_authenticate(const char* name, const sasl_server_mech** mech_out,
                       const char** message_out) {
  static const struct {
    const char* name;
    const sasl_server_mech* mech;
  } kMechanisms[] = {
      {"plain", &sasl_plain_server},
      {"login", &sasl_login_server},
      {"cram-md5", &sasl_cram_server},
      {"external", &sasl_external_server},
  };
  for (const auto& m : kMechanisms) {
    if (name && strcasecmp(name, m.name) == 0) {
      if (mech_out) *mech_out = m.mech;
      return 0;
    }
  }
  if (message_out) *message_out = nullptr;
  return 1;
}

void login_capabilities(calstrm* buf, int no_login, const char* service, int cipher_strength,
                        const struct LDAPUCertificate* client_certificate) {
  if (!buf) return;
  buf->length = 0;
  buf->position = 0;
  struct Row {
    const sasl_server_mech* mech;
    const char* text;
    bool login_only;
  };
  const Row rows[] = {
      {&sasl_cram_server, " AUTH=CRAM-MD5", false},
      {&sasl_plain_server, " AUTH=PLAIN", false},
      {&sasl_login_server, " AUTH=LOGIN", true},
      {&sasl_external_server, " AUTH=EXTERNAL", false},
  };
  for (const Row& r : rows) {
    if (r.login_only && no_login) continue;
    if (r.mech->available(r.mech->global, service, cipher_strength, client_certificate))
      calstrm_write(buf, r.text, static_cast<int>(strlen(r.text)));
  }
}

}  // extern "C"
