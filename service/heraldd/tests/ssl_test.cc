// heraldd over SSL with a self-signed test certificate in an NSS database made by
// certutil; handshakes checked with NSS's tstclnt.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "broker_fixture.h"

namespace {

using namespace heraldtest;

class HeralddSsl : public ::testing::Test {
 protected:
  void SetUp() override {
    chmod(db_.path().c_str(), 0755);
    std::string out;
    ASSERT_EQ(0, ovktest::RunShell("certutil -N -d " + db_.path() + " --empty-password", &out))
        << out;
    ASSERT_EQ(0, ovktest::RunShell("head -c 256 /dev/urandom > " + db_.file("noise") +
                                       " && certutil -S -x -n Server-Cert -s CN=127.0.0.1"
                                       " -t CT,, -k rsa -g 2048 -v 12 -z " + db_.file("noise") +
                                       " -d " + db_.path() + " && chmod 0644 " + db_.path() +
                                       "/*",
                                   &out))
        << out;
  }

  std::map<std::string, std::string> Env(const std::string& ciphers) {
    return {{"SSLEnable", "yes"},
            {"SSLCertFile", db_.file("cert9.db")},
            {"SSLCipherSpecs", ciphers},
            {"SSLCertNickname", "internal:Server-Cert"}};
  }

  // tstclnt's handshake with the client's options: true when it succeeded.
  bool Handshake(int port, const std::string& options) {
    std::string out;
    return ovktest::RunShell("timeout 20 tstclnt -Q -h 127.0.0.1 -p " + std::to_string(port) +
                                 " -d " + db_.path() + " -o " + options + " </dev/null",
                             &out) == 0;
  }
  // What the broker answers a greeting over SSL (tstclnt stays until its time-out once
  // the broker has closed the session).
  std::string Greet(int port, const std::string& options) {
    std::string out;
    ovktest::RunShell("printf 'HELLO ENP/1\\nLOGOUT 0000\\n' | timeout 3 tstclnt -h 127.0.0.1 -p " +
                          std::to_string(port) + " -d " + db_.path() + " -o " + options,
                      &out);
    return out;
  }

  ovktest::TempDir db_{"nssdb"};
};

TEST_F(HeralddSsl, OffersTls12AndLaterWithTheListedSuites) {
  const struct {
    const char* name;
    const char* ciphers;
    const char* client;
    bool handshake;
  } rows[] = {
      {"TLS 1.2", "rsa_3des_sha", "-V tls1.2:tls1.2", true},
      {"TLS 1.2, listed suite", "rsa_3des_sha", "-V tls1.2:tls1.2 -c :000A", true},
      {"TLS 1.0 and 1.1 refused", "rsa_3des_sha", "-V tls1.0:tls1.1", false},
      {"listed single DES refused", "SSL_RSA_WITH_DES_CBC_SHA,rsa_3des_sha",
       "-V tls1.2:tls1.2 -c :0009", false},
      {"listed RC4 refused", "rsa_rc4_128_md5,rsa_3des_sha", "-V tls1.2:tls1.2 -c :0004", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Broker broker(Env(row.ciphers));
    ASSERT_TRUE(broker.WaitReady()) << broker.Log();
    EXPECT_EQ(row.handshake, Handshake(broker.port(), row.client)) << broker.Log();
  }
}

TEST_F(HeralddSsl, SessionsRunOverTls13) {
  Broker broker(Env("rsa_3des_sha"));
  ASSERT_TRUE(broker.WaitReady()) << broker.Log();
  std::string out = Greet(broker.port(), "-V tls1.3:tls1.3");
  EXPECT_NE(std::string::npos, out.find("SESSION ")) << out << broker.Log();
  EXPECT_NE(std::string::npos, out.find("REPLY 0000 0")) << out;
}

// With SSL asked for, a set-up that fails (no certificate by that nickname, no
// certificate database, no cipher) ends the start with a log line instead of serving in
// plain text.
TEST_F(HeralddSsl, FailedSetUpIsAFailedStart) {
  struct Row {
    const char* name;
    std::map<std::string, std::string> env;
  };
  auto missing_cert = Env("rsa_3des_sha");
  missing_cert["SSLCertNickname"] = "internal:No-Such-Cert";
  auto no_db = Env("rsa_3des_sha");
  no_db["SSLCertFile"] = db_.file("absent/cert9.db");
  auto no_cipher = Env("");
  for (const Row& row : {Row{"missing certificate", missing_cert}, Row{"no database", no_db},
                         Row{"no cipher", no_cipher}}) {
    SCOPED_TRACE(row.name);
    Broker broker(row.env);
    auto st = broker.child()->Wait(20s);
    ASSERT_TRUE(st && st->exited) << broker.Log();
    EXPECT_NE(0, st->code);
    EXPECT_NE(std::string::npos, broker.Log().find("SSL initialization failed")) << broker.Log();
    RawPeer plain(broker.port());
    EXPECT_TRUE(!plain.connected() || plain.Hello().empty());
  }
}

}  // namespace
