// The login front end against a real slapd: the plain-text rule, capabilities, and the
// SASL mechanisms against their RFC vectors (CRAM-MD5 RFC 2195 with HMAC-MD5 RFC
// 2104/2202, PLAIN RFC 4616, APOP RFC 1939), LOGIN and EXTERNAL with certificate mapping.
#include "calsasl.h"

#include <gtest/gtest.h>
#include <regex.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "config.h"
#include "ldapu.h"
#include "md5.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "verifypass.h"

namespace {

// Packs three bytes into 24 bits and emits four 6-bit characters, so "tim" becomes "dGlt". The
// loop tests i + 2 against the size instead of subtracting from it, because the unsigned size
// would wrap for inputs shorter than two bytes.
std::string Base64(const std::string& in) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                 (static_cast<unsigned char>(in[i + 1]) << 8) | static_cast<unsigned char>(in[i + 2]);
    out += kChars[v >> 18];
    out += kChars[(v >> 12) & 63];
    out += kChars[(v >> 6) & 63];
    out += kChars[v & 63];
  }
  if (i < in.size()) {
    // One or two bytes are left over. One gives two characters and "==", two give three characters
    // and a single "=".
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kChars[v >> 18];
    out += kChars[(v >> 12) & 63];
    out += i + 1 < in.size() ? kChars[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Builds one LDIF entry. The double colon after userPassword marks the value as Base64, which lets
// a password hold any bytes. Text in extra must end with its own newline, because the newline
// added after it forms the blank line that separates entries.
std::string User(const std::string& uid, const std::string& password_b64,
                 const std::string& extra = "") {
  return "dn: uid=" + uid +
         ",ou=People,o=orvalen\nobjectClass: top\nobjectClass: person\n"
         "objectClass: organizationalPerson\nobjectClass: inetOrgPerson\nobjectClass: inetUser\n"
         "uid: " + uid + "\ncn: " + uid + "\nsn: " + uid + "\nuserPassword:: " + password_b64 +
         "\n" + extra + "\n";
}

// Gives each test its own slapd, configuration cache and instance directory, so settings made by
// one test do not reach the next. The tests change single settings with Set and then call the
// login functions, which find the directory server through the default cache.
class SaslTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(slapd_.ok()) << slapd_.error();
    // Each user serves a case. Only tim has a mail address, longkey has an 80-byte password,
    // hashed has no clear-text one, and idle is inactive. The entries "@@o" and "@" really exist
    // with known passwords, so a refusal of those names cannot be put down to a missing user.
    std::string ldif =
        "dn: o=orvalen\nobjectClass: top\nobjectClass: organization\no: orvalen\n\n"
        "dn: ou=People,o=orvalen\nobjectClass: top\nobjectClass: organizationalUnit\n"
        "ou: People\n\n" +
        User("tim", Base64("tanstaaftanstaaf"), "mail: tim@x.test\n") +
        User("Kurt", Base64("xipj3plmq")) + User("Ursel", Base64("urselpw")) +
        User("mrose", Base64("tanstaaf")) + User("longkey", Base64(std::string(80, '\xaa'))) +
        User("hashed", Base64("{SSHA}abcdefghijklmnopqrstuvwxyz12")) +
        User("idle", Base64("idlepw"), "inetUserStatus: inactive\n") +
        User("@@o", Base64("ownerpw")) + User("@", Base64("allpw"));
    std::string out;
    ASSERT_EQ(slapd_.Add(ldif, &out), 0) << out;
    Set("local.ugldaphost", ovktest::Slapd::kHost);
    Set("local.ugldapport", std::to_string(slapd_.port()));
    Set("local.ugldapbasedn", ovktest::Slapd::kSuffix);
    Set("local.ugldapbinddn", ovktest::Slapd::kRootDn);
    Set("local.ugldapbindcred", slapd_.root_pw());
    Set("local.instancedir", instance_.path());
    // Makes Kurt the one user in these tests who may act for somebody else.
    Set("service.siteadmin.userid", "Kurt");
    ASSERT_EQ(login_init(nullptr), 0);  // no certificate map file: the default mapping
  }
  void TearDown() override {
    // The default pointer is dropped before the cache is freed, so nothing can look up a setting
    // in freed memory.
    config_setdefaultcache(nullptr);
    config_freecache(cache_);
  }
  void Set(const char* name, const std::string& value) {
    char* values[] = {const_cast<char*>(value.c_str()), nullptr};
    config_set_values(cache_, name, values, 0, 0);
  }
  // Makes parameters for the imap service without a stream. There is no TLS layer to ask for a
  // strength, so the wanted value is written in afterwards. The flags default to 1; with 0 and no
  // encryption, CRAM-MD5 refuses to start.
  login_params Params(int strength = 0, int flags = 1) {
    login_params p;
    int discard = 0;
    login_init_params(&p, nullptr, "imap", nullptr, &discard, flags, nullptr);
    p.cipher_strength = strength;
    return p;
  }

  // Members are built in the order they are declared, so the cache is already the default one when
  // the slapd member is constructed and when SetUp fills it.
  config_cache* cache_ = [] {
    config_cache* c = config_newcache();
    config_setdefaultcache(c);
    return c;
  }();
  ovktest::Slapd slapd_{false};
  ovktest::TempDir instance_{"calsasl"};
};

