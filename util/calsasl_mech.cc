// The SASL server mechanisms CRAM-MD5 (RFC 2195), PLAIN (RFC 4616), LOGIN and EXTERNAL.

#include <ldap.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "calsasl.h"
#include "config.h"
#include "internal/calsasl_internal.h"
#include "ldapu.h"
#include "ldappool.h"
#include "md5.h"
#include "verifypass.h"

namespace calsasl {
namespace {

// These texts are string literals, so a pointer handed out through a message argument stays valid
// after the exchange's state has been freed.
constexpr const char* kNoProtection = "No suitable protection mechanism";
constexpr const char* kNoMemory = "Out of memory";
constexpr const char* kBadSyntax = "Invalid syntax";
constexpr const char* kPasswordIncorrect = "Password incorrect";

// Callers may pass a null message pointer; the text is then dropped and the return code alone
// reports the failure.
void Set(const char** out, const char* text) {
  if (out) *out = text;
}

// Called before the first check of a start or auth function, so that an early error return cannot
// leave an old reply pointer or length with the caller.
void NoReply(int* length, const char** reply) {
  if (length) *length = 0;
  if (reply) *reply = nullptr;
}

// Clears the caller's pointer as well as freeing the attributes, so a second call on the same
// pointer does nothing. The error paths rely on this when two names refer to the same pointer.
void ReleaseAttrs(struct userattrs** attrs) {
  if (attrs && *attrs) {
    userattrs_free(*attrs);
    *attrs = nullptr;
  }
}

// HMAC-MD5 of RFC 2104, as lower-case hex.
std::string HmacMd5(const char* key, size_t key_length, const char* text, size_t text_length) {
  // The zero fill is the key padding that the algorithm requires. An 8-byte key leaves 56 zero
  // bytes behind it, a 64-byte key fits exactly, and a 65-byte key is first reduced to its 16-byte
  // digest, leaving 48 zeros.
  unsigned char k[64] = {0};
  if (key_length > 64) {
    MD5_CTX c;
    MD5Init(&c);
    MD5Update(&c, reinterpret_cast<const unsigned char*>(key), static_cast<unsigned int>(key_length));
    MD5Final(k, &c);
  } else {
    memcpy(k, key, key_length);
  }
  unsigned char ipad[64], opad[64];
  // Both pads cover the whole 64-byte block, padding included. A key byte 0x61 becomes 0x57 in
  // ipad and 0x3d in opad; a zero padding byte becomes 0x36 and 0x5c.
  for (int i = 0; i < 64; ++i) {
    ipad[i] = k[i] ^ 0x36;
    opad[i] = k[i] ^ 0x5c;
  }
  unsigned char inner[16], outer[16];
  // One context serves both passes: the first digests ipad and the text, the second digests opad
  // and the first result. MD5Init must run again between them to reset the running state.
  MD5_CTX c;
  MD5Init(&c);
  MD5Update(&c, ipad, 64);
  MD5Update(&c, reinterpret_cast<const unsigned char*>(text), static_cast<unsigned int>(text_length));
  MD5Final(inner, &c);
  MD5Init(&c);
  MD5Update(&c, opad, 64);
  MD5Update(&c, inner, 16);
  MD5Final(outer, &c);
  std::string hex = Hex(outer);
  // The pads are cleared along with the key block because the key can be recovered from either one
  // by the same XOR.
  Wipe(k, sizeof k);
  Wipe(ipad, sizeof ipad);
  Wipe(opad, sizeof opad);
  Wipe(inner, sizeof inner);
  return hex;
}

// The zeroed allocation matters: step 0 and null user and challenge pointers are what the auth
// functions take as a fresh exchange. The context pointer is stored, not owned; the free functions
// leave it alone, and CRAM-MD5 uses it again in its auth step.
sasl_plain_state* NewPlainState(const login_params* params, void* context) {
  auto* st = static_cast<sasl_plain_state*>(calloc(1, sizeof(sasl_plain_state)));
  if (!st) return nullptr;
  st->protection = params->flags & 1;
  st->context = context;
  return st;
}

// The start of PLAIN and LOGIN: the plain-text rule, the protection flag, the state.
int StartPlain(login_params* params, void* context, void** state, const char** message) {
  // *state is written at the very end, so a failed start leaves the caller with nothing to free.
  if (!params || !state) {
    Set(message, kNoProtection);
    return 1;
  }
  // PlaintextRefusal gives null when plain-text passwords are acceptable and the reason otherwise.
  // plain_server_available asks the same function, but a start is checked on its own and does not
  // depend on that earlier answer.
  if (const char* refusal = PlaintextRefusal(params->service, params->cipher_strength)) {
    Set(message, refusal);
    return 1;
  }
  // The low bit of flags has to be set, so a state created here reports protection 1 from
  // plain_query_state.
  if (!(params->flags & 1)) {
    Set(message, kNoProtection);
    return 1;
  }
  sasl_plain_state* st = NewPlainState(params, context);
  if (!st) {
    Set(message, kNoMemory);
    return 1;
  }
  *state = st;
  return 0;
}

// Finds the certificate's user below the domain's base DN and applies the policy;
// *attrs receives the user's attributes.
int MapCertificate(const login_params* params, const LDAPUCertificate* cert,
                   struct userattrs** attrs, const char** message) {
  char* basedn = get_domain_basedn(params->domain, message, 0);
  if (!basedn) return 1;
  LDAPMessage* result = nullptr;
  char* uid = nullptr;
  int rc = ldapu_cert_to_user(cert, nullptr, basedn, &result, &uid);
  free(basedn);
  if (rc != LDAPU_SUCCESS) {
    Set(message, ldapu_err2string(rc));
    return 1;
  }
  // The id found by the mapping is not used. Callers take the user id from the attributes that
  // check_authpolicy fills in.
  ldapu_free(uid);
  LDAPMessage* entry = nullptr;
  LdPool_First_Entry(result, &entry);
  // The entry comes out of result, so result is freed after the policy check has read it. Any
  // nonzero policy result is then reduced to 1.
  rc = check_authpolicy(params, attrs, entry, 0, message);
  ldap_msgfree(result);
  return rc == 0 ? 0 : 1;
}

}  // namespace
}  // namespace calsasl