TEST_F(SaslTest, LoginParametersOfAStreamWithoutTls) {
  protstream* s = prot_memory();
  // The structure starts without values, so each field checked below must have been written by
  // login_init_params.
  login_params p;
  int discard = 1;
  int client = 0;
  login_init_params(&p, "east.example", "http", s, &discard, 1, &client);
  EXPECT_STREQ(p.domain, "east.example");
  EXPECT_EQ(p.tls, nullptr);
  EXPECT_EQ(p.cipher_strength, 0);
  // The caller's pointer itself is stored, so the variable has to outlive the parameters.
  EXPECT_EQ(p.client, &client);
  EXPECT_STREQ(p.service, "http");
  EXPECT_EQ(p.flags, 1);
  EXPECT_EQ(p.policy, 0);
  login_free_params(&p);
  prot_free(s);
}

// The cipher rule comes before the password: the first two rows and "never" carry the right
// password and are still refused. With a minimum of 128, strength 0 and strength 56 get different
// messages, and 128 passes on to the password check. A minimum of -1 refuses even 256 bits, while
// 0 accepts an unencrypted connection.
TEST_F(SaslTest, PlaintextRuleAndVerification) {
  struct Row {
    const char* name;
    const char* minimum;
    int strength;
    const char* password;
    const char* message;  // nullptr: accepted
  } rows[] = {
      {"no TLS", "128", 0, "tanstaaftanstaaf", "SSL encryption required for plaintext passwords"},
      {"56 bits", "128", 56, "tanstaaftanstaaf",
       "Stronger SSL encryption required for plaintext passwords"},
      {"128 bits", "128", 128, "tanstaaftanstaaf", nullptr},
      {"128 bits, wrong password", "128", 128, "tanstaaf", "Invalid login"},
      {"never", "-1", 256, "tanstaaftanstaaf", "Plaintext passwords not accepted"},
      {"always", "0", 0, "tanstaaftanstaaf", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Set("service.imap.plaintextmincipher", r.minimum);
    login_params p = Params(r.strength);
    userattrs* attrs = nullptr;
    const char* message = nullptr;
    int rc = login_plaintext("tim", &p, &attrs, r.password, nullptr, &message);
    if (r.message) {
      EXPECT_EQ(rc, 1);
      EXPECT_STREQ(message, r.message);
      // A refusal leaves the attributes null, and the same null then goes to userattrs_free below.
      EXPECT_EQ(attrs, nullptr);
    } else {
      EXPECT_EQ(rc, 0) << (message ? message : "");
      ASSERT_NE(attrs, nullptr);
      EXPECT_STREQ(attrs->uid, "tim");
    }
    userattrs_free(attrs);
  }
}

TEST_F(SaslTest, CapabilitiesAndMechanismNames) {
  LDAPUCertificate cert = {"UID=tim,O=Test", "CN=Test CA"};
  calstrm* buf = calstrm_new(1);
  // Each expectation lists only what the latest call wrote, so taking the buffer must also start
  // it afresh.
  auto text = [&] { return std::string(calstrm_getbuffer(buf), calstrm_getlength(buf)); };
  // CRAM-MD5 is missing here because the directory is not yet configured as holding clear-text
  // passwords, which the server needs to compute the digest itself.
  login_capabilities(buf, 1, "imap", 0, nullptr);
  EXPECT_EQ(text(), " AUTH=PLAIN");
  Set("local.ugldaphasplainpasswords", "yes");
  login_capabilities(buf, 0, "imap", 0, &cert);
  EXPECT_EQ(text(), " AUTH=CRAM-MD5 AUTH=PLAIN AUTH=LOGIN AUTH=EXTERNAL");
  // At 56 bits against a minimum of 128 the mechanisms that send the password itself disappear.
  // CRAM-MD5 stays, as it sends only a digest.
  Set("service.imap.plaintextmincipher", "128");
  login_capabilities(buf, 0, "imap", 56, nullptr);
  EXPECT_EQ(text(), " AUTH=CRAM-MD5");
  // Any negative minimum works like -1, not just that one value.
  Set("service.imap.plaintextmincipher", "-5");
  login_capabilities(buf, 0, "imap", 0, nullptr);
  EXPECT_EQ(text(), " AUTH=CRAM-MD5");
  calstrm_delete(buf);

  const sasl_server_mech* mech = nullptr;
  // Starts with text so that the null check at the end proves that a failed lookup clears it.
  const char* message = "set";
  EXPECT_EQ(login_authenticate("PLAIN", &mech, &message), 0);
  EXPECT_EQ(mech, &sasl_plain_server);
  // Names match in any letter case, while the mechanism found keeps its own spelling.
  EXPECT_EQ(login_authenticate("Cram-MD5", &mech, &message), 0);
  EXPECT_EQ(mech, &sasl_cram_server);
  EXPECT_STREQ(mech->name, "CRAM-MD5");
  EXPECT_EQ(login_authenticate("external", &mech, &message), 0);
  EXPECT_EQ(login_authenticate("login", &mech, &message), 0);
  EXPECT_STREQ(mech->name, "LOGIN");
  EXPECT_EQ(login_authenticate("GSSAPI", &mech, &message), 1);
  EXPECT_EQ(message, nullptr);
}

// Starts CRAM-MD5 and replaces the challenge with the given one.
sasl_plain_state* StartCram(login_params* p, const char* challenge) {
  // The digest depends on the challenge, so a published answer only fits the published challenge,
  // never the one the server has just made up. The result is null if the start fails.
  void* state = nullptr;
  int length = 0;
  const char* sent = nullptr;
  const char* message = nullptr;
  if (cram_server_start(nullptr, p, nullptr, nullptr, &length, &sent, nullptr, &state, &message) !=
      0)
    return nullptr;
  auto* st = static_cast<sasl_plain_state*>(state);
  // The state holds its challenge as heap memory, so the old string is freed and the new one is a
  // heap copy, not the caller's pointer.
  free(st->challenge);
  st->challenge = strdup(challenge);
  return st;
}

// Takes the input by value, so the function under test gets a writable copy of its own and the
// rows can stay string literals.
int CramAuth(sasl_plain_state* st, std::string input, const char** message) {
  int n = 0;
  const char* reply = nullptr;
  return cram_server_auth(st, nullptr, nullptr, static_cast<int>(input.size()), input.data(), &n,
                          &reply, message);
}

TEST_F(SaslTest, CramMd5AgainstTheRfcVectors) {
  login_params p = Params();
  const char* message = nullptr;
  void* state = nullptr;
  int length = 0;
  const char* challenge = nullptr;
  // Without the setting for clear-text passwords the start itself fails, before any challenge goes
  // out.
  EXPECT_EQ(cram_server_start(nullptr, &p, nullptr, nullptr, &length, &challenge, nullptr, &state,
                              &message),
            1);
  EXPECT_STREQ(message, "Server not configured for CRAM-MD5");
  Set("local.ugldaphasplainpasswords", "yes");
  // Neither encryption nor flag 1 is present here, and that is enough to refuse although the
  // configuration now allows CRAM-MD5.
  login_params unprotected = Params(0, 0);
  EXPECT_EQ(cram_server_start(nullptr, &unprotected, nullptr, nullptr, &length, &challenge, nullptr,
                              &state, &message),
            1);
  EXPECT_STREQ(message, "No suitable protection mechanism");

  ASSERT_EQ(cram_server_start(nullptr, &p, nullptr, nullptr, &length, &challenge, nullptr, &state,
                              &message),
            0);
  ASSERT_NE(challenge, nullptr);
  EXPECT_EQ(length, static_cast<int>(strlen(challenge)));
  regex_t re;
  // The challenge has the form <hex.hex@host>, such as <1a.2b@host>, with nothing before or after
  // the brackets.
  ASSERT_EQ(regcomp(&re, "^<[0-9a-f]+\\.[0-9a-f]+@[^>]+>$", REG_EXTENDED | REG_NOSUB), 0);
  EXPECT_EQ(regexec(&re, challenge, 0, nullptr, 0), 0) << challenge;
  regfree(&re);
  cram_free_state(state);

  // RFC 2195: tim, tanstaaftanstaaf.
  sasl_plain_state* st = StartCram(&p, "<1896.697170952@postoffice.reston.mci.net>");
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(CramAuth(st, "tim b913a602c7eda7a495b4e6e7334d3890", &message), SASL_AUTH_DONE);
  const char* user = nullptr;
  int protection = 0;
  // Points at something at first, so the null check below shows that the query has written it.
  void* other = &user;
  cram_query_state(st, &user, &protection, &other, nullptr, nullptr);
  EXPECT_STREQ(user, "tim");
  EXPECT_EQ(protection, 1);
  EXPECT_EQ(other, nullptr);
  // A finished exchange takes no second answer, not even the correct one that has just succeeded.
  EXPECT_EQ(CramAuth(st, "tim b913a602c7eda7a495b4e6e7334d3890", &message), 1);
  EXPECT_STREQ(message, "Internal error: invalid state in cram_server_auth");
  cram_free_state(st);

  // Digests are compared as text and in full. The upper-case row has the right value in the wrong
  // letter case, and "b913a602" is a true beginning of the right digest, yet both fail. The last
  // two rows send zeros because their refusal comes before the digest matters, as the messages
  // show.
  struct Row {
    const char* name;
    const char* challenge;
    const char* input;
    const char* message;  // nullptr: authenticated
  } rows[] = {
      {"upper-case digest", "<1896.697170952@postoffice.reston.mci.net>",
       "tim B913A602C7EDA7A495B4E6E7334D3890", "Password incorrect"},
      {"no blank", "<1896.697170952@postoffice.reston.mci.net>",
       "timb913a602c7eda7a495b4e6e7334d3890", "Invalid input"},
      {"short digest", "<1896.697170952@postoffice.reston.mci.net>", "tim b913a602",
       "Password incorrect"},
      // RFC 2202 test case 6: an 80-byte key is hashed first.
      {"key longer than a block", "Test Using Larger Than Block-Size Key - Hash Key First",
       "longkey 6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd", nullptr},
      {"hashed password in the directory", "<1.2@h>", "hashed 00000000000000000000000000000000",
       "No clear-text password"},
      {"disabled user", "<1.2@h>", "idle 00000000000000000000000000000000", "Account inactive"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A state accepts one answer only, so each row needs a new one.
    st = StartCram(&p, r.challenge);
    ASSERT_NE(st, nullptr);
    message = nullptr;
    int rc = CramAuth(st, r.input, &message);
    if (r.message) {
      EXPECT_EQ(rc, 1);
      EXPECT_STREQ(message, r.message);
    } else {
      EXPECT_EQ(rc, SASL_AUTH_DONE) << (message ? message : "");
    }
    cram_free_state(st);
  }
}

// Takes the input by pointer because the call overwrites it with zeros, which the tests check in
// the caller's string.
int PlainAuth(void* state, std::string* input, userattrs** attrs, const char** message) {
  int n = 0;
  const char* reply = nullptr;
  return plain_server_auth(state, nullptr, attrs, static_cast<int>(input->size()), input->data(),
                           &n, &reply, message);
}

TEST_F(SaslTest, PlainAgainstTheRfcVectors) {
  login_params p = Params();
  // An input is the identity to act as, a NUL, the identity that logs in, a NUL and the password.
  // An empty first part means acting as oneself. The lengths are given explicitly because a plain
  // literal would end at its first NUL: 1 + 3 + 1 + 16 makes 21 for the first row.
  struct Row {
    const char* name;
    std::string input;
    const char* user;     // nullptr: refused
    const char* message;  // of a refusal
  } rows[] = {
      {"RFC 4616: authentication identity only", std::string("\0tim\0tanstaaftanstaaf", 21),
       "tim", nullptr},
      {"RFC 4616: acting for another user", std::string("Ursel\0Kurt\0xipj3plmq", 20), "Ursel",
       nullptr},
      {"same identity twice", std::string("tim\0tim\0tanstaaftanstaaf", 24), "tim", nullptr},
      {"not allowed to act for another", std::string("Kurt\0tim\0tanstaaftanstaaf", 25), nullptr,
       "Not authorized to act as the requested user"},
      {"one separator", std::string("tim\0tanstaaftanstaaf", 20), nullptr, "Invalid syntax"},
      {"NUL in the password", std::string("\0tim\0tanstaaf\0x", 16), nullptr, "Invalid syntax"},
      {"wrong password", std::string("\0tim\0tanstaaf", 13), nullptr, "Invalid login"},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    void* state = nullptr;
    const char* message = nullptr;
    // The odd starting values prove that the start writes both outputs. PLAIN has no challenge, so
    // they become 0 and null.
    int length = -1;
    const char* challenge = "x";
    ASSERT_EQ(plain_server_start(nullptr, &p, nullptr, nullptr, &length, &challenge, nullptr,
                                 &state, &message),
              0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(challenge, nullptr);
    userattrs* attrs = nullptr;
    int rc = PlainAuth(state, &r.input, &attrs, &message);
    // The whole input is cleared, names and separators as well as the password, and this holds for
    // refused rows too.
    EXPECT_EQ(r.input, std::string(r.input.size(), '\0'));  // wiped
    const char* user = nullptr;
    plain_query_state(state, &user, nullptr, nullptr, nullptr, nullptr);
    if (r.user) {
      EXPECT_EQ(rc, SASL_AUTH_DONE) << (message ? message : "");
      EXPECT_STREQ(user, r.user);
      ASSERT_NE(attrs, nullptr);
      // The attributes belong to the user acted for: with Kurt's password and "Ursel" requested,
      // they are those of Ursel.
      EXPECT_STREQ(attrs->uid, r.user);
    } else {
      EXPECT_EQ(rc, 1);
      EXPECT_STREQ(message, r.message);
      EXPECT_EQ(user, nullptr);
    }
    userattrs_free(attrs);
    std::string again("\0tim\0tanstaaftanstaaf", 21);
    // The state is used up after a refusal as well as after a success, so a right password cannot
    // follow a wrong one on it.
    EXPECT_EQ(PlainAuth(state, &again, nullptr, &message), 1);
    EXPECT_STREQ(message, "Internal error: invalid state in plain_server_auth");
    plain_free_state(state);
  }
  Set("service.imap.plaintextmincipher", "-1");
  void* state = nullptr;
  const char* message = nullptr;
  // The plain-text rule is applied at the start, so the refusal comes before the client has sent a
  // password. Null is passed for the length and the challenge here.
  EXPECT_EQ(plain_server_start(nullptr, &p, nullptr, nullptr, nullptr, nullptr, nullptr, &state,
                               &message),
            1);
  EXPECT_STREQ(message, "Plaintext passwords not accepted");
}

TEST_F(SaslTest, LoginInTwoSteps) {
  login_params p = Params();
  void* state = nullptr;
  const char* message = nullptr;
  int length = 0;
  const char* challenge = nullptr;
  ASSERT_EQ(login_server_start(nullptr, &p, nullptr, nullptr, &length, &challenge, nullptr, &state,
                               &message),
            0);
  EXPECT_EQ(length, 9);
  EXPECT_STREQ(challenge, "Username:");
  std::string name = "tim";
  int n = 0;
  const char* reply = nullptr;
  // The first answer is only the name, and the reply asks for the password. No attributes are
  // wanted yet, so null is passed for them.
  EXPECT_EQ(login_server_auth(state, nullptr, nullptr, 3, name.data(), &n, &reply, &message),
            SASL_AUTH_CONTINUE);
  EXPECT_EQ(n, 9);
  EXPECT_STREQ(reply, "Password:");
  std::string password = "tanstaaftanstaaf";
  userattrs* attrs = nullptr;
  EXPECT_EQ(login_server_auth(state, nullptr, &attrs, static_cast<int>(password.size()),
                              password.data(), &n, &reply, &message),
            SASL_AUTH_DONE);
  // The password buffer is cleared over its full length of 16 bytes.
  EXPECT_EQ(password, std::string(16, '\0'));
  userattrs_free(attrs);
  EXPECT_EQ(login_server_auth(state, nullptr, nullptr, 3, name.data(), &n, &reply, &message), 1);
  EXPECT_STREQ(message, "Internal error: invalid state in login_server_auth");
  // LOGIN has no free function of its own here; its state is released by the one for PLAIN.
  plain_free_state(state);

  ASSERT_EQ(login_server_start(nullptr, &p, nullptr, nullptr, &length, &challenge, nullptr, &state,
                               &message),
            0);
  EXPECT_EQ(login_server_auth(state, nullptr, nullptr, 3, name.data(), &n, &reply, &message), 0);
  // Nine bytes with a NUL after the third. Read as a C string this would be just "tan", so it is
  // refused as bad syntax and not tried as a password.
  std::string bad("tan\0staaf", 9);
  EXPECT_EQ(login_server_auth(state, nullptr, nullptr, 9, bad.data(), &n, &reply, &message), 1);
  EXPECT_STREQ(message, "Invalid syntax");
  plain_free_state(state);
}

// A login written as one of the special who forms of access-control entries could pass
// for that form in an access check: every login check refuses it, even with the right
// password of a directory entry of that uid.
TEST_F(SaslTest, LoginIdsWrittenAsAccessFormsAreRefused) {
  // A form is "@" alone, or "@@" with one of the letters o, p, n and d in either case. Blanks,
  // tabs and newlines around it do not hide it.
  for (const char* id : {"@@o", "@@P", "@@n", "@@D", "@", " @@o ", "\t@\n"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(login_reserved_id(id), 1);
  }
  // Near misses are ordinary ids: another letter, no letter, text after a single "@", or a form
  // that does not stand at the beginning. Empty and null ids are not reserved either.
  for (const char* id : {"@@x", "@@", "@east.example", "tim", "o@@o", ""}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(login_reserved_id(id), 0);
  }
  EXPECT_EQ(login_reserved_id(nullptr), 0);

  login_params p = Params(128);
  const char* message = nullptr;
  userattrs* attrs = nullptr;
  // Each password is the right one for the entry behind the name, so only the name can be the
  // reason for refusal. The message is the same as for a wrong password.
  struct Row {
    const char* user;
    const char* password;
  } rows[] = {{"@@o", "ownerpw"}, {"@@O", "ownerpw"}, {"@", "allpw"}, {" @ ", "allpw"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.user);
    message = nullptr;
    EXPECT_EQ(login_plaintext(r.user, &p, &attrs, r.password, nullptr, &message), 1);
    EXPECT_STREQ(message, "Invalid login");
    EXPECT_EQ(attrs, nullptr);
  }

  // APOP and CRAM-MD5 with clear-text passwords.
  Set("local.ugldaphasplainpasswords", "yes");
  const char* challenge = "<1.2@h>";
  // APOP uses the MD5 of the challenge followed by the password, 7 bytes each here. The digest is
  // therefore correct, and the login must fail because of its name.
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, reinterpret_cast<const unsigned char*>(challenge), 7);
  MD5Update(&ctx, reinterpret_cast<const unsigned char*>("ownerpw"), 7);
  unsigned char digest[16];
  MD5Final(digest, &ctx);
  char hex[33];
  // Each call writes two digits and a terminator, which the next call overwrites. The last
  // terminator lands in hex[32], hence the 33 bytes.
  for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  EXPECT_EQ(login_apop("@@o", nullptr, &attrs, challenge, hex, nullptr, &message), 1);
  EXPECT_STREQ(message, "Invalid login");
  EXPECT_EQ(attrs, nullptr);
  sasl_plain_state* st = StartCram(&p, challenge);
  ASSERT_NE(st, nullptr);
  // The digest is wrong on purpose: had it been compared, the message would be "Password
  // incorrect". "Invalid login" shows that the name was refused first.
  EXPECT_EQ(CramAuth(st, "@@o 00000000000000000000000000000000", &message), 1);
  EXPECT_STREQ(message, "Invalid login");
  cram_free_state(st);

  // PLAIN, as either identity, and LOGIN.
  for (std::string input : {std::string("\0@@o\0ownerpw", 12),
                            std::string("@@p\0Kurt\0xipj3plmq", 18),
                            std::string("@\0Kurt\0xipj3plmq", 16)}) {
    // The first input logs in under a reserved name. The other two log in as Kurt with the right
    // password and ask to act as one, which his right to act for others must not allow.
    void* state = nullptr;
    ASSERT_EQ(plain_server_start(nullptr, &p, nullptr, nullptr, nullptr, nullptr, nullptr, &state,
                                 &message),
              0);
    EXPECT_EQ(PlainAuth(state, &input, &attrs, &message), 1);
    EXPECT_STREQ(message, "Invalid login");
    EXPECT_EQ(input, std::string(input.size(), '\0'));
    // Set to a value so that the null afterwards proves the query reports no user for a refused
    // exchange.
    const char* user = "unset";
    plain_query_state(state, &user, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(user, nullptr);
    plain_free_state(state);
    EXPECT_EQ(attrs, nullptr);
  }
  void* state = nullptr;
  int n = 0;
  const char* reply = nullptr;
  ASSERT_EQ(login_server_start(nullptr, &p, nullptr, nullptr, nullptr, nullptr, nullptr, &state,
                               &message),
            0);
  std::string name = "@";
  // The name step accepts "@" like any other name and asks for the password. The refusal comes
  // only with the second answer.
  EXPECT_EQ(login_server_auth(state, nullptr, nullptr, 1, name.data(), &n, &reply, &message), 0);
  std::string password = "allpw";
  EXPECT_EQ(login_server_auth(state, nullptr, &attrs, 5, password.data(), &n, &reply, &message),
            1);
  EXPECT_STREQ(message, "Invalid login");
  EXPECT_EQ(password, std::string(5, '\0'));
  EXPECT_EQ(attrs, nullptr);
  plain_free_state(state);

  // EXTERNAL: the site administrator's certificate asking for a special form.
  LDAPUCertificate kurt = {"UID=Kurt,O=Test", "CN=Test CA"};
  // Zeroed memory leaves the fields not set below at zero or null. The test does not free the
  // block itself; q carries it until login_free_params. The certificate is a local variable and
  // must outlive q.
  auto* info = static_cast<prot_ssl_info*>(calloc(1, sizeof(prot_ssl_info)));
  info->cipher_strength = 128;
  info->client_certificate = &kurt;
  login_params q = p;
  q.tls = info;
  ASSERT_EQ(external_server_start(nullptr, &q, &attrs, nullptr, nullptr, nullptr, nullptr, &state,
                                  &message),
            0)
      << message;
  // The start succeeds because the certificate maps to Kurt, so it is the requested name alone
  // that fails here.
  std::string requested = "@@p";
  EXPECT_EQ(external_server_auth(state, nullptr, &attrs, 3, requested.data(), &n, &reply,
                                 &message),
            1);
  EXPECT_STREQ(message, "Invalid login");
  const char* user = "unset";
  external_query_state(state, &user, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(user, nullptr);
  external_free_state(state);
  userattrs_free(attrs);
  login_free_params(&q);
}

TEST_F(SaslTest, ApopAgainstTheRfcVector) {
  // APOP is not announced without the setting for clear-text passwords, yet login_apop below still
  // verifies a digest against the directory.
  EXPECT_EQ(login_doesapop(), 0);
  const char* message = nullptr;
  userattrs* attrs = nullptr;
  EXPECT_EQ(login_apop("mrose", nullptr, &attrs, "<1896.697170952@dbc.mtview.ca.us>",
                       "c4c9334bac560ecc979e58001b3e22fb", nullptr, &message),
            0);
  ASSERT_NE(attrs, nullptr);
  EXPECT_STREQ(attrs->uid, "mrose");
  userattrs_free(attrs);
  // The right digest in upper case fails, as it does for CRAM-MD5.
  EXPECT_EQ(login_apop("mrose", nullptr, nullptr, "<1896.697170952@dbc.mtview.ca.us>",
                       "C4C9334BAC560ECC979E58001B3E22FB", nullptr, &message),
            1);
  EXPECT_STREQ(message, "Password incorrect");
  // An unknown user gets "Invalid login", not the message for a wrong digest.
  EXPECT_EQ(login_apop("nobody", nullptr, nullptr, "<1@h>", "x", nullptr, &message), 1);
  EXPECT_STREQ(message, "Invalid login");
}

TEST_F(SaslTest, ExternalMapsTheClientCertificate) {
  LDAPUCertificate tim = {"UID=tim,CN=Tim,O=Test", "CN=Test CA"};
  LDAPUCertificate stranger = {"UID=nobody,O=Test", "CN=Test CA"};
  login_params p = Params(128);
  // Returns a copy of p with a new TLS block that presents the given certificate. Each copy has
  // its own block, so each needs its own login_free_params.
  auto with = [&](const LDAPUCertificate* cert) {
    auto* info = static_cast<prot_ssl_info*>(calloc(1, sizeof(prot_ssl_info)));
    info->cipher_strength = 128;
    info->client_certificate = cert;
    login_params q = p;
    q.tls = info;
    return q;
  };
  void* state = nullptr;
  const char* message = nullptr;
  int length = 0;
  const char* challenge = nullptr;
  // The strength of 128 in p does not help: without a TLS block there is no certificate to map.
  EXPECT_EQ(external_server_start(nullptr, &p, nullptr, nullptr, &length, &challenge, nullptr,
                                  &state, &message),
            1);
  EXPECT_STREQ(message, "No TLS client certificate");

  login_params q = with(&tim);
  userattrs* attrs = nullptr;
  // The certificate is mapped during the start, so the attributes of tim are there before the
  // client has answered anything.
  ASSERT_EQ(external_server_start(nullptr, &q, &attrs, nullptr, &length, &challenge, nullptr,
                                  &state, &message),
            0)
      << message;
  EXPECT_EQ(length, 0);
  ASSERT_NE(attrs, nullptr);
  EXPECT_STREQ(attrs->uid, "tim");
  int n = 0;
  const char* reply = nullptr;
  // An empty answer asks for no other identity, so the user stays the one from the certificate.
  EXPECT_EQ(external_server_auth(state, nullptr, &attrs, 0, nullptr, &n, &reply, &message),
            SASL_AUTH_DONE);
  const char* user = nullptr;
  external_query_state(state, &user, nullptr, nullptr, nullptr, nullptr);
  EXPECT_STREQ(user, "tim");
  EXPECT_EQ(external_server_auth(state, nullptr, &attrs, 0, nullptr, &n, &reply, &message), 1);
  EXPECT_STREQ(message, "Internal error: invalid state in external_server_auth");
  external_free_state(state);
  userattrs_free(attrs);
  // Cleared after the free, because the next start gets the same variable.
  attrs = nullptr;

  // Acting for another user needs the right to.
  ASSERT_EQ(external_server_start(nullptr, &q, &attrs, nullptr, &length, &challenge, nullptr,
                                  &state, &message),
            0);
  // The certificate is valid and maps to tim, but tim is not the site administrator, so he may not
  // act as Ursel.
  std::string requested = "Ursel";
  EXPECT_EQ(external_server_auth(state, nullptr, &attrs, 5, requested.data(), &n, &reply,
                                 &message),
            1);
  EXPECT_STREQ(message, "Not authorized to act as the requested user");
  const char* refused_user = "unset";
  external_query_state(state, &refused_user, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(refused_user, nullptr) << "a refused exchange has no user";
  // The refusal has also ended the exchange, so repeating the request gives the state error and
  // not a second verdict.
  EXPECT_EQ(external_server_auth(state, nullptr, &attrs, 5, requested.data(), &n, &reply,
                                 &message),
            1);
  EXPECT_STREQ(message, "Internal error: invalid state in external_server_auth");
  external_free_state(state);
  ASSERT_EQ(external_server_start(nullptr, &q, &attrs, nullptr, &length, &challenge, nullptr,
                                  &state, &message),
            0);
  // Six bytes that would read as "Ur" if taken as a C string. The NUL is reported before the right
  // to act for another user is considered, as the message shows.
  std::string nul("Ur\0sel", 6);
  EXPECT_EQ(external_server_auth(state, nullptr, &attrs, 6, nul.data(), &n, &reply, &message), 1);
  EXPECT_STREQ(message, "Not authorized: requested userid contains NUL character");
  external_free_state(state);
  userattrs_free(attrs);
  attrs = nullptr;
  login_free_params(&q);

  // The certificate is well formed but no entry has the uid "nobody", so the start fails with the
  // general text of the certificate mapping library.
  login_params r = with(&stranger);
  EXPECT_EQ(external_server_start(nullptr, &r, &attrs, nullptr, &length, &challenge, nullptr,
                                  &state, &message),
            1);
  EXPECT_STREQ(message, ldapu_err2string(LDAPU_FAILED));
  login_free_params(&r);

  // The id comes back as heap memory that the caller frees, or null when no user is found.
  char* id = cert_to_internalid(&tim, &message);
  EXPECT_STREQ(id, "tim");
  free(id);
  EXPECT_EQ(cert_to_internalid(&stranger, &message), nullptr);
}

TEST_F(SaslTest, CertificateMapFile) {
  mkdir(instance_.file("config").c_str(), 0700);
  // The map is read from config/certmap.conf below the instance directory. Its first entry ties
  // the name mailca to an issuer, and the second makes certificates of that issuer look up their
  // user by mail instead of uid.
  ovktest::WriteFile(instance_.file("config/certmap.conf"),
                     "# mappings\n"
                     "certmap mailca CN=Mail CA\n"
                     "mailca:FilterComps mail\n");
  ASSERT_EQ(external_init(instance_.path().c_str(), "ovk"), 0);
  // The issuer differs from the one in the file in letter case only and still matches. The mail
  // address leads to tim, the one entry that has it. Null is accepted for the message here.
  LDAPUCertificate by_mail = {"MAIL=tim@x.test,CN=Someone", "cn=mail ca"};
  char* id = cert_to_internalid(&by_mail, nullptr);
  EXPECT_STREQ(id, "tim");
  free(id);
  // Another issuer falls back to the default mapping by uid, which this subject lacks.
  LDAPUCertificate other = {"MAIL=tim@x.test,CN=Someone", "CN=Other CA"};
  const char* message = nullptr;
  EXPECT_EQ(cert_to_internalid(&other, &message), nullptr);
  EXPECT_STREQ(message, ldapu_err2string(LDAPU_ERR_BAD_CERTIFICATE));
  // Values from the certificate are escaped in the filter.
  LDAPUCertificate wild = {"UID=*,O=Test", "CN=Test CA"};
  // Unescaped, the uid "*" would turn the filter into one that matches every entry with a uid.
  // Escaped, it looks for a user literally named "*", and there is none.
  EXPECT_EQ(cert_to_internalid(&wild, &message), nullptr);

  // The line lacks both a name and an issuer. Calling external_init again reads the changed file,
  // so the syntax error is reported although the earlier map was fine.
  ovktest::WriteFile(instance_.file("config/certmap.conf"), "certmap\n");
  EXPECT_EQ(external_init(instance_.path().c_str(), "ovk"), LDAPU_ERR_CONFIG_SYNTAX);
}

}  // namespace