using namespace calsasl;

extern "C" {

const sasl_server_mech sasl_cram_server = {
    "CRAM-MD5",       cram_server_available, cram_server_start, cram_server_auth,
    cram_query_state, cram_free_state,       cram_get_cacheid,  nullptr};
const sasl_server_mech sasl_plain_server = {
    "PLAIN",           plain_server_available, plain_server_start, plain_server_auth,
    plain_query_state, plain_free_state,       plain_get_cacheid,  nullptr};
// LOGIN can share PLAIN's query and free functions because both starts build the same state
// through StartPlain. CRAM-MD5 has its own free function since its state also owns a challenge
// string.
const sasl_server_mech sasl_login_server = {
    "LOGIN",           plain_server_available, login_server_start, login_server_auth,
    plain_query_state, plain_free_state,       plain_get_cacheid,  nullptr};
const sasl_server_mech sasl_external_server = {
    "EXTERNAL",           external_server_available, external_server_start,
    external_server_auth, external_query_state,      external_free_state,
    external_get_cacheid, nullptr};

/* ---- CRAM-MD5 ---------------------------------------------------------------- */

int cram_server_available(void*, const char*, int, const struct LDAPUCertificate*) {
  return login_doesapop();
}

int cram_server_start(void*, login_params* params, struct userattrs**, void*,
                      int* challenge_length, const char** challenge, void* context, void** state,
                      const char** message) {
  if (challenge_length) *challenge_length = 0;
  if (challenge) *challenge = nullptr;
  if (!login_doesapop()) {
    Set(message, "Server not configured for CRAM-MD5");
    return 1;
  }
  if (!params || !state || !(params->flags & 1)) {
    Set(message, kNoProtection);
    return 1;
  }
  sasl_plain_state* st = NewPlainState(params, context);
  // gethostname may leave a truncated name unterminated. Passing one byte less than the zeroed
  // buffer holds guarantees a final NUL.
  char host[257] = {0};
  if (gethostname(host, sizeof host - 1) != 0) strcpy(host, "localhost");
  char text[320];
  // With 64-bit values the longest text is 16 + 16 hex digits, 256 host characters and 4
  // punctuation marks, 292 in all, which fits the buffer with its NUL.
  snprintf(text, sizeof text, "<%lx.%lx@%s>", static_cast<unsigned long>(time(nullptr)),
           static_cast<unsigned long>(reinterpret_cast<uintptr_t>(st)), host);
  // The state may still be null here; the test below covers both allocations at once, and free
  // accepts a null pointer.
  if (st) st->challenge = strdup(text);
  if (!st || !st->challenge) {
    free(st);
    Set(message, kNoMemory);
    return 1;
  }
  *state = st;
  // The caller gets a pointer into the state, not a copy, so the challenge must be sent before
  // cram_free_state runs.
  if (challenge) *challenge = st->challenge;
  if (challenge_length) *challenge_length = static_cast<int>(strlen(st->challenge));
  return 0;
}

int cram_server_auth(void* state, void* vcontext, struct userattrs** attrs, int input_length,
                     char* input, int* reply_length, const char** reply, const char** message) {
  NoReply(reply_length, reply);
  auto* st = static_cast<sasl_plain_state*>(state);
  if (!st || st->step != 0 || !st->challenge) {
    Set(message, "Internal error: invalid state in cram_server_auth");
    return 1;
  }
  // The step advances before the response is examined, so a malformed or wrong answer also uses up
  // the challenge and a second call on this state fails.
  st->step++;
  // The response is a user id, a blank and the hex digest. It is searched by length because it
  // need not end in NUL, and the first blank splits it, so a user id containing a blank cannot be
  // expressed.
  const char* blank =
      input && input_length > 0 ? static_cast<const char*>(memchr(input, ' ', input_length))
                                : nullptr;
  if (!blank) {
    Set(message, "Invalid input");
    return 1;
  }
  std::string user(input, static_cast<size_t>(blank - input));
  // For "joe " followed by 32 digits, input_length is 36 and the blank is at offset 3, leaving 36
  // - 3 - 1 = 32 bytes of digest.
  std::string received(blank + 1, static_cast<size_t>(input + input_length - blank - 1));
  if (RefusedId(user.c_str(), message)) return 1;
  char* password = nullptr;
  if (verifypass_getpass(user.c_str(), vcontext, attrs, &password, st->context, message) != 0)
    return 1;
  // HMAC needs the password itself as its key, so the stored password is fetched rather than
  // verified. It is wiped as soon as the expected digest exists, before the comparison can return.
  std::string expected =
      HmacMd5(password, strlen(password), st->challenge, strlen(st->challenge));
  WipeFree(password);
  if (!SameDigest(expected, received.data(), received.size())) {
    // verifypass_getpass may already have filled in the user's attributes; a failed login must not
    // leave them with the caller.
    ReleaseAttrs(attrs);
    Set(message, kPasswordIncorrect);
    return 1;
  }
  // The name is recorded after the digest has matched, so until then cram_query_state reports a
  // null user.
  st->user = strdup(user.c_str());
  if (!st->user) {
    ReleaseAttrs(attrs);
    Set(message, kNoMemory);
    return 1;
  }
  return SASL_AUTH_DONE;
}

int cram_query_state(void* state, const char** user, int* protection, void** out3, void** out4,
                     void** out5) {
  return plain_query_state(state, user, protection, out3, out4, out5);
}

void cram_free_state(void* state) {
  auto* st = static_cast<sasl_plain_state*>(state);
  if (!st) return;
  free(st->user);
  free(st->challenge);
  memset(st, 0, sizeof *st);
  free(st);
}

int cram_get_cacheid(void) { return 0; }

/* ---- PLAIN ------------------------------------------------------------------- */

int plain_server_available(void*, const char* service, int cipher_strength,
                           const struct LDAPUCertificate*) {
  return PlaintextRefusal(service, cipher_strength) == nullptr;
}

int plain_server_start(void*, login_params* params, struct userattrs**, void*,
                       int* challenge_length, const char** challenge, void* context, void** state,
                       const char** message) {
  NoReply(challenge_length, challenge);
  return StartPlain(params, context, state, message);
}

int plain_server_auth(void* state, void* vcontext, struct userattrs** attrs, int input_length,
                      char* input, int* reply_length, const char** reply, const char** message) {
  NoReply(reply_length, reply);
  auto* st = static_cast<sasl_plain_state*>(state);
  if (!st || st->step != 0) {
    Set(message, "Internal error: invalid state in plain_server_auth");
    return 1;
  }
  st->step++;
  // A null input or a non-positive length counts as zero bytes, which then fails as a syntax
  // error.
  size_t n = input && input_length > 0 ? static_cast<size_t>(input_length) : 0;
  // Returns from here on go through done, which wipes the password in the caller's buffer. The ids
  // and the password point into that buffer, so whatever must survive has to be copied first.
  auto done = [&](int rc) {
    Wipe(input, n);
    return rc;
  };
  // The message is authorization id, NUL, user id, NUL, password. For the 7 bytes NUL "joe" NUL
  // "pw" the separators are at 0 and 4, the password starts at 5 and its length is 7 - 5 = 2.
  char* first = n ? static_cast<char*>(memchr(input, '\0', n)) : nullptr;
  char* second = first ? static_cast<char*>(memchr(first + 1, '\0', n - (first + 1 - input)))
                       : nullptr;
  if (!second) {
    Set(message, kBadSyntax);
    return done(1);
  }
  const char* password = second + 1;
  size_t password_length = n - static_cast<size_t>(password - input);
  // A third NUL would make the end of the password ambiguous, so it is a syntax error.
  if (memchr(password, '\0', password_length)) {
    Set(message, kBadSyntax);
    return done(1);
  }
  const char* authz = input;
  const char* authc = first + 1;
  // An empty authorization id is legal and means that the user acts as himself, so it skips the
  // check that a given one must pass.
  if (RefusedId(authc, message) || (*authz && RefusedId(authz, message))) return done(1);
  // The proxy step needs the attributes even if the caller did not ask for them; local then holds
  // them. When attrs is given, local stays null and releasing it has no effect.
  struct userattrs* local = nullptr;
  struct userattrs** out = attrs ? attrs : &local;
  if (verifypass(authc, nullptr, out, password, static_cast<int>(password_length), vcontext,
                 message) != 0)
    return done(1);
  if (*authz && strcmp(authz, authc) != 0) {
    // The uid from the attributes is preferred to the name as typed. It is copied before
    // ReleaseAttrs frees its storage, and check_proxyauth then fills the same pointer for the user
    // being acted for.
    std::string authenticated = *out && (*out)->uid ? (*out)->uid : authc;
    ReleaseAttrs(out);
    if (check_proxyauth(authenticated.c_str(), authz, 0, out, message) != 0) {
      ReleaseAttrs(&local);
      return done(1);
    }
  }
  // The exchange's user is the one acted for: with authorization id "ann" and login "joe" it
  // becomes "ann".
  st->user = strdup(*authz ? authz : authc);
  ReleaseAttrs(&local);
  if (!st->user) {
    ReleaseAttrs(out);
    Set(message, kNoMemory);
    return done(1);
  }
  return done(SASL_AUTH_DONE);
}

int plain_query_state(void* state, const char** user, int* protection, void** out3, void** out4,
                      void** out5) {
  auto* st = static_cast<sasl_plain_state*>(state);
  // The name remains owned by the state and is valid until the state is freed. A null state is
  // answered with null and zero values, not with an error.
  if (user) *user = st ? st->user : nullptr;
  if (protection) *protection = st ? st->protection : 0;
  if (out3) *out3 = nullptr;
  if (out4) *out4 = nullptr;
  if (out5) *out5 = nullptr;
  return 0;
}

void plain_free_state(void* state) {
  auto* st = static_cast<sasl_plain_state*>(state);
  if (!st) return;
  free(st->user);
  memset(st, 0, sizeof *st);
  free(st);
}

int plain_get_cacheid(void) { return 0; }

/* ---- LOGIN ------------------------------------------------------------------- */

int login_server_start(void*, login_params* params, struct userattrs**, void*,
                       int* challenge_length, const char** challenge, void* context, void** state,
                       const char** message) {
  NoReply(challenge_length, challenge);
  int rc = StartPlain(params, context, state, message);
  if (rc != 0) return rc;
  if (challenge) *challenge = "Username:";
  // This is the length of "Username:" without its NUL; text and number must change together, as
  // must those of "Password:" in login_server_auth.
  if (challenge_length) *challenge_length = 9;
  return 0;
}

int login_server_auth(void* state, void* vcontext, struct userattrs** attrs, int input_length,
                      char* input, int* reply_length, const char** reply, const char** message) {
  NoReply(reply_length, reply);
  auto* st = static_cast<sasl_plain_state*>(state);
  size_t n = input && input_length > 0 ? static_cast<size_t>(input_length) : 0;
  // The first call takes the user name and asks for the password; the second, with step at 1,
  // verifies. The name is copied with its own NUL because the input carries only a length and will
  // be gone by the second call.
  if (st && st->step == 0) {
    char* name = static_cast<char*>(malloc(n + 1));
    if (!name) {
      Set(message, kNoMemory);
      return 1;
    }
    if (n) memcpy(name, input, n);
    name[n] = '\0';
    st->user = name;
    st->step++;
    if (reply) *reply = "Password:";
    if (reply_length) *reply_length = 9;
    return SASL_AUTH_CONTINUE;
  }
  if (!st || st->step != 1) {
    Set(message, "Internal error: invalid state in login_server_auth");
    return 1;
  }
  // With step now 2, a further call falls into the invalid-state error, so one exchange allows one
  // password attempt.
  st->step++;
  // A null input is refused here, while a non-null input of length zero goes on to verifypass as
  // an empty password.
  if (!input || memchr(input, '\0', n)) {
    Wipe(input, n);
    Set(message, kBadSyntax);
    return 1;
  }
  if (RefusedId(st->user, message)) {
    Wipe(input, n);
    return 1;
  }
  int rc = verifypass(st->user, nullptr, attrs, input, static_cast<int>(n), vcontext, message);
  Wipe(input, n);
  return rc == 0 ? SASL_AUTH_DONE : 1;
}

/* ---- EXTERNAL ------------------------------------------------------------------ */

int external_server_available(void*, const char*, int,
                              const struct LDAPUCertificate* client_certificate) {
  return client_certificate != nullptr;
}

int external_server_start(void*, login_params* params, struct userattrs** attrs, void*,
                          int* challenge_length, const char** challenge, void*, void** state,
                          const char** message) {
  NoReply(challenge_length, challenge);
  const LDAPUCertificate* cert =
      params && params->tls ? params->tls->client_certificate : nullptr;
  // This test also covers null params and a connection without TLS, so params can be dereferenced
  // below.
  if (!cert) {
    Set(message, "No TLS client certificate");
    return 1;
  }
  if (!(params->flags & 1) || !state) {
    Set(message, kNoProtection);
    return 1;
  }
  auto* st = static_cast<sasl_external_state*>(calloc(1, sizeof(sasl_external_state)));
  if (!st) {
    Set(message, kNoMemory);
    return 1;
  }
  struct userattrs* local = nullptr;
  // The certificate is mapped already at the start, so attrs receives the certificate user's
  // attributes before external_server_auth is called.
  struct userattrs** out = attrs ? attrs : &local;
  if (MapCertificate(params, cert, out, message) != 0) {
    free(st);
    return 1;
  }
  if (*out && RefusedId((*out)->uid, message)) {
    ReleaseAttrs(out);
    free(st);
    return 1;
  }
  // The uid is copied before local is released, since it lives inside the attributes. A user
  // without a uid leaves mapped null and fails the start.
  st->mapped = *out && (*out)->uid ? strdup((*out)->uid) : nullptr;
  ReleaseAttrs(&local);
  if (!st->mapped) {
    ReleaseAttrs(out);
    free(st);
    Set(message, kNoMemory);
    return 1;
  }
  *state = st;
  return 0;
}

int external_server_auth(void* state, void*, struct userattrs** attrs, int input_length,
                         char* input, int* reply_length, const char** reply,
                         const char** message) {
  NoReply(reply_length, reply);
  auto* st = static_cast<sasl_external_state*>(state);
  if (!st || st->step != 0 || !st->mapped) {
    Set(message, "Internal error: invalid state in external_server_auth");
    return 1;
  }
  st->step++;
  size_t n = input && input_length > 0 ? static_cast<size_t>(input_length) : 0;
  // An empty response asks for no other identity: the certificate's user stands, together with the
  // attributes filled in at the start.
  if (n == 0) return SASL_AUTH_DONE;
  // A requested id comes with its own attributes from check_proxyauth, so those of the
  // certificate's user are dropped first.
  ReleaseAttrs(attrs);
  char* requested = static_cast<char*>(malloc(n + 1));
  if (!requested) {
    Set(message, kNoMemory);
    return 1;
  }
  memcpy(requested, input, n);
  requested[n] = '\0';
  // A NUL inside the id would hide its tail from the string functions: for "ann", NUL, "x" n is 5
  // but strlen gives 3, and the request is refused.
  if (strlen(requested) != n) {
    free(requested);
    Set(message, "Not authorized: requested userid contains NUL character");
    return 1;
  }
  // The requested id becomes the exchange's user only once the proxy check allows it;
  // a refused exchange reports no user at all.
  if (RefusedId(requested, message) ||
      check_proxyauth(st->mapped, requested, 0, attrs, message) != 0) {
    free(requested);
    free(st->mapped);
    st->mapped = nullptr;
    return 1;
  }
  st->user = requested;
  return SASL_AUTH_DONE;
}

int external_query_state(void* state, const char** user, int* protection, void** out3,
                         void** out4, void** out5) {
  auto* st = static_cast<sasl_external_state*>(state);
  // The requested id takes precedence; mapped is the fallback for an empty response. This fallback
  // is why a refused proxy request has to clear mapped.
  if (user) *user = st ? (st->user ? st->user : st->mapped) : nullptr;
  if (protection) *protection = st ? 1 : 0;
  if (out3) *out3 = nullptr;
  if (out4) *out4 = nullptr;
  if (out5) *out5 = nullptr;
  return 0;
}

void external_free_state(void* state) {
  auto* st = static_cast<sasl_external_state*>(state);
  if (!st) return;
  free(st->user);
  free(st->mapped);
  memset(st, 0, sizeof *st);
  free(st);
}

int external_get_cacheid(void) { return 0; }

/* ---- Certificate to user id -------------------------------------------------- */

char* cert_to_internalid(const struct LDAPUCertificate* certificate, const char** message_out) {
  if (!certificate) return nullptr;
  login_params params;
  // There is no connection here, so the parameters are zeroed and just the policy field is set
  // before the shared mapping runs.
  memset(&params, 0, sizeof params);
  params.policy = 1;
  struct userattrs* attrs = nullptr;
  if (MapCertificate(&params, certificate, &attrs, message_out) != 0) return nullptr;
  // The id is copied out because it is freed with the attributes. The caller owns the copy, and
  // gets null if the user has no uid.
  char* id = attrs && attrs->uid ? strdup(attrs->uid) : nullptr;
  userattrs_free(attrs);
  return id;
}

}  // extern "C"
